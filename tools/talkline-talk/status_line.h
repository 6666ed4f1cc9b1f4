// The talk's live status on standard error: on a terminal one line redrawn
// in place that fits the terminal's width (the time, the capture and sender
// states and the level meter stay; the counters go first); otherwise plain
// lines, one a second and one at every change of the capture or sender state.
#pragma once

#include <mutex>
#include <string>

#include "talkline.h"
#include "tools/talkline-talk/talk_units.h"

namespace talkline_talk {

const char* CaptureStateName(int state);
const char* SenderStateName(int state);

// A level meter of the peak sample: "[######----] -12 dBFS".
std::string LevelMeter(int peak);

// The status text in at most `columns` characters (0: no limit).
std::string StatusText(double seconds, const talkline_talk_status& s, const TalkUnits& units, int columns);

class StatusLine {
 public:
  // quiet: no status at all.
  StatusLine(const TalkUnits& units, bool terminal, bool quiet) : units_(units), terminal_(terminal), quiet_(quiet) {}

  void Update(double seconds, const talkline_talk_status& s);
  // Removes the live line (before other output, and at the end).
  void Clear();
  static void ClearThunk(void* self) { static_cast<StatusLine*>(self)->Clear(); }

 private:
  TalkUnits units_;
  bool terminal_;
  bool quiet_;
  bool shown_ = false;
  int lastCapture_ = -1;
  int lastSender_ = -1;
  double lastPlain_ = -10;
  std::mutex lock_;
};

// The width of the terminal on standard error (COLUMNS, else 80, when it says none).
int TerminalColumns();

}  // namespace talkline_talk
