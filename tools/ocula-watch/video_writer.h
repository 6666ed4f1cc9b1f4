// Writes RGB24 pictures as an H.264 (or, without libx264, MPEG-4 part 2)
// video into any container FFmpeg knows by the file name (MP4 for .mp4).
#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace ocula_watch {

class VideoWriter {
 public:
  VideoWriter() = default;
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates path for pictures of width x height (both even) at about
  // frameRate frames a second; false with a message in *error.
  bool Open(const std::string& path, int width, int height, double frameRate, std::string* error);

  // Encodes one RGB24 picture shown at the given time; times that do not
  // increase are moved one millisecond past the previous picture.
  bool Write(const uint8_t* rgb, int stride, double seconds, std::string* error);

  // Flushes the encoder and finishes the file.
  bool Close(std::string* error);

  const char* encoderName() const;

 private:
  bool Drain(std::string* error);

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  int64_t lastPts_ = -1;
  bool headerWritten_ = false;
  bool closed_ = false;
};

}  // namespace ocula_watch
