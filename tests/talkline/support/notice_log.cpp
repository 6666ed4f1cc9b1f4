/*
 * Registers a static handler with the object itself as context, and appends each notice to a list
 * guarded by lock_. The queries work on a copy taken by All, so notices may keep arriving while a
 * test searches.
 */
#include "talkline/support/notice_log.h"

#include "include/talkline.h"

namespace talkline_test {

NoticeLog::NoticeLog() { AudioRecord_SetNoticeHandler(&NoticeLog::Handler, this); }

NoticeLog::~NoticeLog() { AudioRecord_SetNoticeHandler(nullptr, nullptr); }

void NoticeLog::Handler(int kind, const char* caption, const char* text, void* context) {
  auto* self = static_cast<NoticeLog*>(context);
  std::lock_guard<std::mutex> hold(self->lock_);
  // A null caption or text is stored as empty, since a std::string cannot be built from a null
  // pointer.
  self->notices_.push_back({kind, caption ? caption : "", text ? text : ""});
}

std::vector<LoggedNotice> NoticeLog::All() {
  std::lock_guard<std::mutex> hold(lock_);
  return notices_;
}

std::vector<std::string> NoticeLog::Texts(int kind) {
  std::vector<std::string> out;
  // All takes lock_ itself, so this method must not hold it. The texts keep their order of
  // arrival.
  for (const LoggedNotice& n : All())
    if (n.kind == kind) out.push_back(n.text);
  return out;
}

bool NoticeLog::Mentions(const std::string& needle) {
  // Matching is case-sensitive; an empty needle matches as soon as there is any notice.
  for (const LoggedNotice& n : All())
    if (n.caption.find(needle) != std::string::npos || n.text.find(needle) != std::string::npos) return true;
  return false;
}

}  // namespace talkline_test
