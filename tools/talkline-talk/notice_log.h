// Receives the library's notices (message boxes, debug and standard-output
// lines) on whatever thread raises them, shows them, and keeps the message
// boxes so the tool can say why a talk failed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace talkline_talk {

class NoticeLog {
 public:
  // alsaDevices: the ALSA capture devices listed, for the Linux hints.
  NoticeLog(bool verbose, int alsaDevices) : verbose_(verbose), alsaDevices_(alsaDevices) {}

  // Registers with the library / restores the library's default.
  void Install();
  void Uninstall();

  // The message boxes raised so far ("caption: text").
  std::vector<std::string> Boxes();

  // The library's last line about an RTSP talk's end ("... it offered
  // G722/8000"), "" when none came.
  std::string LastRtspLine();

  // A callback run before a notice is printed (clears the live status line).
  void SetBeforePrint(void (*fn)(void*), void* context) {
    beforePrint_ = fn;
    beforeContext_ = context;
  }

 private:
  static void OnNotice(int kind, const char* caption, const char* text, void* self);
  void Print(const std::string& line, const std::string& text);

  bool verbose_;
  int alsaDevices_;
  std::mutex lock_;
  std::vector<std::string> boxes_;
  std::string rtspLine_;
  void (*beforePrint_)(void*) = nullptr;
  void* beforeContext_ = nullptr;
};

}  // namespace talkline_talk
