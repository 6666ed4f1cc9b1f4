// The notice sink: what a handler receives, and the default routes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talkline.h"
#include "talkline/platform/notice.h"

namespace talkline {
namespace {

// Checks where notices end up by raising them through the message box, debug and stdout functions.
// While a handler is set, it appends what it receives to one global list; with none set, the test
// captures stdout and stderr instead. The handler and the list outlive a single test, so the
// fixture empties the list before each one and removes the handler after it.
struct Received {
  int kind;
  std::string caption;
  std::string text;
  void* context;
};

std::vector<Received> g_received;

void Record(int kind, const char* caption, const char* text, void* context) {
  // Caption and text are copied into strings, so the later checks do not depend on the pointers
  // staying valid after the call.
  g_received.push_back({kind, caption, text, context});
}

class NoticeTest : public ::testing::Test {
 protected:
  void SetUp() override { g_received.clear(); }
  void TearDown() override { AudioRecord_SetNoticeHandler(nullptr, nullptr); }
};

TEST_F(NoticeTest, HandlerGetsKindCaptionTextAndContext) {
  int context = 0;
  ASSERT_EQ(AudioRecord_SetNoticeHandler(Record, &context), 1);
  ShowMessageBox("Talk", "No microphone \xC3\xA9", true);
  ShowMessageBox("Recording", "Cannot open the file", false);
  DebugLine("packet %d of %s\n", 7, "capture");
  StdoutLine("connected to %s", "cam");
  ASSERT_EQ(g_received.size(), 4u);
  struct Want {
    int kind;
    const char* caption;
    const char* text;
  };
  // The last argument of ShowMessageBox picks the error box or the plain one. Debug and stdout
  // lines arrive with an empty caption.
  const Want want[] = {
      {TALKLINE_NOTICE_ERROR_BOX, "Talk", "No microphone \xC3\xA9"},
      {TALKLINE_NOTICE_BOX, "Recording", "Cannot open the file"},
      {TALKLINE_NOTICE_DEBUG, "", "packet 7 of capture\n"},
      {TALKLINE_NOTICE_STDOUT, "", "connected to cam"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(g_received[i].kind, want[i].kind) << i;
    EXPECT_EQ(g_received[i].caption, want[i].caption) << i;
    EXPECT_EQ(g_received[i].text, want[i].text) << i;
    EXPECT_EQ(g_received[i].context, &context) << i;
  }
}

TEST_F(NoticeTest, LongDebugLineArrivesWhole) {
  AudioRecord_SetNoticeHandler(Record, nullptr);
  std::string longText(5000, 'x');
  DebugLine("%s|%d", longText.c_str(), 42);
  ASSERT_EQ(g_received.size(), 1u);
  // The "|42" at the very end shows that the tail of the 5003 characters was not cut off.
  EXPECT_EQ(g_received[0].text, longText + "|42");
}

TEST_F(NoticeTest, NullHandlerRestoresTheDefaultRoutes) {
  // A handler is set first so that the test covers its removal, not just the state at start-up.
  AudioRecord_SetNoticeHandler(Record, nullptr);
  ASSERT_EQ(AudioRecord_SetNoticeHandler(nullptr, nullptr), 1);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ShowMessageBox("Talk", "No microphone", true);
  ShowMessageBox("Recording", "Cannot open", false);
  DebugLine("dropped %d\n", 1);
  StdoutLine("connected");
  StdoutLine("answer\n");
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(g_received.empty());
#if defined(_WIN32)
  EXPECT_EQ(err, "");  // message boxes are MessageBoxW there (tests/windows)
#else
  // Both kinds of box print in the same form, and the debug line appears in neither captured
  // stream.
  EXPECT_EQ(err, "Talk: No microphone\nRecording: Cannot open\n");
#endif
  EXPECT_EQ(out, "connected\nanswer\n");  // one line each, never doubled
}

}  // namespace
}  // namespace talkline
