// Unloading the library during an HTTP talk toward a camera that stalls
// the talk (one answer byte a second; accepting and then never reading):
// cycle after cycle of dlopen, start, dlclose without a stop call. No cycle
// may crash or leave a thread behind, and the library must be unmapped at
// every dlclose. CAMTALK_UNLOAD_CYCLES sets the cycles per camera (a few
// here; ./dev soak runs 100).
#include <dirent.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/talkline/support/stalling_camera_posix.h"

namespace {

using namespace std::chrono_literals;
using talkline_test::StallingCamera;
using talkline_test::StallScript;

using SendClient2 = void (*)(int32_t, const char*, int32_t, int32_t, int32_t, int32_t, const uint16_t*, const char*,
                             const char*);
using SetCaptureSource = int32_t (*)(const char*);

int Cycles() {
  const char* n = std::getenv("CAMTALK_UNLOAD_CYCLES");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct UnloadCase {
  const char* name;
  StallScript script;
};

void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

class UnloadDuringTalk : public ::testing::TestWithParam<UnloadCase> {};

TEST_P(UnloadDuringTalk, EveryCycleUnmapsTheLibraryAndLeavesNoThread) {
  // A first thread, so that threads a sanitizer starts beside the first one
  // (ThreadSanitizer's own) are in the baseline.
  std::thread([] {}).join();
  const int baseline = ThreadCount();
  {
    StallingCamera camera({GetParam().script});
    ASSERT_TRUE(camera.Listening());
    std::chrono::milliseconds longest{0};
    for (int cycle = 0; cycle < Cycles(); ++cycle) {
      SCOPED_TRACE("cycle " + std::to_string(cycle));
      void* lib = dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_LOCAL);
      ASSERT_NE(lib, nullptr) << dlerror();
      auto send = reinterpret_cast<SendClient2>(dlsym(lib, "AudioRecord_SendClient2"));
      auto source = reinterpret_cast<SetCaptureSource>(dlsym(lib, "AudioRecord_SetCaptureSource"));
      ASSERT_TRUE(send && source);
      ASSERT_EQ(source("silence"), 1);
      const size_t requests = camera.Requests();
      send(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret");
      // The sender is inside the stall: its request is in, the camera drips or stopped reading.
      ASSERT_TRUE(WaitFor([&] { return camera.Requests() > requests; }, 15s));
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + 97 * (cycle % 5)));
      const auto before = std::chrono::steady_clock::now();
      dlclose(lib);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
      if (took > longest) longest = took;
      EXPECT_EQ(dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
      EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= baseline + camera.Threads(); }, 2s))
          << ThreadCount() << " threads: " << baseline << " before and the camera's " << camera.Threads();
    }
    RecordProperty("longest_unload_ms", static_cast<int>(longest.count()));
    std::printf("%s: %d cycles, longest dlclose %lld ms\n", GetParam().name, Cycles(),
                static_cast<long long>(longest.count()));
  }
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() == baseline; }, 5s))
      << ThreadCount() << " threads, " << baseline << " before";
}

INSTANTIATE_TEST_SUITE_P(
    Cameras, UnloadDuringTalk,
    ::testing::Values(
        UnloadCase{"one_byte_a_second",
                   StallScript{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", nonce=\"n\"\r\n\r\n",
                               1000}},
        UnloadCase{"stops_reading", StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, false, false}}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

}  // namespace
