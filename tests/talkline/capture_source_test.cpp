// Choosing the capture source, and the WAV files a file source accepts.
#include <gtest/gtest.h>

#include <fstream>

#include "talkline.h"
#include "talkline/platform/audio_backend.h"
#include "talkline/platform/virtual_backend.h"
#include "talkline/talk/talk_state.h"
#include "tests/talkline/support/capture_harness.h"
#include "tests/talkline/support/notice_recorder.h"
#include "tests/talkline/support/scratch_dir.h"

namespace talkline_test {
namespace {

using namespace talkline;

// Gives a case a scratch directory of its own for the WAV files it writes. The chosen source
// itself is global, so it outlives the case.
class CaptureSourceTest : public ::testing::Test {
 protected:
  talkline_test::ScratchDir scratch;  // removed with its files after the case
  // Must stay below scratch: members are initialised in declaration order, and this one reads
  // scratch.Path().
  std::string dir = scratch.Path();
};

TEST_F(CaptureSourceTest, SourcesByForm) {
  const std::vector<int16_t> tiny(16, 100);
  // After the samples come the channel count, then the rate, bits per sample and format tag where
  // a case departs from the defaults.
  WriteWav(dir + "/stereo.wav", tiny, 2);
  WriteWav(dir + "/mono.wav", tiny, 1);
  WriteWav(dir + "/44k.wav", tiny, 2, 44100);
  WriteWav(dir + "/3ch.wav", tiny, 3);
  WriteWav(dir + "/float.wav", tiny, 2, 8000, 16, 3);
  WriteWav(dir + "/8bit.wav", tiny, 1, 8000, 8);
  std::ofstream(dir + "/text.wav") << "not a wave file at all";
  // Opening for writing creates a file of zero bytes, and the temporary closes it at the end of
  // the statement, before any source is tried.
  std::ofstream(dir + "/empty.wav");
  // 1 means accepted, -1 refused. The tone rows pin both ends of the range: 1 and 3999 pass, 0 and
  // 4000 do not.
  const std::pair<std::string, int32_t> cases[] = {
      {"silence", 1},
      {"tone:440", 1},
      {"tone:1", 1},
      {"tone:3999", 1},
      {"tone:0", -1},
      {"tone:4000", -1},
      {"tone:abc", -1},
      {"tone:", -1},
      {"tone:-5", -1},
      {"file:" + dir + "/stereo.wav", 1},
      {"file:" + dir + "/mono.wav", 1},
      {"file:" + dir + "/missing.wav", -1},
      {"file:" + dir, -1},  // a directory
      {"file:" + dir + "/44k.wav", -1},
      {"file:" + dir + "/3ch.wav", -1},
      {"file:" + dir + "/float.wav", -1},
      {"file:" + dir + "/8bit.wav", -1},
      {"file:" + dir + "/text.wav", -1},
      {"file:" + dir + "/empty.wav", -1},
      {"file:", -1},
      {"alsa:", -1},
      {"alsa:no_such_pcm_anywhere", -1},
      {"microphone", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(AudioRecord_SetCaptureSource(c.first.c_str()), c.second) << c.first;
  EXPECT_EQ(AudioRecord_SetCaptureSource(nullptr), -1);
}

// Holding the first backend in before lets the last line compare addresses: a refused source must
// leave the very same object installed, not an equal new one.
TEST_F(CaptureSourceTest, RefusedSourceKeepsTheCurrentOne) {
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  auto before = CurrentAudioBackend();
  EXPECT_EQ(AudioRecord_SetCaptureSource("file:/nonexistent.wav"), -1);
  EXPECT_EQ(CurrentAudioBackend().get(), before.get());
}

TEST_F(CaptureSourceTest, RefusedWhileATalkRuns) {
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  auto before = CurrentAudioBackend();
  // Raising the count is enough to look like a running talk; no thread is started. Only EXPECTs
  // stand between here and the fetch_sub, because an ASSERT that returned early would leave the
  // count raised for later cases.
  g_liveWorkers.fetch_add(1);  // a worker thread of a talk still runs
  EXPECT_EQ(AudioRecord_SetCaptureSource("tone:440"), -2);
  // Gives -2 and not -1, so the running talk is reported even for a source that would be refused
  // anyway.
  EXPECT_EQ(AudioRecord_SetCaptureSource("bogus"), -2);
  g_liveWorkers.fetch_sub(1);
  EXPECT_EQ(CurrentAudioBackend().get(), before.get());
  EXPECT_EQ(AudioRecord_SetCaptureSource("tone:440"), 1);
}

// The recorder spans both checks, so exactly one box also proves that the check on the working
// source raised none.
TEST_F(CaptureSourceTest, DriverCheckTestsTheNewSource) {
  NoticeRecorder notices;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  EXPECT_EQ(IsAudioDriverReady(), 1);
  VirtualFaults broken;
  broken.createResult = kAudioErrAllocated;
  InstallAudioBackend(MakeVirtualBackend("silence", broken));
  EXPECT_EQ(IsAudioDriverReady(), 0);
  auto boxes = notices.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Audio driver is not working.");
}

TEST_F(CaptureSourceTest, ListReportsWhatItCounts) {
  std::vector<std::pair<std::string, std::string>> seen;
  // Captures nothing so that it converts to a plain function pointer; the vector travels through
  // context instead.
  auto found = [](const char* source, const char* description, void* context) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(context)->emplace_back(source, description);
  };
  int32_t n = AudioRecord_ListCaptureSources(found, &seen);
  ASSERT_EQ(n, static_cast<int32_t>(seen.size()));
  EXPECT_EQ(AudioRecord_ListCaptureSources(nullptr, nullptr), n);
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_FALSE(seen[i].second.empty());
    // The last entry is exempt because it must be "default". rfind with position 0 can only match
    // at the start, so it works as a prefix test.
    if (i + 1 < seen.size()) {
      EXPECT_EQ(seen[i].first.rfind("alsa:", 0), 0u) << seen[i].first;
    }
  }
  if (!seen.empty()) {
    EXPECT_EQ(seen.back().first, "default");
  }
  // Every listed source can be chosen.
  for (const auto& s : seen) EXPECT_EQ(AudioRecord_SetCaptureSource(s.first.c_str()), 1) << s.first;
}

}  // namespace
}  // namespace talkline_test
