// Installs a notice handler for its lifetime and keeps every message box
// raised meanwhile (from any thread), as a user would see them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace talkline_test {

class NoticeRecorder {
 public:
  struct Box {
    int kind;  // 0 error icon, 1 no icon
    std::string caption;
    std::string text;
  };
  NoticeRecorder();
  ~NoticeRecorder();
  NoticeRecorder(const NoticeRecorder&) = delete;
  NoticeRecorder& operator=(const NoticeRecorder&) = delete;

  std::vector<Box> Boxes();

 private:
  static void Handle(int kind, const char* caption, const char* text, void* self);
  std::mutex lock_;
  std::vector<Box> boxes_;
};

}  // namespace talkline_test
