// The talk's live status on standard error: one line redrawn in place on a
// terminal; otherwise plain lines, one a second and one at every change of
// the capture or sender state.
#pragma once

#include <mutex>
#include <string>

#include "talkline.h"

namespace talkline_talk {

const char* CaptureStateName(int state);
const char* SenderStateName(int state);

// A level meter of the peak sample: "[######----] -12 dBFS".
std::string LevelMeter(int peak);

class StatusLine {
 public:
  StatusLine(bool udp, bool terminal, bool quiet = false) : udp_(udp), terminal_(terminal), quiet_(quiet) {}

  void Update(double seconds, const talkline_talk_status& s);
  // Removes the live line (before other output, and at the end).
  void Clear();
  static void ClearThunk(void* self) { static_cast<StatusLine*>(self)->Clear(); }

 private:
  std::string Text(double seconds, const talkline_talk_status& s) const;

  bool udp_;
  bool terminal_;
  bool quiet_;  // --quiet: no status at all
  bool shown_ = false;
  int lastCapture_ = -1;
  int lastSender_ = -1;
  double lastPlain_ = -10;
  std::mutex lock_;
};

}  // namespace talkline_talk
