#include "tools/ocula-watch/motion_detector.h"

#include <atomic>
#include <cstring>

#include "ocula.h"
#include "tools/ocula-watch/painted_boxes.h"

namespace ocula_watch {

namespace {

constexpr size_t kPixels = static_cast<size_t>(kMotionWidth) * kMotionHeight;
constexpr uint8_t kIgnoredGray = 128;

std::atomic<bool> g_detectorTaken{false};

}  // namespace

MotionDetector::~MotionDetector() {
  if (open_) g_detectorTaken.store(false);
}

bool MotionDetector::Open(std::vector<uint8_t> ignore, std::string* error) {
  if (!ignore.empty() && ignore.size() != kPixels) {
    *error = "the motion mask must be 320x240";
    return false;
  }
  bool expected = false;
  if (!g_detectorTaken.compare_exchange_strong(expected, true)) {
    *error = "this ocula has one motion detector per process: give --motion to one camera only (motion = false for the others)";
    return false;
  }
  open_ = true;
  ignore_ = std::move(ignore);
  mask_.assign(kPixels, 0);
  before_.resize(kPixels * 3);
  return true;
}

int MotionDetector::Process(Picture* bgr, MotionFrame* f, std::vector<uint8_t>* objects) {
  if (!ignore_.empty())
    for (size_t i = 0; i < kPixels; ++i)
      if (!ignore_[i]) std::memset(&bgr->bytes[i * 3], kIgnoredGray, 3);
  std::memcpy(before_.data(), bgr->bytes.data(), before_.size());
  Vidan_MotionDetect(bgr->bytes.data(), kMotionWidth, kMotionHeight, mask_.data());
  objects->assign(kPixels, 0);
  f->pixels = 0;
  int maskPixels = 0;
  for (size_t i = 0; i < kPixels; ++i) {
    if (mask_[i] == 255) ++maskPixels;
    if (std::memcmp(&before_[i * 3], &bgr->bytes[i * 3], 3) != 0) {
      (*objects)[i] = 1;
      ++f->pixels;
    }
  }
  f->boxes = f->pixels ? PaintedBoxes(*objects, kMotionWidth, kMotionHeight) : std::vector<Box>{};
  return maskPixels;
}

}  // namespace ocula_watch
