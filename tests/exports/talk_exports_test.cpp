// The talk exports through libtalkline.so, loaded with dlopen as a host
// application loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "include/talkline.h"

#if defined(_WIN32)
#include <windows.h>  // GetModuleHandleExW (tests/win32/dlfcn.h includes it too)
#endif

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
  decltype(&AudioRecord_GetTalkStatus) getTalkStatus = nullptr;

  template <typename F>
  void Resolve(F& f, const char* name) {
    f = reinterpret_cast<F>(dlsym(handle, name));
    ASSERT_NE(f, nullptr) << name << ": " << dlerror();
  }
  // chooseSource false: loading again during a talk, when the source cannot change.
  void Load(bool chooseSource = true) {
    handle = dlopen(TALKLINE_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Resolve(sendClient, "AudioRecord_SendClient");
    Resolve(sendClient2, "AudioRecord_SendClient2");
    Resolve(pcmToMuLaw, "util_PCM2G711_muLaw");
    Resolve(isTalkFunctionRunning, "IsTalkFunctionRunning");
    Resolve(setPlayVol, "SetPlayVol");
    Resolve(areAllThreadsStop, "AreAllThreadsStop");
    Resolve(setCaptureSource, "AudioRecord_SetCaptureSource");
    Resolve(getTalkStatus, "AudioRecord_GetTalkStatus");
    if (!chooseSource) return;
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
  uint64_t PacketsCaptured() {
    talkline_talk_status status{};
    status.size = sizeof status;
    return getTalkStatus(&status) == 1 ? status.packetsCaptured : 0;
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

#if defined(_WIN32)
// True while some module holds the code at address (GetModuleHandleExW
// takes no reference with UNCHANGED_REFCOUNT).
bool CodeMapped(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) != 0;
}

bool WaitUnmapped(const void* address, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (CodeMapped(address)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}
#endif

// Unloading during a talk (no stop call, the capture thread running) must
// not crash the host.
#if !defined(_WIN32)
// The unload stops the talk and joins its threads; loading again gives the
// state of a fresh load.
TEST_F(TalkExports, UnloadDuringATalk) {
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
#else
// Windows: the worker threads hold the DLL loaded, so the host's FreeLibrary
// leaves the talk running and the DLL in place. Loading again gives the same
// module with the talk still on; a stop ends it, and once its threads have
// ended the host's last FreeLibrary unloads the DLL.
TEST_F(TalkExports, UnloadDuringATalk) {
  lib.sendClient(1, "127.0.0.1", 9, 0, 0, 0, u"");
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
  void* const module = lib.handle;
  const void* const code = reinterpret_cast<const void*>(lib.isTalkFunctionRunning);
  lib.Unload();
  // The host goes on while the talk's threads keep running the DLL's code.
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(CodeMapped(code)) << "the DLL was unloaded under its running threads";

  ASSERT_NO_FATAL_FAILURE(lib.Load(false));
  EXPECT_EQ(lib.handle, module) << "loading again gives the module that is still loaded";
  EXPECT_EQ(lib.isTalkFunctionRunning(), 1);
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
  EXPECT_EQ(lib.setCaptureSource("silence"), -2) << "the talk still runs";
  const uint64_t before = lib.PacketsCaptured();
  auto until = std::chrono::steady_clock::now() + 20s;
  while (lib.PacketsCaptured() <= before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_GT(lib.PacketsCaptured(), before) << "the capture went on after FreeLibrary";

  lib.sendClient(0, nullptr, 0, 0, 0, 0, nullptr);
  ASSERT_TRUE(lib.WaitAllStopped(20s));
  lib.Unload();
  EXPECT_TRUE(WaitUnmapped(code, 20s)) << "the DLL stayed loaded after its threads ended";

  // A fresh load after that is a fresh module state.
  ASSERT_NO_FATAL_FAILURE(lib.Load());
  EXPECT_EQ(lib.isTalkFunctionRunning(), 1);
  EXPECT_EQ(lib.areAllThreadsStop(), 0);
}
#endif

}  // namespace
