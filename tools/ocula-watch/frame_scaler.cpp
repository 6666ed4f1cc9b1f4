/*
 * Scales decoded frames bilinearly into packed 24-bit pictures, keeping one swscale context
 * between calls.
 */
#include "tools/ocula-watch/frame_scaler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ocula_watch {

FrameScaler::FrameScaler(int width, int height, PixelOrder order) : width_(width), height_(height), order_(order) {}

// sws_freeContext accepts null, so a scaler that never converted anything needs no check.
FrameScaler::~FrameScaler() { sws_freeContext(sws_); }

bool FrameScaler::Convert(const AVFrame* frame, Picture* out) {
  AVPixelFormat dst = order_ == PixelOrder::Rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR24;
  // The cached context follows a stream whose size or format changes midway.
  sws_ = sws_getCachedContext(sws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width_,
                              height_, dst, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  // A picture that already has the right size keeps its buffer, so reusing one avoids an
  // allocation per frame.
  if (out->width != width_ || out->height != height_ || out->bytes.empty()) out->Resize(width_, height_);
  uint8_t* planes[1] = {out->bytes.data()};
  int strides[1] = {out->stride()};
  int rows = sws_scale(sws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  // sws_scale returns the number of rows written, or a negative error; anything short of the full
  // height is a failure.
  return rows == height_;
}

}  // namespace ocula_watch
