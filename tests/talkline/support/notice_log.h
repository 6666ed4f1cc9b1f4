// Collects every notice of talkline (through the notice handler export) for
// the duration of one object's life.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace talkline_test {

struct LoggedNotice {
  int kind;
  std::string caption;
  std::string text;
};

class NoticeLog {
 public:
  NoticeLog();
  ~NoticeLog();
  std::vector<LoggedNotice> All();
  // Notices of one kind, texts only.
  std::vector<std::string> Texts(int kind);
  // True when any caption or text contains needle.
  bool Mentions(const std::string& needle);

 private:
  static void Handler(int kind, const char* caption, const char* text, void* context);
  std::mutex lock_;
  std::vector<LoggedNotice> notices_;
};

}  // namespace talkline_test
