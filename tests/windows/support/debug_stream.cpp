#include "windows/support/debug_stream.h"

#include <windows.h>

#include <mutex>

namespace camtalk_test {
namespace {

constexpr DWORD kPrintNarrow = 0x40010006;  // DBG_PRINTEXCEPTION_C
constexpr DWORD kPrintWide = 0x4001000A;    // DBG_PRINTEXCEPTION_WIDE_C

std::mutex g_lock;
std::vector<std::string> g_lines;

std::string Narrow(const wchar_t* text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
  return out;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  // A wide print carries the narrow text as well and is followed by no
  // narrow print; a narrow one stands alone.
  if (record->ExceptionCode == kPrintWide && record->NumberParameters >= 2) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.push_back(Narrow(reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1])));
  } else if (record->ExceptionCode == kPrintNarrow && record->NumberParameters >= 2) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.emplace_back(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

DebugStreamCapture::DebugStreamCapture() {
  {
    std::lock_guard<std::mutex> hold(g_lock);
    g_lines.clear();
  }
  handler_ = AddVectoredExceptionHandler(1, OnException);
}

DebugStreamCapture::~DebugStreamCapture() { RemoveVectoredExceptionHandler(handler_); }

std::vector<std::string> DebugStreamCapture::Lines() const {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_lines;
}

}  // namespace camtalk_test
