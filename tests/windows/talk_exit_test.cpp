// A process that ends during a talk ends promptly, with its own exit code:
// at process exit Windows has already ended the talk's threads, and
// talkline.dll must not wait for them (nor for anything they held). The
// host is a program of its own (programs/exit_during_talk.cpp).
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ExitCase {
  const char* mode;
  DWORD code;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.mode << ", exit code " << c.code; }

class TalkExit : public ::testing::TestWithParam<ExitCase> {};

std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TEST_P(TalkExit, ProcessEndsWithItsOwnCode) {
  const ExitCase& c = GetParam();
  auto quoted = [](const std::string& s) { return L"\"" + Widen(s) + L"\""; };
  std::wstring command = quoted(CAMTALK_EXIT_DURING_TALK) + L" " + quoted(TALKLINE_SO_PATH) + L" " + Widen(c.mode) +
                         L" " + std::to_wstring(c.code);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
      << "CreateProcess failed: " << GetLastError();
  CloseHandle(process.hThread);
  // Generous: the start call alone takes a second, and Wine is slow to start a
  // program on a loaded machine. A process that hangs at exit never ends.
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the process did not end within 60 s";
  EXPECT_EQ(exitCode, c.code);
}

INSTANTIATE_TEST_SUITE_P(Modes, TalkExit,
                         ::testing::Values(ExitCase{"talking", 3}, ExitCase{"unloaded", 4}, ExitCase{"stopping", 5},
                                           ExitCase{"stopped", 6}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.mode); });

}  // namespace
