// The tamper exports through libocula.so, as a host uses them: open a
// channel, offer frames on a host-supplied clock, read the results and the
// debug lines, close it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "include/ocula.h"

namespace {

struct OculaLibrary {
  decltype(&Vidan_TamperDetectInit) init = nullptr;
  decltype(&Vidan_TamperDetectEnd) end = nullptr;
  decltype(&Vidan_TamperDetect) detect = nullptr;
  decltype(&Vidan_SetDebugHandler) setDebugHandler = nullptr;
  decltype(&Vidan_SetTickSource) setTickSource = nullptr;
  decltype(&Vidan_TamperGetSharpEdgeRatio) sharpEdgeRatio = nullptr;
};

struct HostClock {
  unsigned now = 0;
  std::vector<std::string> lines;
  static unsigned Tick(void* context) { return static_cast<HostClock*>(context)->now; }
  static void Line(const char* line, void* context) { static_cast<HostClock*>(context)->lines.emplace_back(line); }
};

class OculaTamperExports : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(OCULA_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    Bind(lib_.init, "Vidan_TamperDetectInit");
    Bind(lib_.end, "Vidan_TamperDetectEnd");
    Bind(lib_.detect, "Vidan_TamperDetect");
    Bind(lib_.setDebugHandler, "Vidan_SetDebugHandler");
    Bind(lib_.setTickSource, "Vidan_SetTickSource");
    Bind(lib_.sharpEdgeRatio, "Vidan_TamperGetSharpEdgeRatio");
  }
  void TearDown() override {
    if (lib_.setTickSource) lib_.setTickSource(nullptr, nullptr);
    if (lib_.setDebugHandler) lib_.setDebugHandler(nullptr, nullptr);
    if (handle_) dlclose(handle_);
  }
  template <typename F>
  void Bind(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(handle_, name));
    ASSERT_NE(fn, nullptr) << name;
  }
  void* handle_ = nullptr;
  OculaLibrary lib_;
};

std::vector<unsigned char> Frame(int width, int height, int (*level)(int x, int y)) {
  std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Gray pixels (v, v, v) of levels 0, 60 and 255 convert to themselves.
      unsigned char* p = &frame[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = p[1] = p[2] = static_cast<unsigned char>(level(x, y));
    }
  return frame;
}

TEST_F(OculaTamperExports, ChannelLifecycleAndAnalysis) {
  HostClock clock;
  clock.now = 10000;
  ASSERT_EQ(lib_.setTickSource(&HostClock::Tick, &clock), 1);
  ASSERT_EQ(lib_.setDebugHandler(&HostClock::Line, &clock), 1);

  ASSERT_EQ(lib_.init(12, 320, 240), 1);
  EXPECT_EQ(lib_.init(12, 320, 240), -2);
  const std::vector<unsigned char> sharp = Frame(320, 240, [](int x, int) { return x == 101 ? 255 : 60; });
  const std::vector<unsigned char> black = Frame(320, 240, [](int, int) { return 0; });
  float ratio = -1.0f, blur = -1.0f;

  clock.now += 999;
  EXPECT_EQ(lib_.detect(12, sharp.data(), &ratio, &blur, 0), 0);  // paced out
  EXPECT_TRUE(clock.lines.empty());

  const struct {
    const std::vector<unsigned char>* frame;
    int32_t result;
    float blur;
    const char* lines;
  } offers[] = {
      {&sharp, 0, 0.95f, "SceneDetection: 0, 0\n"},                // clears
      {&sharp, 0, 0.95f, "SceneDetection: 0, 0\n"},                // reference
      {&black, 17, 0.95f, "dbt:1.000000\nSceneDetection: 1, 1\n"},  // went black: dark and changed
  };
  for (const auto& offer : offers) {
    clock.now += 1000;
    clock.lines.clear();
    EXPECT_EQ(lib_.detect(12, offer.frame->data(), &ratio, &blur, 0), offer.result);
    EXPECT_EQ(blur, offer.blur);
    std::string all;
    for (const std::string& line : clock.lines) all += line;
    EXPECT_EQ(all, offer.lines);
  }
  EXPECT_EQ(ratio, 1.0f);

  EXPECT_EQ(lib_.end(12), 1);
  EXPECT_EQ(lib_.end(12), -2);
  clock.now += 5000;
  EXPECT_EQ(lib_.detect(12, sharp.data(), &ratio, &blur, 0), 0);
  EXPECT_EQ(lib_.init(65, 320, 240), -1);
  EXPECT_EQ(lib_.end(-1), -2);
}

// A three-byte frame whose gray conversion is exactly level(x, y): each
// pixel is (v, g, v) with the smallest g >= v that converts to v.
std::vector<unsigned char> ExactGrayFrame(int width, int height, int (*level)(int x, int y)) {
  std::vector<unsigned char> frame(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = level(x, y);
      int g = v;
      while (g < 255 && static_cast<int>((g * 0.587 + v * 0.299) + v * 0.114) < v) ++g;
      unsigned char* p = &frame[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = p[2] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(g);
    }
  return frame;
}

// One line at column 101 on level 60: 42 edge points, 28 of them sharp (the
// strengths at the line fall 97, 49, 24 from the finest level down).
int SharpLine(int x, int) { return x == 101 ? 255 : 60; }
// A ten-column ramp from 40 to 220: all 28 edge points gradual and blurred,
// none sharp.
int BlurredRamp(int x, int) { return x < 100 ? 40 : x >= 110 ? 220 : 40 + (x - 100) * 180 / 10; }
int Uniform(int, int) { return 120; }
int Black(int, int) { return 0; }

TEST_F(OculaTamperExports, SharpEdgeRatioOfTheLastAnalysis) {
  HostClock clock;
  clock.now = 50000;
  ASSERT_EQ(lib_.setTickSource(&HostClock::Tick, &clock), 1);
  const int kChannel = 33;
  float share = -7.0f;
  EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), -2);  // not open
  ASSERT_EQ(lib_.init(kChannel, 320, 240), 1);
  EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), 0);  // nothing analysed yet
  EXPECT_EQ(share, -7.0f);

  const std::vector<unsigned char> sharp = ExactGrayFrame(320, 240, SharpLine);
  const std::vector<unsigned char> ramp = ExactGrayFrame(320, 240, BlurredRamp);
  const std::vector<unsigned char> uniform = ExactGrayFrame(320, 240, Uniform);
  const std::vector<unsigned char> black = ExactGrayFrame(320, 240, Black);
  clock.now += 500;
  float blur = -1.0f;
  EXPECT_EQ(lib_.detect(kChannel, sharp.data(), nullptr, &blur, 0), 0);  // paced out
  EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), 0);

  const struct {
    const char* name;
    const std::vector<unsigned char>* frame;
    bool withBlur;  // blurExtent passed
    int32_t decision;
    float blurExtent;
    int32_t got;
    float share;
  } cases[] = {
      {"sharp line", &sharp, true, 0, 0.95f, 1, 2.0f / 3.0f},
      {"blurred ramp", &ramp, true, 1, 1.0f, 1, 0.0f},
      {"no blur analysis", &sharp, false, 0, -1.0f, 0, -7.0f},
      {"no edges", &uniform, true, 1, 0.95f, 1, 0.0f},
      {"sharp again", &sharp, true, 0, 0.95f, 1, 2.0f / 3.0f},
      {"dark", &black, true, 1, 0.95f, 1, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock.now += 1000;
    blur = -1.0f;
    share = -7.0f;
    EXPECT_EQ(lib_.detect(kChannel, c.frame->data(), nullptr, c.withBlur ? &blur : nullptr, 0), c.decision);
    EXPECT_EQ(blur, c.blurExtent);
    EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), c.got);
    EXPECT_EQ(share, c.share);
    // A paced-out offer keeps the figure of the analysis before it.
    clock.now += 10;
    EXPECT_EQ(lib_.detect(kChannel, ramp.data(), nullptr, &blur, 0), 0);
    share = -7.0f;
    EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), c.got);
    EXPECT_EQ(share, c.share);
  }

  // Bad channels and a null pointer leave the caller's float alone.
  const struct {
    int32_t channel;
    bool nullPointer;
    int32_t got;
  } refusals[] = {{-1, false, -1}, {65, false, -1}, {1 << 30, false, -1}, {kChannel, true, -1}, {kChannel + 1, false, -2}};
  for (const auto& r : refusals) {
    share = -7.0f;
    EXPECT_EQ(lib_.sharpEdgeRatio(r.channel, r.nullPointer ? nullptr : &share), r.got) << r.channel;
    EXPECT_EQ(share, -7.0f) << r.channel;
  }

  // Closing forgets the figure; a reopened channel has none until it analyses.
  EXPECT_EQ(lib_.end(kChannel), 1);
  EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), -2);
  ASSERT_EQ(lib_.init(kChannel, 320, 240), 1);
  EXPECT_EQ(lib_.sharpEdgeRatio(kChannel, &share), 0);
  EXPECT_EQ(share, -7.0f);
  EXPECT_EQ(lib_.end(kChannel), 1);
}

}  // namespace

namespace {

// Two tick sources, each of which checks that it is called with its own
// context: a source called with the other's context means the library read
// a torn (function, context) pair.
struct CheckedSource {
  std::atomic<unsigned> calls{0};
  std::atomic<bool> mismatched{false};
};
CheckedSource g_first, g_second;
unsigned FirstTick(void* context) {
  if (context != &g_first) g_first.mismatched = true;
  ++g_first.calls;
  return 0;
}
unsigned SecondTick(void* context) {
  if (context != &g_second) g_second.mismatched = true;
  ++g_second.calls;
  return 0;
}

TEST_F(OculaTamperExports, TickSourceChangesWhileFramesArriveStayPaired) {
  lib_.setTickSource(&FirstTick, &g_first);
  ASSERT_EQ(lib_.init(20, 16, 16), 1);  // opened at tick 0: every call below is paced out
  std::vector<unsigned char> frame(16 * 16 * 3, 100);
  std::atomic<bool> done{false};
  std::thread switcher([&] {
    for (int i = 0; i < 20000; ++i) {
      lib_.setTickSource(&FirstTick, &g_first);
      lib_.setTickSource(&SecondTick, &g_second);
    }
    done = true;
  });
  float blur = 0.0f;
  for (int calls = 0; calls < 1000 || !done; ++calls) {
    EXPECT_EQ(lib_.detect(20, frame.data(), nullptr, &blur, 0), 0);
  }
  switcher.join();
  EXPECT_FALSE(g_first.mismatched.load());
  EXPECT_FALSE(g_second.mismatched.load());
  EXPECT_GE(g_first.calls.load() + g_second.calls.load(), 1001u);
  EXPECT_EQ(lib_.end(20), 1);
}

}  // namespace
