/*
 * Gathers results the library gives only indirectly. The constructor registers this object for
 * debug lines and clock reads; Motion compares the picture before and after the call to find
 * painted pixels, and Tamper sets the clock to video time and checks which floats were
 * overwritten. OpenTamper must succeed before Tamper has any effect.
 */
#include "tools/ocula-watch/ocula_session.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ocula.h"

namespace ocula_watch {

namespace {

// Written into blurExtent and sceneRatio before a tamper call: every analysed
// call overwrites blurExtent with a value from 0 to 1, and a measuring call
// overwrites sceneRatio with a value of 0 or more.
constexpr float kSentinel = -1.0f;

constexpr int kTamperMaxSide = 320;
// Tighter than the side limit for squarish pictures: 320x320 would be 102,400 pixels.
constexpr int kTamperMaxPixels = 76800;

// Going through 64 bits keeps the low 32 on overflow: 4,294,968 s is 4,294,968,000 ms and becomes
// 704.
uint32_t ToTick(double seconds) {
  // Milliseconds as an unsigned 32-bit counter that wraps like a tick counter.
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(seconds * 1000.0)));
}

// Mean gray level with the weights and truncation the tamper analysis uses.
int MeanGray(const Picture& rgb) {
  uint64_t sum = 0;
  const uint8_t* p = rgb.bytes.data();
  size_t n = static_cast<size_t>(rgb.width) * rgb.height;
  // The fraction is dropped for each pixel before summing: pure blue gives 29.07 and adds 29.
  for (size_t i = 0; i < n; ++i, p += 3) sum += static_cast<unsigned>((p[1] * 0.587 + p[0] * 0.299) + p[2] * 0.114);
  return n ? static_cast<int>(sum / n) : 0;
}

}  // namespace

// Both sizes must be positive, as they are divisors. 1920x1080 scales by 1/6 to 320x180 and rounds
// down to 320x176; for 1000x1000 the pixel limit decides, giving 277 and then 272 a side. Rounding
// down keeps the result within the limits.
void FitTamperSize(int width, int height, int* fitWidth, int* fitHeight) {
  double scale = std::min({1.0, static_cast<double>(kTamperMaxSide) / width, static_cast<double>(kTamperMaxSide) / height,
                           std::sqrt(static_cast<double>(kTamperMaxPixels) / (static_cast<double>(width) * height))});
  int w = static_cast<int>(width * scale) / 8 * 8;
  int h = static_cast<int>(height * scale) / 8 * 8;
  *fitWidth = std::max(w, 8);
  *fitHeight = std::max(h, 8);
}

OculaSession::OculaSession()
    : mask_(static_cast<size_t>(kMotionWidth) * kMotionHeight, 0), before_(static_cast<size_t>(kMotionWidth) * kMotionHeight * 3) {
  Vidan_SetDebugHandler(&OculaSession::OnDebugLine, this);
  Vidan_SetTickSource(&OculaSession::OnTick, this);
}

// The channel is ended while the hooks still work; they are then cleared because they hold a
// pointer to this object.
OculaSession::~OculaSession() {
  if (channel_ >= 0) Vidan_TamperDetectEnd(channel_);
  Vidan_SetTickSource(nullptr, nullptr);
  Vidan_SetDebugHandler(nullptr, nullptr);
}

void OculaSession::OnDebugLine(const char* line, void* self) {
  auto* s = static_cast<OculaSession*>(self);
  // The motion detector lists every object as "CC:<pixels> ".
  if (line && std::strncmp(line, "CC:", 3) == 0) s->objectSizes_.push_back(std::atoi(line + 3));
}

unsigned int OculaSession::OnTick(void* self) { return static_cast<OculaSession*>(self)->tickMs_; }

bool OculaSession::OpenTamper(int channel, int width, int height, double seconds, int* usedWidth, int* usedHeight,
                              std::string* note) {
  tickMs_ = ToTick(seconds);  // the channel's pacing starts at this picture
  if (Vidan_TamperDetectInit(channel, width, height) == 1) {
    channel_ = channel;
    *usedWidth = width;
    *usedHeight = height;
    return true;
  }
  int w, h;
  FitTamperSize(width, height, &w, &h);
  // A fitted size equal to the refused one is not tried again.
  if ((w != width || h != height) && Vidan_TamperDetectInit(channel, w, h) == 1) {
    channel_ = channel;
    *usedWidth = w;
    *usedHeight = h;
    *note = "tamper analysis at " + std::to_string(w) + "x" + std::to_string(h) + " (the library does not take " +
            std::to_string(width) + "x" + std::to_string(height) + ")";
    return true;
  }
  *note = "the library refused a tamper channel for " + std::to_string(width) + "x" + std::to_string(height);
  return false;
}

MotionOutcome OculaSession::Motion(Picture* bgr, std::vector<uint8_t>* painted) {
  MotionOutcome out;
  // The library paints into the caller's picture, so a copy is needed to compare with. The picture
  // must hold 320 * 240 * 3 = 230,400 bytes.
  std::memcpy(before_.data(), bgr->bytes.data(), before_.size());
  objectSizes_.clear();
  out.result = Vidan_MotionDetect(bgr->bytes.data(), kMotionWidth, kMotionHeight, mask_.data());
  out.objectSizes = objectSizes_;
  painted->assign(mask_.size(), 0);
  for (size_t i = 0; i < mask_.size(); ++i) {
    if (mask_[i] == 255) ++out.maskPixels;
    // A pixel that already had the paint's colour does not change and is not counted.
    if (std::memcmp(&before_[i * 3], &bgr->bytes[i * 3], 3) != 0) {
      (*painted)[i] = 1;
      ++out.paintedPixels;
    }
  }
  return out;
}

TamperOutcome OculaSession::Tamper(const Picture& rgb, double seconds) {
  TamperOutcome out;
  if (channel_ < 0) return out;
  // Set before the call because the library reads the time through OnTick while it runs.
  tickMs_ = ToTick(seconds);
  float blur = kSentinel;
  float scene = kSentinel;
  out.result = Vidan_TamperDetect(channel_, rgb.bytes.data(), &scene, &blur, 0);
  out.analysed = blur != kSentinel;
  // A call without analysis keeps the raw result but leaves the other fields at their defaults.
  if (!out.analysed) return out;
  // The bits are independent: 17 is 16 + 1 and sets both flags.
  out.tampered = (out.result & 1) != 0;
  out.sceneChange = (out.result & 16) != 0;
  out.blurExtent = blur;
  out.sceneMeasured = scene != kSentinel;
  // Stays at -1 when nothing was measured, so sceneMeasured has to be checked first.
  out.sceneRatio = scene;
  out.meanGray = MeanGray(rgb);
  return out;
}

}  // namespace ocula_watch
