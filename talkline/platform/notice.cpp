#include "talkline/platform/notice.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <new>
#include <vector>

#include "talkline.h"
#include "talkline/platform/system_notice.h"

namespace talkline {
namespace {

struct NoticeSink {
  std::mutex lock;  // keeps handler and context paired while they change
  talkline_notice_handler handler = nullptr;
  void* context = nullptr;
  std::atomic<bool> set{false};
};

// Made on first use and never destroyed, so it serves from the first static
// constructor to the last static destructor of the library (the unload
// guard may still raise notices).
NoticeSink& Sink() {
  alignas(NoticeSink) static unsigned char storage[sizeof(NoticeSink)];
  static NoticeSink* sink = new (storage) NoticeSink;
  return *sink;
}

// printf into out; false when the format fails or memory runs out.
bool Format(std::string& out, const char* format, va_list args) noexcept {
  try {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return false;
    if (static_cast<size_t>(n) < sizeof small) {
      out.assign(small, static_cast<size_t>(n));
    } else {
      std::vector<char> big(static_cast<size_t>(n) + 1);
      std::vsnprintf(big.data(), big.size(), format, args);
      out.assign(big.data(), static_cast<size_t>(n));
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

namespace {

void Deliver(NoticeKind kind, const std::string& caption, const std::string& text) {
  NoticeSink& sink = Sink();
  talkline_notice_handler handler;
  void* context;
  {
    std::lock_guard<std::mutex> hold(sink.lock);
    handler = sink.handler;
    context = sink.context;
  }
  if (handler) {
    // Called outside the lock: a message box may block for as long as the host likes.
    handler(static_cast<int>(kind), caption.c_str(), text.c_str(), context);
    return;
  }
  switch (kind) {
    case NoticeKind::ErrorBox:
    case NoticeKind::Box:
      SystemMessageBox(caption, text, kind == NoticeKind::ErrorBox);
      break;
    case NoticeKind::Debug:
      SystemDebugLine(text);
      break;
    case NoticeKind::Stdout:
      SystemStdoutLine(text);
      break;
  }
}

}  // namespace

// Notices come from worker threads and exports alike: running out of memory
// while formatting, or a handler that throws, must not end the caller.
void Notice(NoticeKind kind, const std::string& caption, const std::string& text) {
  try {
    Deliver(kind, caption, text);
  } catch (...) {
  }
}

void ShowMessageBox(const std::string& caption, const std::string& text, bool errorIcon) {
  Notice(errorIcon ? NoticeKind::ErrorBox : NoticeKind::Box, caption, text);
}

void DebugLine(const char* format, ...) {
  if (!Sink().set.load(std::memory_order_acquire) && !SystemDebugLinesOn()) return;  // dropped cheaply
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = Format(text, format, args);
  va_end(args);
  if (formatted) Notice(NoticeKind::Debug, std::string(), text);
}

void StdoutLine(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = Format(text, format, args);
  va_end(args);
  if (formatted) Notice(NoticeKind::Stdout, std::string(), text);
}

void SetNoticeHandler(talkline_notice_handler handler, void* context) {
  NoticeSink& sink = Sink();
  std::lock_guard<std::mutex> hold(sink.lock);
  sink.handler = handler;
  sink.context = handler ? context : nullptr;
  sink.set.store(handler != nullptr, std::memory_order_release);
}

}  // namespace talkline
