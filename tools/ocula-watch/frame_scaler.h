// Converts decoded frames to packed 24-bit pictures of a chosen size and
// byte order (BGR for motion, RGB for tamper and the annotated video).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVFrame;
struct SwsContext;

namespace ocula_watch {

enum class PixelOrder { Rgb, Bgr };

// A packed picture of width x height pixels, three bytes each, no row gap.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;

  void Resize(int w, int h) {
    width = w;
    height = h;
    bytes.assign(static_cast<size_t>(w) * h * 3, 0);
  }
  int stride() const { return width * 3; }
};

class FrameScaler {
 public:
  FrameScaler(int width, int height, PixelOrder order);
  ~FrameScaler();
  FrameScaler(const FrameScaler&) = delete;
  FrameScaler& operator=(const FrameScaler&) = delete;

  // Scales and converts frame into *out (resized to the scaler's size); false
  // when FFmpeg cannot convert the frame's pixel format.
  bool Convert(const AVFrame* frame, Picture* out);

 private:
  int width_;
  int height_;
  PixelOrder order_;
  SwsContext* sws_ = nullptr;
};

}  // namespace ocula_watch
