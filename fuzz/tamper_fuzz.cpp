// Drives the tamper exports with random channel numbers, sizes, null or
// real pointers, pixel layouts and frames, on a fuzzer-driven clock.
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>

#include "include/ocula.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OCULA_FUZZ_ASAN 1
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef OCULA_FUZZ_ASAN
#define OCULA_FUZZ_ASAN 0
#endif

namespace {

// Small frames keep each input cheap, so that a worker runs thousands of
// inputs a second: opens whose pixel count the library would accept but
// that exceed this are skipped (refusals are still exercised). One side
// may still pass the analysed region's 320 (328 x 12 fits).
constexpr int64_t kMaxFuzzPixels = 1 << 12;
constexpr size_t kMaxFrameBytes = static_cast<size_t>(kMaxFuzzPixels) * 3;
// Calls per input: enough to open, analyse, close and reopen a few channels.
constexpr int kMaxSteps = 16;

// One buffer for every frame, allocated once: a frame of n bytes is its last
// n bytes. Under ASan the bytes behind it are poisoned, and the bytes before
// it (to ASan's 8-byte granule), so a read past the frame is caught as with
// an exact-size allocation.
class FrameBuffer {
 public:
  FrameBuffer() {
#if OCULA_FUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(storage_ + kMaxFrameBytes, sizeof storage_ - kMaxFrameBytes);
#endif
  }
  uint8_t* Take(size_t bytes) {
    uint8_t* frame = storage_ + kMaxFrameBytes - bytes;
#if OCULA_FUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(storage_, kMaxFrameBytes);
    ASAN_POISON_MEMORY_REGION(storage_, kMaxFrameBytes - bytes);
#endif
    return frame;
  }

 private:
  alignas(64) uint8_t storage_[kMaxFrameBytes + 64];  // the tail past the frame stays poisoned
};

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return offset_ >= size_; }
  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return static_cast<int32_t>(v);
  }
  const uint8_t* Rest(size_t* size) const {
    *size = offset_ < size_ ? size_ - offset_ : 0;
    return data_ + (offset_ < size_ ? offset_ : size_);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

struct Clock {
  unsigned now = 0;
  static unsigned Tick(void* context) { return static_cast<Clock*>(context)->now; }
};

void CheckLine(const char* line, void*) {
  // Every line is a terminated string ending in a newline.
  const size_t length = std::strlen(line);
  if (length == 0 || line[length - 1] != '\n') __builtin_trap();
}

int32_t Channel(Input& in) {
  const uint8_t pick = in.Byte();
  switch (pick % 8) {
    case 0: return -1;
    case 1: return 65;
    case 2: return in.Int();
    default: return pick % 67;  // 0..66: the table and just past it
  }
}

int32_t Side(Input& in) {
  const uint8_t pick = in.Byte();
  switch (pick % 8) {
    case 0: return in.Int();                            // anything, negative and huge included
    case 1: return static_cast<int32_t>(in.Word() % 400);   // long sides (past 320)
    case 2: return (1 + pick / 8) * 8;                  // multiples of 8 up to 256
    default: return static_cast<int32_t>(in.Byte() % 72);   // small, 0 included
  }
}

struct OpenSize {
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Clock clock;
  static FrameBuffer frames;
  static bool installed = false;
  if (!installed) {
    Vidan_SetTickSource(&Clock::Tick, &clock);
    Vidan_SetDebugHandler(&CheckLine, nullptr);
    installed = true;
  }
  clock.now = 0;  // each input starts from the same clock
  Input in(data, size);
  OpenSize sizes[65];
  float ratio = 0.0f, blur = 0.0f;

  for (int step = 0; step < kMaxSteps && !in.empty(); ++step) {
    const uint8_t op = in.Byte();
    switch (op % 4) {
      case 0: {
        const int32_t channel = Channel(in);
        const int32_t width = Side(in), height = Side(in);
        const int64_t pixels = static_cast<int64_t>(width) * height;
        if (width > 0 && height > 0 && pixels <= INT32_MAX && pixels > kMaxFuzzPixels) break;
        const int32_t result = Vidan_TamperDetectInit(channel, width, height);
        if (result != 1 && result != -1 && result != -2) __builtin_trap();
        if (result == 1) {
          if (channel < 0 || channel > 64) __builtin_trap();
          sizes[channel] = OpenSize{width, height};
        }
        break;
      }
      case 1: {
        const int32_t channel = Channel(in);
        const int32_t result = Vidan_TamperDetectEnd(channel);
        if (result != 1 && result != -2) __builtin_trap();
        if (result == 1) sizes[channel] = OpenSize{};
        break;
      }
      case 2: {
        const int32_t channel = Channel(in);
        const uint8_t flags = in.Byte();
        const bool open = channel >= 0 && channel <= 64 && sizes[channel].width > 0;
        const bool twoBytes = (flags & 8) != 0;
        // A whole frame of the channel's size, filled from the input.
        const size_t bytes =
            open ? static_cast<size_t>(sizes[channel].width) * sizes[channel].height * (twoBytes ? 2 : 3) : 1;
        // Bounded exactly, so that any read past the frame is caught.
        uint8_t* frame = frames.Take(bytes);
        size_t restSize = 0;
        const uint8_t* rest = in.Rest(&restSize);
        if (restSize == 0) std::memset(frame, 0x80, bytes);
        for (size_t at = 0; restSize > 0 && at < bytes; at += restSize) {
          std::memcpy(frame + at, rest, bytes - at < restSize ? bytes - at : restSize);
        }
        if (flags & 16) clock.now += 1000;
        const int32_t result = Vidan_TamperDetect(channel, (flags & 1) ? nullptr : frame,
                                                  (flags & 2) ? nullptr : &ratio, (flags & 4) ? nullptr : &blur,
                                                  twoBytes ? (flags >> 5) | 1 : 0);
        if (result != 0 && result != 1 && result != 16 && result != 17) __builtin_trap();
        break;
      }
      default:
        clock.now += in.Word() * 16u;
        break;
    }
  }
  // The table as it was for the next input: only what this input opened is closed.
  for (int32_t channel = 0; channel < 65; ++channel)
    if (sizes[channel].width > 0 && Vidan_TamperDetectEnd(channel) != 1) __builtin_trap();
  return 0;
}
