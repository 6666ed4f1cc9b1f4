// Feeds frames built from the input through motion detectors. Most inputs
// drive a small detector object (sides of 16 to 39 pixels, options from the
// input); those with the default options are opened once, one per size, and
// reset for each input rather than reallocated, so a worker runs thousands
// of inputs a second. A few inputs drive the process-wide 320 x 240
// detector. Checked: other sizes and null buffers are refused untouched, accepted calls return 0 or 1,
// masks hold only 0 and 255, only mask pixels are painted, and only red.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "include/ocula.h"

namespace {

constexpr int W = 320, H = 240, kPixels = W * H;

// Repeats the input across the buffer, starting at a call-dependent offset.
void Fill(unsigned char* buffer, size_t bytes, const uint8_t* data, size_t size, size_t offset) {
  if (size == 0) {
    std::memset(buffer, 0, bytes);
    return;
  }
  offset %= size;
  size_t done = std::min(size - offset, bytes);
  std::memcpy(buffer, data + offset, done);
  while (done < bytes) {
    const size_t n = std::min(size, bytes - done);
    std::memcpy(buffer + done, data, n);
    done += n;
  }
}

// Only mask pixels may change, and only to pure red (the last byte of a
// blue-first pixel, the first of a red-first one); masks hold 0 and 255.
// The check runs over every pixel: left out of the coverage and comparison
// tracing, which guide nothing here and cost more than the detector.
__attribute__((no_sanitize("coverage")))
void CheckPaint(const unsigned char* frame, const unsigned char* before, const unsigned char* mask, size_t pixels,
                bool maskChecked, bool redFirst = false) {
  const unsigned char red[3] = {static_cast<unsigned char>(redFirst ? 255 : 0), 0,
                                static_cast<unsigned char>(redFirst ? 0 : 255)};
  // Plain byte compares: a memcmp per pixel went through the sanitizer's and
  // the fuzzer's interceptors and cost more than the detector itself.
  for (size_t i = 0; i < pixels; ++i) {
    if (maskChecked && mask[i] != 0 && mask[i] != 255) __builtin_trap();
    const unsigned char* p = &frame[3 * i];
    const unsigned char* q = &before[3 * i];
    if (((p[0] ^ q[0]) | (p[1] ^ q[1]) | (p[2] ^ q[2])) == 0) continue;
    if (((p[0] ^ red[0]) | (p[1] ^ red[1]) | (p[2] ^ red[2])) != 0) __builtin_trap();
    if (maskChecked && mask[i] != 255) __builtin_trap();
  }
}

void ProcessWide(const uint8_t* data, size_t size) {
  static std::vector<unsigned char> frame(kPixels * 3), mask(kPixels), before(kPixels * 3), maskBefore(kPixels);
  static long accepted = 0;  // the detector lives as long as the process
  const uint8_t selector = size > 1 ? data[1] : 0;
  Fill(frame.data(), frame.size(), data, size, 997);
  Fill(mask.data(), mask.size(), data, size, 7);
  int32_t width = W, height = H;
  unsigned char* f = frame.data();
  unsigned char* m = mask.data();
  switch (selector % 16) {
    case 0: width = static_cast<int32_t>(selector) * 7 - 900; break;
    case 1: height = 480; break;
    case 2: f = nullptr; break;
    case 3: m = nullptr; break;
    default: break;
  }
  before = frame;
  maskBefore = mask;
  const int32_t result = Vidan_MotionDetect(f, width, height, m);
  if (width != W || height != H || !f || !m) {
    if (result != -1 || frame != before || mask != maskBefore) __builtin_trap();
    return;
  }
  if (result != 0 && result != 1) __builtin_trap();
  if (++accepted <= 4) {  // warm-up: the mask is the caller's but for its first four bytes
    if (mask[0] | mask[1] | mask[2] | mask[3]) __builtin_trap();
    if (std::memcmp(mask.data() + 4, maskBefore.data() + 4, kPixels - 4) != 0) __builtin_trap();
    return;
  }
  CheckPaint(frame.data(), before.data(), mask.data(), kPixels, true);
  if (frame != before && result != 1) __builtin_trap();
}

struct Small {
  VidanMotionDetector* detector = nullptr;
  std::vector<unsigned char> frame, before, mask, ignore;
};

constexpr int kSides = 3;  // 16, 24, 32
int Side(uint8_t v) { return 16 + 8 * (v % kSides); }

// The detectors with default options, one per size, opened before the
// first input (so none is an input's allocation) and closed at exit.
struct KeptDetectors {
  Small small[kSides][kSides];
  KeptDetectors() {
    for (int w = 0; w < kSides; ++w)
      for (int h = 0; h < kSides; ++h) {
        Small& s = small[w][h];
        const size_t pixels = static_cast<size_t>(Side(w)) * Side(h);
        s.frame.resize(pixels * 3);
        s.before.resize(pixels * 3);
        s.mask.resize(pixels);
        s.ignore.resize(pixels);
        s.detector = Vidan_MotionOpen(Side(w), Side(h), nullptr);
      }
  }
  ~KeptDetectors() {
    for (auto& row : small)
      for (Small& s : row) Vidan_MotionClose(s.detector);
  }
};

KeptDetectors* g_kept = nullptr;

void SmallDetector(const uint8_t* data, size_t size) {
  const uint8_t a = size > 1 ? data[1] : 0, b = size > 2 ? data[2] : 0, flags = size > 3 ? data[3] : 0;
  const bool custom = (flags & 1) != 0;
  // A detector of its own may take any size from 16 to 39.
  const int32_t width = custom ? 16 + a % 24 : Side(a), height = custom ? 16 + b % 24 : Side(b);
  const size_t pixels = static_cast<size_t>(width) * height;
  Small own;
  Small& s = custom ? own : g_kept->small[a % kSides][b % kSides];
  if (s.frame.empty()) {
    s.frame.resize(pixels * 3);
    s.before.resize(pixels * 3);
    s.mask.resize(pixels);
    s.ignore.resize(pixels);
  }
  VidanMotionOptions options{};
  options.size = sizeof options;
  if (custom) {
    options.olderThreshold = size > 4 ? data[4] % 40 : 0;
    options.newerThreshold = size > 5 ? data[5] % 40 : 0;
    options.minObjectPixels = size > 6 ? data[6] % 64 : 0;
    options.lightingGuard = (flags & 2) ? (size > 7 ? data[7] : 0) / 255.0 : 0.0;
    options.noPaint = (flags & 4) != 0;
    options.pixelOrder = (flags & 8) ? VIDAN_MOTION_RGB : VIDAN_MOTION_BGR;
    if (flags & 16) {
      Fill(s.ignore.data(), pixels, data, size, 3);
      options.ignoreMask = s.ignore.data();
    }
  }
  if (!s.detector) {
    s.detector = Vidan_MotionOpen(width, height, custom ? &options : nullptr);
    if (!s.detector) {
      if (!custom || options.lightingGuard <= 1.0) __builtin_trap();  // every option here is valid
      return;
    }
  } else if (Vidan_MotionReset(s.detector) != 1) {
    __builtin_trap();
  }
  const int calls = 3 + (flags >> 5) % 2;  // past the warm-up of two
  for (int call = 0; call < calls; ++call) {
    Fill(s.frame.data(), s.frame.size(), data, size, static_cast<size_t>(call) * 131 + 11);
    s.before = s.frame;
    VidanMotionResult result{};
    result.size = sizeof result;
    const bool withMask = ((flags >> 4) + call) % 3 != 0;
    const int32_t r = Vidan_MotionProcess(s.detector, s.frame.data(), withMask ? s.mask.data() : nullptr, &result);
    if (r != 0 && r != 1) __builtin_trap();
    if (result.painted != r) __builtin_trap();
    if (call < 2 && (r != 0 || result.objectCount != 0)) __builtin_trap();
    if (options.noPaint && s.frame != s.before) __builtin_trap();
    if (result.objectCount < 0) __builtin_trap();
    for (int i = 0; i < std::min(result.objectCount, VIDAN_MOTION_MAX_OBJECTS); ++i) {
      const VidanMotionObject& o = result.objects[i];
      if (o.x < 0 || o.y < 0 || o.width <= 0 || o.height <= 0 || o.x + o.width > width || o.y + o.height > height)
        __builtin_trap();
    }
    CheckPaint(s.frame.data(), s.before.data(), s.mask.data(), pixels, withMask,
               options.pixelOrder == VIDAN_MOTION_RGB);
  }
  if (custom && Vidan_MotionClose(s.detector) != 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static KeptDetectors kept;
  g_kept = &kept;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process-wide detector works on 320 x 240 only, a hundred times the
  // small frames' cost: at most one input in 64 of those that ask for it
  // drives it, so that it keeps a small share of the run whatever the corpus
  // holds; the others drive a small detector.
  static unsigned wideTurn = 0;
  if (size > 0 && data[0] % 128 == 0 && wideTurn++ % 64 == 0) ProcessWide(data, size);
  else SmallDetector(data, size);
  return 0;
}
