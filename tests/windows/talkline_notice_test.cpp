// talkline's notices on Windows without a notice handler: message boxes are
// MessageBoxW without an owner window, with an OK button and the error icon
// or none; debug lines go to the debugger output stream as wide text.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talkline.h"
#include "talkline/platform/notice.h"
#include "windows/support/debug_stream.h"
#include "windows/support/import_patch.h"

CAMTALK_IMPORT_SLOT(g_messageBoxSlot, MessageBoxW, 16);

namespace {

struct BoxCall {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};
std::vector<BoxCall> g_boxes;

int WINAPI FakeMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_boxes.push_back({owner, text, caption, type});
  return IDOK;
}

struct Handled {
  int kind;
  std::string caption, text;
};
std::vector<Handled> g_handled;
void TALKLINE_CALL Handler(int kind, const char* caption, const char* text, void*) {
  g_handled.push_back({kind, caption, text});
}

class TalklineNotice : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    g_handled.clear();
  }
  camtalk_test::ImportPatch patch_{&g_messageBoxSlot, reinterpret_cast<void*>(&FakeMessageBoxW)};
};

TEST_F(TalklineNotice, MessageBoxesHaveNoOwnerAnOkButtonAndTheIconAsAsked) {
  struct Case {
    const char* caption;
    const char* text;
    bool errorIcon;
    const wchar_t* wideCaption;
    const wchar_t* wideText;
    UINT type;
  };
  const Case cases[] = {
      {"Error", "Audio driver is not working.", true, L"Error", L"Audio driver is not working.", MB_OK | MB_ICONERROR},
      {"KoraAuidoUtility", "fail open the audio testing file", false, L"KoraAuidoUtility",
       L"fail open the audio testing file", MB_OK},
      // UTF-8 in, UTF-16 out; a text that is not UTF-8 is taken in the ANSI code page.
      {"Error", "Opening socket kamera-\xc3\xbc:80 failed.", true, L"Error", L"Opening socket kamera-\u00fc:80 failed.",
       MB_OK | MB_ICONERROR},
  };
  for (const Case& c : cases) {
    g_boxes.clear();
    talkline::ShowMessageBox(c.caption, c.text, c.errorIcon);
    ASSERT_EQ(g_boxes.size(), 1u) << c.text;
    EXPECT_EQ(g_boxes[0].owner, nullptr);
    EXPECT_EQ(g_boxes[0].caption, c.wideCaption);
    EXPECT_EQ(g_boxes[0].text, c.wideText);
    EXPECT_EQ(g_boxes[0].type, c.type);
  }
}

TEST_F(TalklineNotice, TextThatIsNotUtf8IsTakenInTheAnsiCodePage) {
  const char latin1[] = "caf\xe9";  // not valid UTF-8
  talkline::ShowMessageBox("Error", latin1, true);
  ASSERT_EQ(g_boxes.size(), 1u);
  wchar_t expected[8] = {};
  MultiByteToWideChar(CP_ACP, 0, latin1, -1, expected, 8);
  EXPECT_EQ(g_boxes[0].text, expected);
  EXPECT_EQ(g_boxes[0].text.size(), 4u);
}

TEST_F(TalklineNotice, DebugLinesGoToTheDebuggerStreamWithoutAHandler) {
  camtalk_test::DebugStreamCapture capture;
  talkline::DebugLine("send() data failed! WSA error code=%d", 10060);
  talkline::DebugLine("TCP connect %s failed. Error: %s(%d)\n", "10.0.0.1", "Unknown error", 10061);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"send() data failed! WSA error code=10060",
                                                       "TCP connect 10.0.0.1 failed. Error: Unknown error(10061)\n"}));
}

TEST_F(TalklineNotice, AHandlerTakesEveryNoticeInsteadAndNullRestoresTheSystem) {
  camtalk_test::DebugStreamCapture capture;
  ASSERT_EQ(AudioRecord_SetNoticeHandler(Handler, nullptr), 1);
  talkline::ShowMessageBox("Error", "Audio driver is not working.", true);
  talkline::DebugLine("x%d", 1);
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(capture.Lines().empty());
  ASSERT_EQ(g_handled.size(), 2u);
  EXPECT_EQ(g_handled[0].kind, TALKLINE_NOTICE_ERROR_BOX);
  EXPECT_EQ(g_handled[1].kind, TALKLINE_NOTICE_DEBUG);

  ASSERT_EQ(AudioRecord_SetNoticeHandler(nullptr, nullptr), 1);
  talkline::ShowMessageBox("Erro Message", "test fopen error\n", false);
  talkline::DebugLine("y");
  EXPECT_EQ(g_handled.size(), 2u);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].type, static_cast<UINT>(MB_OK));
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"y"});
}

}  // namespace
