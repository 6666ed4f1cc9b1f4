#include "tools/ocula-watch/video_reader.h"

#include "tools/ocula-watch/input_url.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace ocula_watch {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

VideoReader::~VideoReader() {
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  avformat_close_input(&format_);
}

bool VideoReader::Open(const std::string& input, std::string* error, const ReaderSetup* setup) {
  format_ = avformat_alloc_context();
  if (!format_) {
    *error = "out of memory";
    return false;
  }
  AVDictionary* options = nullptr;
  if (setup) {
    format_->interrupt_callback.callback = setup->interrupt;
    format_->interrupt_callback.opaque = setup->opaque;
    for (const auto& [key, value] : setup->options) av_dict_set(&options, key.c_str(), value.c_str(), 0);
  }
  int rc = avformat_open_input(&format_, input.c_str(), nullptr, &options);  // frees format_ on failure
  av_dict_free(&options);
  if (rc < 0) {
    *error = "cannot open " + RedactedInput(input) + ": " + AvError(rc);
    return false;
  }
  rc = avformat_find_stream_info(format_, nullptr);
  if (rc < 0) {
    *error = "cannot read the streams of " + RedactedInput(input) + ": " + AvError(rc);
    return false;
  }
  const AVCodec* decoder = nullptr;
  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
  if (stream_ < 0 || !decoder) {
    *error = RedactedInput(input) + " has no video stream that can be decoded";
    return false;
  }
  AVStream* st = format_->streams[stream_];
  codec_ = avcodec_alloc_context3(decoder);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!codec_ || !frame_ || !packet_) {
    *error = "out of memory";
    return false;
  }
  rc = avcodec_parameters_to_context(codec_, st->codecpar);
  if (rc >= 0) rc = avcodec_open2(codec_, decoder, nullptr);
  if (rc < 0) {
    *error = "cannot open the " + std::string(decoder->name) + " decoder: " + AvError(rc);
    return false;
  }
  width_ = codec_->width;
  height_ = codec_->height;
  if (width_ <= 0 || height_ <= 0) {
    *error = RedactedInput(input) + ": the video stream has no frame size";
    return false;
  }
  AVRational rate = av_guess_frame_rate(format_, st, nullptr);
  if (rate.num > 0 && rate.den > 0) frameRate_ = av_q2d(rate);
  timeBase_ = av_q2d(st->time_base);
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
    duration_ = static_cast<double>(st->duration) * timeBase_;
  else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
    duration_ = static_cast<double>(format_->duration) / AV_TIME_BASE;
  if (st->start_time != AV_NOPTS_VALUE) startPts_ = st->start_time;
  return true;
}

int64_t VideoReader::bytesRead() const { return format_ && format_->pb ? format_->pb->bytes_read : 0; }

std::string VideoReader::codecName() const { return codec_ && codec_->codec ? codec_->codec->name : "?"; }

int VideoReader::Receive(const AVFrame** frame, double* seconds, std::string* error) {
  int rc = avcodec_receive_frame(codec_, frame_);
  if (rc == AVERROR(EAGAIN)) return 0;
  if (rc == AVERROR_EOF) {
    finished_ = true;
    return 0;
  }
  if (rc < 0) {
    *error = "decoding failed: " + AvError(rc);
    return -1;
  }
  int64_t pts = frame_->best_effort_timestamp;
  double t;
  if (pts == AV_NOPTS_VALUE) {
    // No timestamp: one frame interval after the previous frame.
    double step = frameRate_ > 0 ? 1.0 / frameRate_ : 0.04;
    t = lastSeconds_ < 0 ? 0 : lastSeconds_ + step;
  } else {
    if (startPts_ == INT64_MIN) startPts_ = pts;
    t = static_cast<double>(pts - startPts_) * timeBase_;
    if (t < 0) t = 0;
  }
  lastSeconds_ = t;
  *frame = frame_;
  *seconds = t;
  return 1;
}

int VideoReader::Next(const AVFrame** frame, double* seconds, std::string* error) {
  while (!finished_) {
    int got = Receive(frame, seconds, error);
    if (got != 0) return got;
    if (finished_) break;
    if (draining_) {
      finished_ = true;  // a drained decoder that asks for more input has nothing left
      break;
    }
    int rc = av_read_frame(format_, packet_);
    if (rc == AVERROR_EOF) {
      draining_ = true;
      avcodec_send_packet(codec_, nullptr);
      continue;
    }
    if (rc < 0) {
      *error = "reading failed: " + AvError(rc);
      return -1;
    }
    if (packet_->stream_index == stream_) {
      ++videoPackets_;
      rc = avcodec_send_packet(codec_, packet_);
      // A damaged packet is skipped, as players do; the next one may decode.
      (void)rc;
    }
    av_packet_unref(packet_);
  }
  return 0;
}

}  // namespace ocula_watch
