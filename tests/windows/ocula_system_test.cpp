// ocula on Windows: debug lines without a handler go to the debugger output
// stream as narrow text, and the default tick is GetTickCount.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ocula.h"
#include "ocula/platform/debug_output.h"
#include "ocula/platform/tick_source.h"
#include "windows/support/debug_stream.h"

namespace {

std::vector<std::string> g_handled;
void OCULA_CALL Handler(const char* line, void*) { g_handled.emplace_back(line); }

unsigned int OCULA_CALL FixedTick(void*) { return 4000000000u; }

TEST(OculaWindows, DebugLinesGoToTheDebuggerStreamWithoutAHandler) {
  camtalk_test::DebugStreamCapture capture;
  EXPECT_TRUE(ocula::DebugOutputWanted());
  ocula::DebugOutput("SceneDetection: %d, %d\n", 1, 0);
  ocula::DebugOutput("Object count:%d\n", 2);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"SceneDetection: 1, 0\n", "Object count:2\n"}));
}

TEST(OculaWindows, AHandlerTakesTheLinesInsteadAndNullRestoresTheStream) {
  camtalk_test::DebugStreamCapture capture;
  g_handled.clear();
  ASSERT_EQ(Vidan_SetDebugHandler(Handler, nullptr), 1);
  ocula::DebugOutput("CC:%d ", 850);
  EXPECT_EQ(g_handled, (std::vector<std::string>{"CC:850 "}));
  EXPECT_TRUE(capture.Lines().empty());

  ASSERT_EQ(Vidan_SetDebugHandler(nullptr, nullptr), 1);
  ocula::DebugOutput("\n");
  EXPECT_EQ(g_handled.size(), 1u);
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"\n"}));
}

TEST(OculaWindows, DefaultTickIsGetTickCount) {
  ASSERT_EQ(Vidan_SetTickSource(FixedTick, nullptr), 1);
  EXPECT_EQ(ocula::CurrentTick(), 4000000000u);
  ASSERT_EQ(Vidan_SetTickSource(nullptr, nullptr), 1);
  DWORD before = GetTickCount();
  uint32_t tick = ocula::CurrentTick();
  DWORD after = GetTickCount();
  EXPECT_LE(static_cast<uint32_t>(tick - before), static_cast<uint32_t>(after - before));
}

}  // namespace
