// Feeds frames and masks built from the input through several motion calls:
// other sizes and null buffers are refused untouched, accepted calls return
// 0 or 1, warm-up calls keep the caller's mask, produced masks hold only 0
// and 255, and only mask pixels are painted, and only red.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "include/ocula.h"

namespace {

constexpr int W = 320, H = 240, kPixels = W * H;

// Repeats the input across the buffer, starting at a call-dependent offset.
void Fill(std::vector<unsigned char>& buffer, const uint8_t* data, size_t size, size_t offset) {
  if (size == 0) {
    std::fill(buffer.begin(), buffer.end(), 0);
    return;
  }
  offset %= size;
  size_t done = std::min(size - offset, buffer.size());
  std::memcpy(buffer.data(), data + offset, done);
  while (done < buffer.size()) {
    const size_t n = std::min(size, buffer.size() - done);
    std::memcpy(buffer.data() + done, data, n);
    done += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<unsigned char> frame(kPixels * 3), mask(kPixels), before(kPixels * 3), maskBefore(kPixels);
  static long accepted = 0;  // the detector lives as long as the process
  const int calls = size > 0 ? 1 + data[0] % 6 : 1;
  for (int call = 0; call < calls; ++call) {
    Fill(frame, data, size, static_cast<size_t>(call) * 997);
    Fill(mask, data, size, static_cast<size_t>(call) * 31 + 7);
    const uint8_t selector = size > 1 ? data[(1 + call) % size] : 0;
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
      continue;
    }
    if (++accepted <= 4) {  // warm-up: the mask is the caller's but for its first four bytes
      if (mask[0] | mask[1] | mask[2] | mask[3]) __builtin_trap();
      if (std::memcmp(mask.data() + 4, maskBefore.data() + 4, kPixels - 4) != 0) __builtin_trap();
    } else {
      for (unsigned char b : mask)
        if (b != 0 && b != 255) __builtin_trap();
    }
    if (result != 0 && result != 1) __builtin_trap();
    const bool changed = frame != before;
    for (int i = 0; changed && i < kPixels; ++i) {
      if (std::memcmp(&frame[3 * i], &before[3 * i], 3) == 0) continue;
      if (frame[3 * i] != 0 || frame[3 * i + 1] != 0 || frame[3 * i + 2] != 255 || mask[i] != 255) __builtin_trap();
    }
    if (changed && result != 1) __builtin_trap();
  }
  return 0;
}
