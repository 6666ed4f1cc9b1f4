// Motion detector objects on sizes, options, ignore masks and frames built
// from the input: bad sizes and options are refused, accepted calls return 0
// or 1, masks hold only 0 and 255 (0 where ignored), only mask pixels are
// painted and only red, nothing is painted with painting off or on a
// lighting change, and the listed boxes lie in the frame and hold their
// pixels.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "include/ocula.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return size ? data[at++ % size] : 0; }
};

// The per-pixel work of the harness stays cheap: a bulk copy, and checks left
// out of the coverage and comparison tracing (they guide nothing and cost
// more than the detector itself).
// Takes the next frame.size() bytes of the input, repeated as Byte() would.
void FillFrame(Input& in, std::vector<unsigned char>& frame) {
  if (in.size == 0) {
    std::memset(frame.data(), 0, frame.size());
    return;
  }
  for (size_t done = 0; done < frame.size();) {
    const size_t from = in.at % in.size;
    const size_t n = std::min(in.size - from, frame.size() - done);
    std::memcpy(frame.data() + done, in.data + from, n);
    done += n;
    in.at += n;
  }
}

__attribute__((no_sanitize("coverage"))) void CheckPixels(const unsigned char* frame, const unsigned char* before,
                                                          const unsigned char* mask, const unsigned char* ignore,
                                                          size_t pixels, const unsigned char red[3]) {
  for (size_t p = 0; p < pixels; ++p) {
    if (mask[p] != 0 && mask[p] != 255) __builtin_trap();
    if (ignore && ignore[p] == 0 && mask[p]) __builtin_trap();
    const unsigned char* f = &frame[3 * p];
    const unsigned char* b = &before[3 * p];
    if (((f[0] ^ b[0]) | (f[1] ^ b[1]) | (f[2] ^ b[2])) != 0 &&
        (mask[p] != 255 || ((f[0] ^ red[0]) | (f[1] ^ red[1]) | (f[2] ^ red[2])) != 0))
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  // Mostly accepted sizes (16..47), sometimes one just outside.
  const uint8_t shape = in.Byte();
  int32_t width = 16 + in.Byte() % 32, height = 16 + in.Byte() % 32;
  if (shape % 16 == 0) width = 15;
  if (shape % 16 == 1) height = 4097;
  const bool sizeOk = width >= 16 && width <= 4096 && height >= 16 && height <= 4096;

  VidanMotionOptions options{};
  options.size = sizeof options;
  options.olderThreshold = static_cast<int8_t>(in.Byte());
  options.newerThreshold = static_cast<int8_t>(in.Byte());
  options.minObjectPixels = in.Byte() % 4 == 0 ? -1 : in.Byte();
  options.lightingGuard = (static_cast<int>(in.Byte()) - 20) / 200.0;  // -0.1 .. 1.175
  options.noPaint = in.Byte() % 2;
  options.pixelOrder = in.Byte() % 3;
  const size_t pixels = static_cast<size_t>(width > 0 ? width : 0) * static_cast<size_t>(height > 0 ? height : 0);
  std::vector<unsigned char> ignore;
  if (in.Byte() % 2 && sizeOk) {
    ignore.resize(pixels);
    for (auto& b : ignore) b = in.Byte() % 4 == 0 ? 0 : 1;
    options.ignoreMask = ignore.data();
  }
  const bool optionsOk = options.olderThreshold >= 0 && options.newerThreshold >= 0 && options.minObjectPixels >= 0 &&
                         options.lightingGuard >= 0 && options.lightingGuard <= 1 && options.pixelOrder <= 1;

  VidanMotionDetector* d = Vidan_MotionOpen(width, height, &options);
  if ((d != nullptr) != (sizeOk && optionsOk)) __builtin_trap();
  if (!d) return 0;

  std::vector<unsigned char> frame(pixels * 3), before, mask(pixels);
  const int calls = 3 + in.Byte() % 3;
  const unsigned char red[3] = {static_cast<unsigned char>(options.pixelOrder ? 255 : 0), 0,
                                static_cast<unsigned char>(options.pixelOrder ? 0 : 255)};
  for (int call = 0; call < calls; ++call) {
    FillFrame(in, frame);
    before = frame;
    VidanMotionResult r{};
    r.size = sizeof r;
    const int32_t painted = Vidan_MotionProcess(d, frame.data(), mask.data(), &r);
    if (painted != 0 && painted != 1) __builtin_trap();
    if (r.painted != painted || r.objectCount < 0) __builtin_trap();
    if ((options.noPaint || r.lightingChange) && (painted || frame != before)) __builtin_trap();
    if (r.lightingChange && r.objectCount) __builtin_trap();
    CheckPixels(frame.data(), before.data(), mask.data(), ignore.empty() ? nullptr : ignore.data(), pixels, red);
    for (int k = 0; k < std::min(r.objectCount, VIDAN_MOTION_MAX_OBJECTS); ++k) {
      const VidanMotionObject& o = r.objects[k];
      if (o.x < 0 || o.y < 0 || o.width < 1 || o.height < 1 || o.x + o.width > width || o.y + o.height > height ||
          o.pixels < 1 || o.pixels > o.width * o.height)
        __builtin_trap();
    }
    if (call == 1 && in.Byte() % 8 == 0 && Vidan_MotionReset(d) != 1) __builtin_trap();
  }
  if (Vidan_MotionClose(d) != 1 || Vidan_MotionClose(d) != -1) __builtin_trap();
  return 0;
}
