/*
 * Turns each library notice into stderr output and, for some kinds, into stored text that can be
 * read back later. OnNotice does the sorting: both box kinds are stored and printed, while the
 * other kinds print only in verbose mode. One mutex covers the stored text and the printing, so
 * notices from several threads do not interleave.
 */
#include "tools/talkline-talk/notice_log.h"

#include <cstdio>

#include "talkline.h"
#include "tools/talkline-talk/linux_hint.h"

namespace talkline_talk {

namespace {
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}
}  // namespace

// The library gets a raw pointer to this object, so the object must outlive the registration.
void NoticeLog::Install() { AudioRecord_SetNoticeHandler(&NoticeLog::OnNotice, this); }

void NoticeLog::Uninstall() { AudioRecord_SetNoticeHandler(nullptr, nullptr); }

std::vector<std::string> NoticeLog::Boxes() {
  std::lock_guard<std::mutex> hold(lock_);
  return boxes_;
}

std::string NoticeLog::LastRtspLine() {
  std::lock_guard<std::mutex> hold(lock_);
  return rtspLine_;
}

// The notice, and under it what a Linux user can do about it.
void NoticeLog::Print(const std::string& line, const std::string& text) {
  if (beforePrint_) beforePrint_(beforeContext_);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::string hint = LinuxHint(text, alsaDevices_);
  if (!hint.empty()) std::fprintf(stderr, "talkline-talk: hint: %s\n", hint.c_str());
  std::fflush(stderr);
}

void NoticeLog::OnNotice(int kind, const char* caption, const char* text, void* self) {
  auto* log = static_cast<NoticeLog*>(self);
  std::string body = Trimmed(text);
  // Held through Print, so the before-print callback must not call Boxes or LastRtspLine: the
  // mutex is not recursive.
  std::lock_guard<std::mutex> hold(log->lock_);
  switch (kind) {
    case TALKLINE_NOTICE_ERROR_BOX:
    case TALKLINE_NOTICE_BOX: {
      std::string cap = Trimmed(caption);
      std::string line = cap.empty() ? body : cap + ": " + body;
      log->boxes_.push_back(line);
      log->Print("talkline: " + line, line);
      break;
    }
    case TALKLINE_NOTICE_STDOUT:
      if (log->verbose_) log->Print("talkline (stdout): " + body, body);
      break;
    default:
      // Kept even when not verbose; each later match replaces the one before.
      if (body.compare(0, 9, "RTSP talk") == 0) log->rtspLine_ = body;
      if (log->verbose_) log->Print("talkline (debug): " + body, body);
      break;
  }
}

}  // namespace talkline_talk
