// The talk exports through libtalkline.so, loaded with dlopen as a host
// application loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "include/talkline.h"

namespace {

using namespace std::chrono_literals;

struct TalkLibrary {
  void* handle = nullptr;
  decltype(&AudioRecord_SendClient) sendClient = nullptr;
  decltype(&AudioRecord_SendClient2) sendClient2 = nullptr;
  decltype(&util_PCM2G711_muLaw) pcmToMuLaw = nullptr;
  decltype(&IsTalkFunctionRunning) isTalkFunctionRunning = nullptr;
  decltype(&SetPlayVol) setPlayVol = nullptr;
  decltype(&AreAllThreadsStop) areAllThreadsStop = nullptr;
  decltype(&AudioRecord_SetCaptureSource) setCaptureSource = nullptr;

  template <typename F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(f, nullptr) << name << ": " << dlerror();
  }
  void Load() {
    handle = dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Resolve(sendClient, "AudioRecord_SendClient");
    Resolve(sendClient2, "AudioRecord_SendClient2");
    Resolve(pcmToMuLaw, "util_PCM2G711_muLaw");
    Resolve(isTalkFunctionRunning, "IsTalkFunctionRunning");
    Resolve(setPlayVol, "SetPlayVol");
    Resolve(areAllThreadsStop, "AreAllThreadsStop");
    Resolve(setCaptureSource, "AudioRecord_SetCaptureSource");
    // Talks capture generated silence: the tests need no microphone and
    // never record the machine's.
    ASSERT_EQ(setCaptureSource("silence"), 1);
  }
  void Unload() {
    if (handle) dlclose(handle);
    handle = nullptr;
  }
  // Polls as a host does after a stop call.
  bool WaitAllStopped(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (areAllThreadsStop() != 1) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
};

class TalkExports : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(lib.Load()); }
  void TearDown() override { lib.Unload(); }
  TalkLibrary lib;
};

TEST_F(TalkExports, JustLoaded) {
  EXPECT_EQ(lib.isTalkFunctionRunning(), 1);
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
}

TEST_F(TalkExports, StopCallsWithNullPointers) {
  for (int32_t command : {0, 2}) {
    lib.sendClient(command, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(lib.isTalkFunctionRunning(), 0);
    EXPECT_EQ(lib.areAllThreadsStop(), 1);
    lib.sendClient2(command, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(lib.isTalkFunctionRunning(), 0);
    EXPECT_EQ(lib.areAllThreadsStop(), 1);
  }
}

TEST_F(TalkExports, SetPlayVolAlwaysReturnsOne) {
  for (int32_t gain : {100, 101, -1, 0, 50}) EXPECT_EQ(lib.setPlayVol(gain), 1) << gain;
}

TEST_F(TalkExports, StartReturnsNoSoonerThan1000ms) {
  for (bool http : {false, true}) {
    auto before = std::chrono::steady_clock::now();
    if (http)
      lib.sendClient2(1, "127.0.0.1", 9, 0, 0, 0, u"", "user", "password");
    else
      lib.sendClient(1, "127.0.0.1", 9, 0, 0, 0, u"");
    auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 1000ms) << (http ? "HTTP" : "UDP");
    EXPECT_EQ(lib.isTalkFunctionRunning(), 1);
    lib.sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
    EXPECT_EQ(lib.isTalkFunctionRunning(), 0);
    EXPECT_TRUE(lib.WaitAllStopped(20s));
  }
}

TEST_F(TalkExports, StartWithNullTexts) {
  // Record 0: with an empty directory the recordings would be named from the root.
  lib.sendClient2(1, nullptr, 80, 0, 0, 0, nullptr, nullptr, nullptr);
  lib.sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  EXPECT_TRUE(lib.WaitAllStopped(20s));
}

TEST_F(TalkExports, PcmToMuLaw) {
  const std::vector<int16_t> in = {0, -1, 4, -4, 1000, -1000, 32767, -32768};
  const std::vector<uint8_t> want = {0xFF, 0x7F, 0xFE, 0x7E, 0xCE, 0x4E, 0x80, 0x00};
  std::vector<uint8_t> out(in.size() + 1, 0x5A);
  lib.pcmToMuLaw(out.data(), in.data(), static_cast<int32_t>(in.size()));
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], want[i]) << in[i];
  EXPECT_EQ(out.back(), 0x5A);
  for (int32_t count : {0, -1, INT32_MIN}) {
    std::vector<uint8_t> untouched(in.size(), 0x5A);
    lib.pcmToMuLaw(untouched.data(), in.data(), count);
    for (uint8_t b : untouched) EXPECT_EQ(b, 0x5A) << "count " << count;
  }
  lib.pcmToMuLaw(nullptr, in.data(), 4);  // null buffers: nothing to write
  lib.pcmToMuLaw(out.data(), nullptr, 4);
}

// Unloading during a talk (no stop call, the capture thread running) must
// not crash the host; loading again gives the state of a fresh load.
TEST_F(TalkExports, UnloadDuringATalk) {
#if defined(_WIN32)
  // Under the loader lock of FreeLibrary the worker threads can block in the
  // system's DLLs and the bounded wait lets the DLL go under them.
  GTEST_SKIP() << "unloading talkline.dll during a talk is not safe on Windows yet";
#endif
  lib.sendClient(1, "127.0.0.1", 9, 0, 0, 0, u"");
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
  lib.Unload();
#ifdef RTLD_NOLOAD
  EXPECT_EQ(dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
#endif
  ASSERT_NO_FATAL_FAILURE(lib.Load());
  EXPECT_EQ(lib.isTalkFunctionRunning(), 1);
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
}

}  // namespace
