// Windows: modal message boxes without an owner window (MessageBoxW, OK
// button, the error icon or none), debug lines to the debugger output stream
// as wide text (OutputDebugStringW), standard-output lines to stdout.
#include <windows.h>

#include <cstdio>

#include "talkline/platform/system_notice.h"

namespace talkline {
namespace {

// UTF-8 to UTF-16; a text that is not valid UTF-8 (a host name typed in the
// ANSI code page) is taken in the ANSI code page instead.
std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  UINT codePage = CP_UTF8;
  int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) {
    codePage = CP_ACP;
    n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
  }
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

}  // namespace

bool SystemDebugLinesOn() { return true; }

void SystemMessageBox(const std::string& caption, const std::string& text, bool errorIcon) {
  MessageBoxW(nullptr, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | (errorIcon ? MB_ICONERROR : 0u));
}

void SystemDebugLine(const std::string& text) { OutputDebugStringW(Wide(text).c_str()); }

void SystemStdoutLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);  // one line, ended once
  std::fflush(stdout);
}

}  // namespace talkline
