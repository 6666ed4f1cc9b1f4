/*
 * Keeps the notices of kinds 0 and 1 that reach its handler while the object lives. The handler
 * finds the object through the context pointer given at registration, and lock_ guards the list
 * against a concurrent Boxes call, which returns a copy.
 */
#include "notice_recorder.h"

#include "talkline.h"

namespace talkline_test {

NoticeRecorder::NoticeRecorder() { AudioRecord_SetNoticeHandler(&NoticeRecorder::Handle, this); }

NoticeRecorder::~NoticeRecorder() { AudioRecord_SetNoticeHandler(nullptr, nullptr); }

std::vector<NoticeRecorder::Box> NoticeRecorder::Boxes() {
  std::lock_guard<std::mutex> hold(lock_);
  return boxes_;
}

void NoticeRecorder::Handle(int kind, const char* caption, const char* text, void* self) {
  if (kind != 0 && kind != 1) return;  // debug and standard-output lines
  auto* me = static_cast<NoticeRecorder*>(self);
  std::lock_guard<std::mutex> hold(me->lock_);
  // Null strings become empty ones, as std::string does not accept a null pointer.
  me->boxes_.push_back({kind, caption ? caption : "", text ? text : ""});
}

}  // namespace talkline_test
