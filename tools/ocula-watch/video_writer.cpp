#include "tools/ocula-watch/video_writer.h"

#include <cmath>

#include "tools/ocula-watch/video_reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ocula_watch {

namespace {
constexpr AVRational kMillis = {1, 1000};
}

VideoWriter::~VideoWriter() {
  std::string ignored;
  if (headerWritten_ && !closed_) Close(&ignored);
  sws_freeContext(sws_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  if (format_) {
    if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
    avformat_free_context(format_);
  }
}

const char* VideoWriter::encoderName() const { return codec_ && codec_->codec ? codec_->codec->name : "?"; }

bool VideoWriter::Open(const std::string& path, int width, int height, double frameRate, std::string* error) {
  int rc = avformat_alloc_output_context2(&format_, nullptr, nullptr, path.c_str());
  if (rc < 0 || !format_) {
    *error = "cannot write " + path + ": no container for that name (" + AvError(rc) + ")";
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  if (!encoder) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (!encoder) {
    *error = "FFmpeg has neither a libx264 nor an MPEG-4 encoder";
    return false;
  }
  stream_ = avformat_new_stream(format_, nullptr);
  codec_ = avcodec_alloc_context3(encoder);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!stream_ || !codec_ || !frame_ || !packet_) {
    *error = "out of memory";
    return false;
  }
  double fps = frameRate > 0 && frameRate < 1000 ? frameRate : 25.0;
  codec_->width = width;
  codec_->height = height;
  codec_->pix_fmt = AV_PIX_FMT_YUV420P;
  codec_->time_base = kMillis;
  codec_->framerate = av_d2q(fps, 100000);
  codec_->gop_size = static_cast<int>(std::lround(fps * 2));
  if (encoder->id == AV_CODEC_ID_H264) {
    av_opt_set(codec_->priv_data, "preset", "veryfast", 0);
    av_opt_set(codec_->priv_data, "crf", "23", 0);
  } else {
    codec_->flags |= AV_CODEC_FLAG_QSCALE;
    codec_->global_quality = FF_QP2LAMBDA * 4;
  }
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  rc = avcodec_open2(codec_, encoder, nullptr);
  if (rc < 0) {
    *error = std::string("cannot open the ") + encoder->name + " encoder: " + AvError(rc);
    return false;
  }
  avcodec_parameters_from_context(stream_->codecpar, codec_);
  stream_->time_base = kMillis;
  stream_->avg_frame_rate = codec_->framerate;

  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = width;
  frame_->height = height;
  rc = av_frame_get_buffer(frame_, 0);
  if (rc < 0) {
    *error = "out of memory";
    return false;
  }
  sws_ = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                        nullptr, nullptr);
  if (!sws_) {
    *error = "cannot convert RGB pictures for the encoder";
    return false;
  }
  if (!(format_->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      *error = "cannot create " + path + ": " + AvError(rc);
      return false;
    }
  }
  rc = avformat_write_header(format_, nullptr);
  if (rc < 0) {
    *error = "cannot write the header of " + path + ": " + AvError(rc);
    return false;
  }
  headerWritten_ = true;
  return true;
}

bool VideoWriter::Drain(std::string* error) {
  for (;;) {
    int rc = avcodec_receive_packet(codec_, packet_);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
    if (rc < 0) {
      *error = "encoding failed: " + AvError(rc);
      return false;
    }
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    rc = av_interleaved_write_frame(format_, packet_);
    if (rc < 0) {
      *error = "writing the video failed: " + AvError(rc);
      return false;
    }
  }
}

bool VideoWriter::Write(const uint8_t* rgb, int stride, double seconds, std::string* error) {
  if (!headerWritten_ || closed_) {
    *error = "the video file is not open";
    return false;
  }
  int rc = av_frame_make_writable(frame_);
  if (rc < 0) {
    *error = "out of memory";
    return false;
  }
  const uint8_t* src[1] = {rgb};
  int srcStride[1] = {stride};
  sws_scale(sws_, src, srcStride, 0, codec_->height, frame_->data, frame_->linesize);
  int64_t pts = static_cast<int64_t>(std::llround(seconds * 1000.0));
  if (pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;
  frame_->pts = pts;
  rc = avcodec_send_frame(codec_, frame_);
  if (rc < 0) {
    *error = "encoding failed: " + AvError(rc);
    return false;
  }
  return Drain(error);
}

bool VideoWriter::Close(std::string* error) {
  if (!headerWritten_ || closed_) return true;
  closed_ = true;
  bool ok = avcodec_send_frame(codec_, nullptr) >= 0 && Drain(error);
  int rc = av_write_trailer(format_);
  if (rc < 0 && ok) {
    *error = "cannot finish the video file: " + AvError(rc);
    ok = false;
  }
  if (format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
  return ok;
}

}  // namespace ocula_watch
