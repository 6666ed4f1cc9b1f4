// A motion call allocates nothing: every operator new of this program is
// counted, and the count must not move across calls of the detector.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "include/ocula.h"

namespace {
// Counts allocations through the replaced global operators new and checks that the count stands
// still while motion calls run. Each test allocates its buffers and opens its detectors first,
// reads the counter, makes the calls and compares. The checks on painted results and debug lines
// show that the calls did real work in between.
std::atomic<long> g_allocations{0};
}

// The replacements below pair malloc with free; GCC cannot see that through
// the replaced operators and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Global replacements need external linkage, hence the break in the unnamed namespace. A size of 0
// becomes 1 because malloc(0) may return null, which this form must not do.
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Forwards to the scalar form, so an array allocation counts once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Runs inside the counted stretch, so it only increments an int; storing the text could allocate.
void CountLine(const char*, void* context) { ++*static_cast<int*>(context); }

TEST(MotionAllocation, CallsAllocateNothing) {
  constexpr int kPixels = 320 * 240;
  std::vector<unsigned char> frame(kPixels * 3), mask(kPixels, 0);
  int lines = 0;
  Vidan_SetDebugHandler(&CountLine, &lines);
  const long before = g_allocations.load();
  ASSERT_GT(before, 0) << "the counting operator new is in use";
  int painted = 0;
  for (int call = 0; call < 12; ++call) {
    for (int i = 0; i < kPixels; ++i) {
      const int x = i % 320, y = i / 320;
      const bool box = x >= 10 * call && x < 10 * call + 60 && y >= 50 && y < 120;
      frame[3 * i] = frame[3 * i + 1] = frame[3 * i + 2] = static_cast<unsigned char>(box ? 220 : 40);
    }
    painted += Vidan_MotionDetect(frame.data(), 320, 240, mask.data());
  }
  // A refused size must not allocate either.
  EXPECT_EQ(Vidan_MotionDetect(frame.data(), 640, 240, mask.data()), -1);
  EXPECT_EQ(g_allocations.load(), before);
  // The handler's context points to a local, so it is removed before the test returns.
  Vidan_SetDebugHandler(nullptr, nullptr);
  EXPECT_GT(painted, 0) << "the calls must have gone through labelling and marking";
  // A call without objects gives four lines, 48 over twelve calls; a larger total needs at least
  // one object line.
  EXPECT_GT(lines, 12 * 4);
}

// Detector objects take all their storage at the open; their calls, resets
// and the calls of other detectors allocate nothing.
TEST(MotionAllocation, DetectorCallsAllocateNothingAfterTheOpen) {
  struct Size {
    int width, height;
  };
  std::vector<unsigned char> ignore(352 * 288, 1);
  // The first 100 rows hold 0 and the rest 1; the large scene's box starts at row 144. The mask
  // outlives both detectors, so nothing here depends on whether the open copies it.
  for (int i = 0; i < 352 * 100; ++i) ignore[i] = 0;
  VidanMotionOptions options{};
  options.size = sizeof options;
  options.ignoreMask = ignore.data();
  options.lightingGuard = 0.5;
  VidanMotionDetector* small = Vidan_MotionOpen(64, 48, nullptr);
  VidanMotionDetector* large = Vidan_MotionOpen(352, 288, &options);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  int painted = 0;
  for (const Size& size : {Size{64, 48}, Size{352, 288}}) {
    VidanMotionDetector* d = size.width == 64 ? small : large;
    std::vector<unsigned char> frame(static_cast<size_t>(size.width) * size.height * 3);
    std::vector<unsigned char> mask(static_cast<size_t>(size.width) * size.height);
    // Read after the frame and mask vectors exist, so their own allocations are not counted.
    const long start = g_allocations.load();
    for (int call = 0; call < 10; ++call) {
      for (int i = 0; i < size.width * size.height; ++i) {
        const int x = i % size.width, y = i / size.width;
        const bool box = x >= 4 * call && x < 4 * call + size.width / 4 && y >= size.height / 2 && y < size.height - 2;
        frame[3 * i] = frame[3 * i + 1] = frame[3 * i + 2] = static_cast<unsigned char>(box ? 60 + 150 * (call % 2) : 40);
      }
      VidanMotionResult result{};
      result.size = sizeof result;
      painted += Vidan_MotionProcess(d, frame.data(), mask.data(), &result);
      // The reset falls inside the counted stretch, and calls 6 to 9 then run on the reset
      // detector. A passing EXPECT builds no message, so it does not disturb the count.
      if (call == 5) {
        EXPECT_EQ(Vidan_MotionReset(d), 1);
      }
    }
    EXPECT_EQ(g_allocations.load(), start) << size.width << "x" << size.height;
  }
  EXPECT_GT(painted, 0) << "the calls must have gone through labelling and marking";
  EXPECT_EQ(Vidan_MotionClose(small), 1);
  EXPECT_EQ(Vidan_MotionClose(large), 1);
}

}  // namespace
