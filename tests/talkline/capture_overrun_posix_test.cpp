// Capture devices that deliver faster than real time or whose positions
// jump: the capture never gives more audio than the clock allows (with a
// slack of 200 ms), holds only what the device wrote, and counts the
// overruns in the talk status. ALSA's null PCM is the real such device; the
// virtual backend's position jump is the injected one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "talkline/platform/alsa_backend.h"
#include "talkline/platform/virtual_backend.h"
#include "talkline/talk/talk_status.h"
#include "tests/talkline/support/capture_harness.h"

namespace talkline {
namespace {

using talkline_test::CaptureRun;
using talkline_test::DrainPackets;
using Clock = std::chrono::steady_clock;

constexpr double kBytesPerSecond = 32000;

// Runs a capture on backend for about ms; the seconds it ran and the
// packets it queued.
double Capture(std::shared_ptr<AudioBackend> backend, int ms, std::vector<std::vector<uint8_t>>* packets) {
  InstallAudioBackend(std::move(backend));
  CaptureRun run;
  const auto start = Clock::now();
  run.Start();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  run.Stop();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *packets = DrainPackets();
  return seconds;
}

uint64_t Bytes(const std::vector<std::vector<uint8_t>>& packets) {
  uint64_t n = 0;
  for (const auto& p : packets) n += p.size();
  return n;
}

TEST(CaptureOverrun, PositionsThatJumpGiveNoMoreThanRealTimeAndOnlyWhatTheDeviceWrote) {
  VirtualFaults faults;
  faults.jumpAfterMs = 700;
  faults.jumpByMs = 1500;  // well past the slack, within one ring
  auto backend = MakeVirtualBackend("tone:440", faults);
  ASSERT_TRUE(backend);
  std::vector<std::vector<uint8_t>> packets;
  const double seconds = Capture(backend, 2500, &packets);
  const uint64_t bytes = Bytes(packets);
  EXPECT_EQ(bytes, g_talkCounters.bytesCaptured.load());
  EXPECT_LE(bytes, (seconds + 0.2) * kBytesPerSecond) << "more audio than real time";
  EXPECT_GE(bytes, (seconds - 0.6) * kBytesPerSecond) << "real audio was lost";
  EXPECT_GE(g_talkCounters.captureOverruns.load(), 1u);
  // Everything is the tone or the silence the device left: nothing louder.
  for (const auto& p : packets)
    for (size_t i = 0; i + 1 < p.size(); i += 2) {
      const int16_t v = static_cast<int16_t>(p[i] | p[i + 1] << 8);
      ASSERT_LE(std::abs(v), kVirtualToneAmplitude);
    }
}

TEST(CaptureOverrun, AlsaNullPcmGivesSilenceAtRealTime) {
  auto backend = MakeAlsaBackend("null");
  ASSERT_TRUE(backend);
  std::vector<std::vector<uint8_t>> packets;
  const double seconds = Capture(backend, 3000, &packets);
  if (g_talkCounters.packetsCaptured.load() == 0) GTEST_SKIP() << "ALSA's null PCM does not open here";
  const uint64_t bytes = Bytes(packets);
  EXPECT_LE(bytes, (seconds + 0.2) * kBytesPerSecond) << "more audio than real time";
  EXPECT_GE(bytes, (seconds - 1.0) * kBytesPerSecond);
  EXPECT_GE(g_talkCounters.captureOverruns.load(), 1u) << "a device ahead of the clock is an overrun";
  for (const auto& p : packets)
    for (uint8_t b : p) ASSERT_EQ(b, 0) << "the null PCM writes nothing: silence, never stale bytes";
}

}  // namespace
}  // namespace talkline
