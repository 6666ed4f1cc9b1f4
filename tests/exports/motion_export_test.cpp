// Vidan_MotionDetect through libocula.so, loaded as a host loads it. The
// test runs in a process of its own (CTest), so the library's detector is
// fresh.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using MotionDetect = int32_t (*)(unsigned char*, int32_t, int32_t, unsigned char*);
using DebugHandler = void (*)(const char*, void*);
using SetDebugHandler = int32_t (*)(DebugHandler, void*);

// 76800 pixels: the mask holds one byte for each, the frame three.
constexpr int W = 320, H = 240, kPixels = W * H;

// Owns the loaded library. Function pointers taken from it are valid only while this object lives.
struct Library {
  void* handle = dlopen(OCULA_SO_PATH, RTLD_NOW | RTLD_LOCAL);
  ~Library() {
    if (handle) dlclose(handle);
  }
  template <typename F>
  F Get(const char* name) {
    // A missing name gives a null pointer, which the caller has to check before calling.
    return reinterpret_cast<F>(dlsym(handle, name));
  }
};

// The context is the vector to fill. Each line is copied into a string, so nothing depends on how
// long the library keeps its buffer.
void Collect(const char* line, void* context) { static_cast<std::vector<std::string>*>(context)->emplace_back(line); }

TEST(MotionExport, DetectsAMovingBoxAndRefusesBadInput) {
  Library lib;
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  auto detect = lib.Get<MotionDetect>("Vidan_MotionDetect");
  auto setHandler = lib.Get<SetDebugHandler>("Vidan_SetDebugHandler");
  ASSERT_NE(detect, nullptr);
  ASSERT_NE(setHandler, nullptr);

  std::vector<unsigned char> frame(kPixels * 3, 50), mask(kPixels, 0);
  // Only one side is wrong in each of these two calls, so both width and height must be checked.
  // Unlike the detector objects, this export also refuses a null mask.
  EXPECT_EQ(detect(frame.data(), 320, 480, mask.data()), -1);
  EXPECT_EQ(detect(frame.data(), 640, 240, mask.data()), -1);
  EXPECT_EQ(detect(nullptr, W, H, mask.data()), -1);
  EXPECT_EQ(detect(frame.data(), W, H, nullptr), -1);
  EXPECT_EQ(frame, std::vector<unsigned char>(kPixels * 3, 50));

  std::vector<std::string> lines;
  setHandler(&Collect, &lines);
  std::vector<int> results;
  int lastRed = 0;
  for (int call = 1; call <= 8; ++call) {
    // A bright 40 x 40 box moving 12 pixels right per frame over gray 50.
    std::fill(frame.begin(), frame.end(), 50);
    // The left edge goes from 52 on the first call to 136 on the eighth, so the box never leaves
    // the frame.
    const int x0 = 40 + 12 * call;
    for (int y = 100; y < 140; ++y)
      for (int x = x0; x < x0 + 40; ++x)
        for (int c = 0; c < 3; ++c) frame[3 * (y * W + x) + c] = 210;
    std::fill(mask.begin(), mask.end(), 0);
    // Only the lines of the current call may remain, because the count is looked up from the end
    // of the list.
    lines.clear();
    results.push_back(detect(frame.data(), W, H, mask.data()));
    lastRed = 0;
    bool redOutsideBand = false;
    for (int i = 0; i < kPixels; ++i) {
      const bool red = frame[3 * i] == 0 && frame[3 * i + 1] == 0 && frame[3 * i + 2] == 255;
      lastRed += red;
      // The box covers rows 100 to 139; rows 90 to 150 leave about ten on either side for the
      // detector's widening.
      if (red && (i / W < 90 || i / W > 150)) redOutsideBand = true;
    }
    EXPECT_FALSE(redOutsideBand) << "call " << call;
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "\n");
    // The count is in the last line but one. Its prefix "Object count:" is 13 characters long,
    // which is where the number is parsed from.
    const std::string& count = lines[lines.size() - 2];
    ASSERT_EQ(count.rfind("Object count:", 0), 0u) << count;
    EXPECT_EQ(std::stoi(count.substr(13)) > 0, results.back() == 1) << count << " on call " << call;
  }
  // The handler must be removed before `lines` goes out of scope, since the library holds a
  // pointer to it.
  setHandler(nullptr, nullptr);
  // The first four calls report nothing and detection starts on the fifth. The refused calls above
  // must not count towards those four.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_GT(lastRed, 300);
}

}  // namespace
