// Reads the video stream of any file or URL that FFmpeg's libraries open and
// hands out decoded frames with their presentation time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ocula_watch {

// How a reader is opened: FFmpeg's interrupt callback (polled by every
// blocking read and wait; 1 ends the wait with an error) and options for the
// demuxer and the protocol ("timeout" for UDP, for example).
struct ReaderSetup {
  int (*interrupt)(void* opaque) = nullptr;
  void* opaque = nullptr;
  std::vector<std::pair<std::string, std::string>> options;
};

class VideoReader {
 public:
  VideoReader() = default;
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Opens input and its best video stream; false with a message in *error.
  bool Open(const std::string& input, std::string* error, const ReaderSetup* setup = nullptr);

  int width() const { return width_; }
  int height() const { return height_; }
  double frameRate() const { return frameRate_; }  // 0 when unknown
  double durationSeconds() const { return duration_; }  // 0 when unknown (a live stream)
  std::string codecName() const;
  // Bytes the input delivered so far, and packets of the video stream: what
  // a stall watch looks at (the callback may read them during a call).
  int64_t bytesRead() const;
  int64_t videoPackets() const { return videoPackets_; }

  // Decodes the next frame: 1 with *frame (owned by the reader, valid until
  // the next call) and *seconds since the stream's start; 0 at the end;
  // -1 on a read or decode error (message in *error).
  int Next(const AVFrame** frame, double* seconds, std::string* error);

 private:
  int Receive(const AVFrame** frame, double* seconds, std::string* error);

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int stream_ = -1;
  int width_ = 0;
  int height_ = 0;
  double frameRate_ = 0;
  double duration_ = 0;
  double timeBase_ = 0;
  int64_t startPts_ = INT64_MIN;
  double lastSeconds_ = -1;
  int64_t videoPackets_ = 0;
  bool draining_ = false;
  bool finished_ = false;
};

// Text for an FFmpeg error code.
std::string AvError(int code);

}  // namespace ocula_watch
