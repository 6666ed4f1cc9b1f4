#include "tools/ocula-watch/tamper_channel.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "ocula.h"

namespace ocula_watch {

namespace {

// Written into blurExtent and sceneRatio before a tamper call: every analysed
// call overwrites blurExtent with a value from 0 to 1, and a measuring call
// overwrites sceneRatio with a value of 0 or more.
constexpr float kSentinel = -1.0f;

constexpr int kTamperMaxSide = 320;
constexpr int kTamperMaxPixels = 76800;

std::mutex g_libraryLock;      // one tamper call at a time, process-wide
thread_local uint32_t t_tick;  // the calling camera's clock

unsigned int OnTick(void*) { return t_tick; }

void UseThreadTicks() {
  static std::once_flag once;
  std::call_once(once, [] { Vidan_SetTickSource(&OnTick, nullptr); });
}

uint32_t ToTick(double seconds) {
  // Milliseconds as an unsigned 32-bit counter that wraps like a tick counter.
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(seconds * 1000.0)));
}

// Mean gray level with the weights and truncation the tamper analysis uses.
int MeanGray(const Picture& rgb) {
  uint64_t sum = 0;
  const uint8_t* p = rgb.bytes.data();
  size_t n = static_cast<size_t>(rgb.width) * rgb.height;
  for (size_t i = 0; i < n; ++i, p += 3) sum += static_cast<unsigned>((p[1] * 0.587 + p[0] * 0.299) + p[2] * 0.114);
  return n ? static_cast<int>(sum / n) : 0;
}

}  // namespace

const char* TamperReason(const TamperOutcome& t) {
  if (!t.tampered) return "";
  return t.dark ? "dark" : "blurred";
}

void FitTamperSize(int width, int height, int* fitWidth, int* fitHeight) {
  double scale = std::min({1.0, static_cast<double>(kTamperMaxSide) / width, static_cast<double>(kTamperMaxSide) / height,
                           std::sqrt(static_cast<double>(kTamperMaxPixels) / (static_cast<double>(width) * height))});
  int w = static_cast<int>(width * scale) / 8 * 8;
  int h = static_cast<int>(height * scale) / 8 * 8;
  *fitWidth = std::max(w, 8);
  *fitHeight = std::max(h, 8);
}

TamperChannel::~TamperChannel() { Close(); }

void TamperChannel::Close() {
  if (channel_ < 0) return;
  std::lock_guard<std::mutex> lock(g_libraryLock);
  Vidan_TamperDetectEnd(channel_);
  channel_ = -1;
}

bool TamperChannel::Open(int channel, int width, int height, double seconds, int* usedWidth, int* usedHeight,
                         std::string* note) {
  Close();
  UseThreadTicks();
  std::lock_guard<std::mutex> lock(g_libraryLock);
  t_tick = ToTick(seconds);  // the channel's pacing starts at this picture
  lastTick_ = t_tick;
  if (Vidan_TamperDetectInit(channel, width, height) == 1) {
    channel_ = channel;
    *usedWidth = width;
    *usedHeight = height;
    return true;
  }
  int w, h;
  FitTamperSize(width, height, &w, &h);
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

bool TamperChannel::Due(double seconds) const {
  return channel_ >= 0 && static_cast<uint32_t>(ToTick(seconds) - lastTick_) >= 1000u;
}

TamperOutcome TamperChannel::Offer(const Picture& rgb, double seconds) {
  TamperOutcome out;
  if (channel_ < 0) return out;
  float blur = kSentinel;
  float scene = kSentinel;
  {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    t_tick = ToTick(seconds);
    out.result = Vidan_TamperDetect(channel_, rgb.bytes.data(), &scene, &blur, 0);
    // The blur rules' other figure, from the same analysis (still under the lock).
    if (blur != kSentinel) out.sharpMeasured = Vidan_TamperGetSharpEdgeRatio(channel_, &out.sharpEdgeRatio) == 1;
  }
  out.analysed = blur != kSentinel;
  if (!out.analysed) return out;
  lastTick_ = ToTick(seconds);
  out.tampered = (out.result & 1) != 0;
  out.sceneChange = (out.result & 16) != 0;
  out.blurExtent = blur;
  out.sceneMeasured = scene != kSentinel;
  out.sceneRatio = scene;
  out.meanGray = MeanGray(rgb);
  out.dark = out.tampered && out.meanGray < OCULA_DARK_MEAN_LEVEL;
  return out;
}

}  // namespace ocula_watch
