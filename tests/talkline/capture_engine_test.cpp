// The capture engine: its arithmetic, the cycle on a scripted buffer, and
// whole captures on the virtual backend (gain, recovery, no device).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "talkline.h"
#include "talkline/capture/capture_engine.h"
#include "talkline/platform/utf16_text.h"
#include "talkline/platform/virtual_backend.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "tests/talkline/support/capture_harness.h"
#include "tests/talkline/support/notice_recorder.h"
#include "tests/talkline/support/scratch_dir.h"
#include "tests/talkline/support/scripted_audio_backend.h"

namespace talkline_test {
namespace {

using namespace talkline;

TEST(CaptureArithmeticTest, BufferLayoutOfTheCaptureFormat) {
  // Each notify offset names the last byte of a half, not the first byte after it: 65536 / 2 - 1 =
  // 32767 and 65536 - 1 = 65535.
  CaptureBufferLayout layout = ComputeCaptureBufferLayout(kCaptureFormat);
  EXPECT_EQ(layout.bufferBytes, 65536u);
  EXPECT_EQ(layout.notifyHalf, 32767u);
  EXPECT_EQ(layout.notifyEnd, 65535u);
  EXPECT_EQ(StagingStoreBytes(kCaptureFormat), 131072u);
  // Half the buffer is lowered to whole frames: 12002 -> 12000 for 3-byte frames.
  CaptureFormat odd{1, 1, 8000, 24004, 3, 24, 0};
  CaptureBufferLayout l2 = ComputeCaptureBufferLayout(odd, 1000);
  // The buffer is twice the lowered half, 2 * 12000 = 24000, so both halves begin on a frame
  // boundary and the first ends at byte 11999.
  EXPECT_EQ(l2.bufferBytes, 24000u);
  EXPECT_EQ(l2.notifyHalf, 11999u);
}

TEST(CaptureArithmeticTest, AvailableBytesWrap) {
  // The first argument is the newer position, the second the older, and the difference is taken
  // modulo the buffer size: 1000 - 65000 + 65536 = 1536. Equal positions give 0, so a full lap of
  // the buffer looks the same as no movement.
  EXPECT_EQ(AvailableBytes(1000, 65000, 65536), 1536u);
  EXPECT_EQ(AvailableBytes(6400, 3200, 65536), 3200u);
  EXPECT_EQ(AvailableBytes(3200, 3200, 65536), 0u);
}

struct ScaleCase {
  int gain;
  std::vector<int16_t> in;
  std::vector<int16_t> out;
};

TEST(CaptureArithmeticTest, ScalingRule) {
  // Gain 50 leaves a sample as it is, 25 halves it and 100 doubles it. The hold applies to the
  // scaled value: at gain 25 the input 32767 simply becomes 16383, while at gain 100 the input
  // 16384 would become 32768 and gives the previous output, 32766, instead. The low end saturates:
  // -16385 doubles to -32770 and becomes -32768.
  const ScaleCase cases[] = {
      {25, {3, -3, 1, -1, 32767, -32768}, {1, -1, 0, 0, 16383, -16384}},  // truncation toward zero
      {50, {5, 32767, -7, 32767, -32768}, {5, 5, -7, -7, -32768}},         // 32767 holds the previous value
      {50, {32767, 12}, {0, 12}},                                           // ... which starts at 0
      {100, {16383, 16384, -16384, -16385, -20000}, {32766, 32766, -32768, -32768, -32768}},  // saturate below
      {0, {123, -32768, 32767}, {0, 0, 0}},
      {33, {1000, -1000}, {660, -660}},
  };
  for (const ScaleCase& c : cases) {
    SCOPED_TRACE(c.gain);
    std::vector<uint8_t> in(c.in.size() * 2), out(in.size());
    // The samples are laid out low byte first whatever the host's byte order. The cast to unsigned
    // keeps the bit pattern of negative samples, so the shift brings in no sign bits.
    for (size_t i = 0; i < c.in.size(); ++i) {
      in[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(c.in[i]) & 0xFF);
      in[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(c.in[i]) >> 8);
    }
    int32_t peak = ScaleRegion(in.data(), static_cast<uint32_t>(in.size()), GainFactor(c.gain), out.data());
    int32_t expectPeak = 0;
    for (size_t i = 0; i < c.out.size(); ++i) {
      EXPECT_EQ(static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8), c.out[i]) << "sample " << i;
      // The peak is that of the output, not of the input. Widening before abs matters because the
      // magnitude of -32768 is 32768, which 16 bits cannot hold.
      expectPeak = std::max(expectPeak, std::abs(static_cast<int32_t>(c.out[i])));
    }
    EXPECT_EQ(peak, expectPeak);
  }
}

// --- The cycle on a scripted buffer ---------------------------------------

class ScriptedCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture keeps its own reference, so a test can script positions and results before the
    // start and read the recorded calls afterwards.
    backend = std::make_shared<ScriptedAudioBackend>();
    InstallAudioBackend(backend);
  }
  // Runs the capture until `queries` position queries were made.
  void RunUntilQueries(int queries) {
    run.Start();
    ASSERT_TRUE(WaitFor(
        [&] {
          // The capture is still running here, so the counter is read under the backend's lock.
          // The count is a minimum: more queries can follow before the stop, which is why the
          // tests compare sizes with "at least".
          std::lock_guard<std::mutex> hold(backend->lock());
          return backend->queries >= queries;
        },
        20000));
    run.Stop();
  }
  // The ring bytes from offset for bytes, across the end.
  static std::vector<uint8_t> Ring(uint32_t offset, uint32_t bytes) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < bytes; ++i) {
      // Positions past the end continue at 0, as in the capture buffer. An even position holds the
      // low byte of a sample and the odd one after it the high byte, so Ring(65000, 1536) is bytes
      // 65000 to 65535 followed by 0 to 999.
      uint32_t at = (offset + i) % 65536;
      uint16_t v = static_cast<uint16_t>(ScriptedSample(at / 2));
      out.push_back(at % 2 ? static_cast<uint8_t>(v >> 8) : static_cast<uint8_t>(v & 0xFF));
    }
    return out;
  }
  std::shared_ptr<ScriptedAudioBackend> backend;
  CaptureRun run;
};

TEST_F(ScriptedCaptureTest, FirstCycleTakesABearingThenPacketsFollowTheCursor) {
  // At gain 50 the packets can be compared directly with the ring's raw bytes.
  SetPlayVol(50);
  // The capture follows the second value of each pair. Repeating the last position offers 0 new
  // bytes, so a query beyond the scripted steps adds no packet.
  backend->positions = {{0, 3200}, {0, 6400}, {0, 9600}, {0, 9600}};
  RunUntilQueries(3);
  auto packets = DrainPackets();
  ASSERT_GE(packets.size(), 2u);
  // The bearing (3200) produced nothing; the second cycle covers 3200 bytes
  // from read offset 0, the third the next 3200.
  EXPECT_EQ(packets[0], Ring(0, 3200));
  EXPECT_EQ(packets[1], Ring(3200, 3200));
  ASSERT_GE(backend->locks.size(), 2u);
  EXPECT_EQ(backend->locks[0].offset, 0u);
  EXPECT_EQ(backend->locks[1].offset, 3200u);
  EXPECT_EQ(backend->bufferSizes, std::vector<uint32_t>{65536u});
  ASSERT_EQ(backend->notifications.size(), 1u);
  // The offsets are set once for the one buffer: the ends of both halves, then the stop marker.
  EXPECT_EQ(backend->notifications[0], (std::vector<uint32_t>{32767u, 65535u, kNotifyOffsetStop}));
  // Every packet counted also reached the queue, and none was queued uncounted.
  EXPECT_EQ(g_talkCounters.packetsCaptured.load(), packets.size());
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);
  EXPECT_EQ(g_talkCounters.captureStage.load(), static_cast<int32_t>(CaptureStage::Ended));
}

TEST_F(ScriptedCaptureTest, WrapGives1536BytesAsTwoRegionsInOrder) {
  SetPlayVol(50);
  // bearing 0; locks 0..33000 and 33000..65000; then 65000 -> 1000 wraps.
  backend->positions = {{0, 0}, {0, 33000}, {0, 65000}, {0, 1000}, {0, 5000}, {0, 5000}};
  RunUntilQueries(5);
  auto packets = DrainPackets();
  ASSERT_GE(backend->locks.size(), 4u);
  // The bearing makes no lock, so locks[i] belongs to positions[i + 1], and index 2 is the step
  // that wraps.
  EXPECT_EQ(backend->locks[2].offset, 65000u);
  EXPECT_EQ(backend->locks[2].bytes, 1536u);
  EXPECT_EQ(backend->locks[3].offset, 1000u);  // 65000 + 1536 modulo 65536
  EXPECT_EQ(backend->locks[3].bytes, 4000u);
  ASSERT_GE(packets.size(), 3u);
  EXPECT_EQ(packets[2], Ring(65000, 1536));  // region 1 (536 bytes), then region 2 (1000)
}

TEST_F(ScriptedCaptureTest, FewerThan1000BytesKeepsQuerying) {
  SetPlayVol(50);
  // While the amount is below 1000, the mark it is measured from stays at the bearing. The queries
  // therefore see 500, 800 and 999 bytes, and the fifth finds all 1200 instead of the last 201.
  backend->positions = {{0, 0}, {0, 500}, {0, 800}, {0, 999}, {0, 1200}, {0, 1200}};
  RunUntilQueries(5);
  auto packets = DrainPackets();
  ASSERT_GE(backend->locks.size(), 1u);
  EXPECT_EQ(backend->locks[0].offset, 0u);
  EXPECT_EQ(backend->locks[0].bytes, 1200u);  // one lock, once 1000 bytes were there
  ASSERT_GE(packets.size(), 1u);
  EXPECT_EQ(packets[0], Ring(0, 1200));
}

TEST_F(ScriptedCaptureTest, FailedLockSkipsTheCycleAndKeepsTheReadOffset) {
  SetPlayVol(50);
  backend->positions = {{0, 0}, {0, 2000}, {0, 4000}, {0, 4000}};
  // Only the first lock fails; the next one finds no scripted error.
  backend->lockResults = {kAudioErrGeneric};
  RunUntilQueries(3);
  auto packets = DrainPackets();
  ASSERT_GE(backend->locks.size(), 2u);
  EXPECT_EQ(backend->locks[1].offset, 0u);  // unchanged by the failed lock
  // The amount is measured from the position seen in the failed cycle, 4000 - 2000 = 2000, and not
  // from the read offset, which is still 0. Size and offset are thus tracked separately, and
  // reading goes on 2000 bytes behind the cursor.
  EXPECT_EQ(backend->locks[1].bytes, 2000u);
  ASSERT_GE(packets.size(), 1u);
  EXPECT_EQ(packets[0], Ring(0, 2000));
}

TEST_F(ScriptedCaptureTest, SelectedDeviceIsOpened) {
  backend->waveIns = {{0, {kLineSrcMicrophone}, u"Desk Mic"}};
  // The wave-in name "Desk Mic" is the beginning of the second device's name but does not occur in
  // "Primary", so the capture has to arrive at the second device's id.
  backend->devices = {{true, {}, u"Primary"}, {false, MakeId(7), u"Desk Mic (USB)"}};
  backend->positions = {{0, 0}};
  RunUntilQueries(2);
  ASSERT_FALSE(backend->createdIds.empty());
  EXPECT_TRUE(backend->createdIds[0] == MakeId(7));
}

TEST_F(ScriptedCaptureTest, NoDeviceShowsTheMessageAndLeavesTheTalkRunning) {
  backend->createResult = kAudioErrNoDriver;
  // The recorder has to exist before the capture starts, because the message appears while the
  // capture is opening its device.
  NoticeRecorder notices;
  run.Start();
  // Without a buffer there are no position queries to count, so the test waits for the final stage
  // instead of using RunUntilQueries.
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Ended); },
                      10000));
  auto boxes = notices.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, 1);  // no icon
  EXPECT_EQ(boxes[0].caption, "Error Message");
  EXPECT_EQ(boxes[0].text,
            "The Talk function failed may be due to the audio driver does not correctly installed, or did you "
            "plugin your Mic (VISTA or WIN7)?");
  // Both flags are read before run.Stop(), so they show what the failed capture itself left
  // behind.
  EXPECT_EQ(g_talkState.runFlag.load(), 1);  // the sender goes on alone
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);
  run.Stop();
  EXPECT_EQ(g_packetQueue.Count(), 0);
}

// --- Whole captures on the virtual backend --------------------------------

class VirtualCaptureTest : public ::testing::Test {
 protected:
  // A stereo file: left a ramp without 32767, right its negation.
  std::string MakeFile(int seconds) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 8000 * seconds; ++i) {
      // Values run from -30000 to 30000, so the negation also fits 16 bits. The pattern repeats
      // only after 60001 frames, more than a four-second file's 32000, so a lost or doubled frame
      // shows up as a mismatch.
      int16_t left = static_cast<int16_t>((i * 13) % 60001 - 30000);
      pcm.push_back(left);
      pcm.push_back(static_cast<int16_t>(-left));
      fileLeft.push_back(left);
    }
    std::string path = dir + "/in.wav";
    WriteWav(path, pcm, 2);
    return path;
  }
  void Install(const std::string& source, const VirtualFaults& faults = {}) {
    auto backend = MakeVirtualBackend(source, faults);
    ASSERT_TRUE(backend);
    InstallAudioBackend(backend);
  }
  static bool PacketsAtLeast(uint64_t n) { return g_talkCounters.packetsCaptured.load() >= n; }
  talkline_test::ScratchDir scratch;  // removed with its files after the case
  // Members are initialised in the order of declaration, so scratch has to stay above dir.
  std::string dir = scratch.Path();
  std::vector<int16_t> fileLeft;
  CaptureRun run;
};

TEST_F(VirtualCaptureTest, GainIsAppliedToAContiguousStream) {
  for (int gain : {25, 0}) {
    SCOPED_TRACE(gain);
    CaptureRun capture;
    Install("file:" + MakeFile(3));
    SetPlayVol(gain);
    capture.Start();
    ASSERT_TRUE(WaitFor([] { return PacketsAtLeast(8); }, 20000));
    capture.Stop();
    auto packets = DrainPackets();
    std::vector<int16_t> left = Channel(packets, 0), right = Channel(packets, 1);
    ASSERT_GE(left.size(), 5000u);
    // The upper limit keeps the index into fileLeft in range and shows that the capture had not
    // run past the end of the file.
    ASSERT_LE(left.size(), fileLeft.size());
    for (size_t i = 0; i < left.size(); ++i) {
      ASSERT_EQ(left[i], ScaledSample(fileLeft[i], gain)) << "left sample " << i;
      ASSERT_EQ(right[i], ScaledSample(static_cast<int16_t>(-fileLeft[i]), gain)) << "right sample " << i;
    }
    // The counter covers the last packet alone, after the gain and over both channels, so the
    // peaks of earlier packets must not enter.
    int32_t lastPeak = 0;
    for (int16_t s : Channel(packets.back(), 0)) lastPeak = std::max(lastPeak, std::abs(int32_t{s}));
    for (int16_t s : Channel(packets.back(), 1)) lastPeak = std::max(lastPeak, std::abs(int32_t{s}));
    EXPECT_EQ(g_talkCounters.lastPeak.load(), lastPeak);
    uint64_t bytes = 0;
    for (auto& p : packets) bytes += p.size();
    EXPECT_EQ(g_talkCounters.bytesCaptured.load(), bytes);
    // MakeFile appends to fileLeft. Clearing it keeps the length limit of the next pass at that
    // pass's own 24000 frames.
    fileLeft.clear();
  }
}

TEST_F(VirtualCaptureTest, GainChangeTakesEffectAtTheNextCycle) {
  Install("file:" + MakeFile(4));
  SetPlayVol(50);
  run.Start();
  ASSERT_TRUE(WaitFor([] { return PacketsAtLeast(3); }, 20000));
  SetPlayVol(25);
  const uint64_t changedAt = g_talkCounters.packetsCaptured.load();
  ASSERT_TRUE(WaitFor([&] { return PacketsAtLeast(changedAt + 3); }, 20000));
  run.Stop();
  auto packets = DrainPackets();
  // The file position of a packet's first frame is the sum of the frames in all packets before it.
  size_t at = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    std::vector<int16_t> left = Channel(packets[p], 0);
    bool all50 = true, all25 = true;
    for (size_t i = 0; i < left.size(); ++i) {
      all50 = all50 && left[i] == ScaledSample(fileLeft[at + i], 50);
      all25 = all25 && left[i] == ScaledSample(fileLeft[at + i], 25);
    }
    at += left.size();
    SCOPED_TRACE(p);
    EXPECT_TRUE(all50 || all25);  // one factor for the whole cycle
    if (p < changedAt) {
      EXPECT_TRUE(all50);
    }
    // The packet at index changedAt is left out of both one-sided checks: its cycle may already
    // have been under way when the gain changed, so either factor is right for it.
    if (p > changedAt) {
      EXPECT_TRUE(all25);
    }
  }
}

TEST_F(VirtualCaptureTest, MonoFileIsDuplicatedAndSilenceFollowsTheEnd) {
  std::vector<int16_t> mono;
  // At 8000 frames a second, 4000 frames last 500 ms. The values run from -14000 to 13993.
  for (int i = 0; i < 4000; ++i) mono.push_back(static_cast<int16_t>(i * 7 - 14000));
  WriteWav(dir + "/mono.wav", mono, 1);
  Install("file:" + dir + "/mono.wav");
  SetPlayVol(50);
  run.Start();
  ASSERT_TRUE(WaitFor([] { return PacketsAtLeast(9); }, 20000));  // well past the 500 ms file
  run.Stop();
  auto packets = DrainPackets();
  std::vector<int16_t> left = Channel(packets, 0), right = Channel(packets, 1);
  // More frames than the file holds are required, or the silence after its end would go unchecked.
  ASSERT_GT(left.size(), mono.size());
  for (size_t i = 0; i < left.size(); ++i) {
    int16_t expected = i < mono.size() ? mono[i] : 0;
    ASSERT_EQ(left[i], expected) << i;
    ASSERT_EQ(right[i], expected) << i;
  }
}

TEST_F(VirtualCaptureTest, LostDeviceRecoversSilently) {
  VirtualFaults faults;
  faults.lostAfterMs = 600;
  faults.lostForMs = 1500;
  Install("tone:440", faults);
  NoticeRecorder notices;
  run.Start();
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Recovering); },
                      20000));
  // The count is taken during the recovery, so the three further packets show that audio flows
  // again and not merely that the stage changed.
  const uint64_t before = g_talkCounters.packetsCaptured.load();
  EXPECT_EQ(g_talkState.captureAlive.load(), 1);
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Capturing); },
                      20000));
  ASSERT_TRUE(WaitFor([&] { return PacketsAtLeast(before + 3); }, 20000));
  run.Stop();
  // A device lost in mid-capture raises no message, unlike one that cannot be opened at the start.
  EXPECT_TRUE(notices.Boxes().empty());
  EXPECT_EQ(g_talkState.captureAlive.load(), 0);
}

TEST_F(VirtualCaptureTest, StopDuringRecoveryEndsWithin1000Ms) {
  struct Case {
    const char* name;
    VirtualFaults faults;
  };
  VirtualFaults lost, stalled;
  lost.lostAfterMs = 300;       // lost for good
  stalled.stallAfterMs = 300;   // positions stand still, no error
  // The two cases reach the recovery by different ways: one through an error from the device, the
  // other only through positions that no longer move.
  for (const Case& c : {Case{"lost", lost}, Case{"stalled", stalled}}) {
    SCOPED_TRACE(c.name);
    CaptureRun capture;
    Install("silence", c.faults);
    capture.Start();
    ASSERT_TRUE(WaitFor(
        [] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Recovering); }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the one-second wait
    EXPECT_LT(capture.Stop(), 1000);
    EXPECT_EQ(g_talkState.captureAlive.load(), 0);
    EXPECT_EQ(g_talkCounters.captureStage.load(), static_cast<int32_t>(CaptureStage::Ended));
  }
}

}  // namespace
}  // namespace talkline_test

namespace talkline_test {
namespace {

void SetRecordDir(const std::string& dir) {
  std::u16string d = Utf8To16(dir);
  // The whole array is cleared first, so a shorter path keeps no tail of an earlier one and ends
  // in a zero. The converted path has to be shorter than the array.
  std::fill(std::begin(g_talkParams.recordDir), std::end(g_talkParams.recordDir), u'\0');
  std::copy(d.begin(), d.end(), g_talkParams.recordDir);
}

TEST_F(VirtualCaptureTest, RawRecordingHoldsTheBytesBeforeTheGain) {
  Install("file:" + MakeFile(4));
  // Any gain other than 50 would serve: it makes the recorded samples differ from the queued ones.
  SetPlayVol(25);
  const std::string recordings = scratch.Path() + "/recordings";
  std::filesystem::create_directory(recordings);
  SetRecordDir(recordings);
  g_talkParams.recordFlag = 1;
  run.Start();
  ASSERT_TRUE(WaitFor([] { return PacketsAtLeast(25); }, 20000));  // past the ring's wrap
  run.Stop();
  // g_talkParams is global and outlives the fixture, so the flag is reset, and only after the
  // capture has ended.
  g_talkParams.recordFlag = 0;
  auto packets = DrainPackets();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(recordings)) files.push_back(e.path().string());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t packetBytes = 0;
  for (const auto& p : packets) packetBytes += p.size();
  ASSERT_EQ(raw.size(), packetBytes);  // closed at the end, nothing left unwritten
  // The file has no header, so it can be passed to Channel as if it were one large packet.
  std::vector<int16_t> left = Channel(std::vector<std::vector<uint8_t>>{raw}, 0);
  std::vector<int16_t> scaled = Channel(packets, 0);
  ASSERT_EQ(left.size(), scaled.size());
  // The same index is compared in both streams: the file holds the source samples, the queue their
  // halves, so both cover the same cycles without a gap.
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], fileLeft[i]) << i;
    ASSERT_EQ(scaled[i], ScaledSample(fileLeft[i], 25)) << i;
  }
}

TEST_F(VirtualCaptureTest, RecordingThatCannotOpenEndsTheCaptureWithItsMessage) {
  Install("silence");
  SetRecordDir("/nonexistent/talkline");
  g_talkParams.recordFlag = 1;
  NoticeRecorder notices;
  run.Start();
  // The capture ends by itself here; run.Stop() comes only after the final stage was seen.
  ASSERT_TRUE(WaitFor([] { return g_talkCounters.captureStage.load() == static_cast<int32_t>(CaptureStage::Ended); },
                      10000));
  run.Stop();
  g_talkParams.recordFlag = 0;
  auto boxes = notices.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, 1);
  EXPECT_EQ(boxes[0].caption, "KoraAuidoUtility");
  EXPECT_EQ(boxes[0].text, "fail open the audio testing file");
  // The failure comes before any audio is queued, so the sender is left nothing from this capture.
  EXPECT_EQ(g_packetQueue.Count(), 0);
}

}  // namespace
}  // namespace talkline_test
