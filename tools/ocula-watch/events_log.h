// The events file: one JSON object per line, for every analysed tamper call
// and every motion frame with moving objects.
//   {"type":"tamper","t":2.000,"frame":50,"result":1,"tampered":true,"reason":"blurred",
//    "blurExtent":0.9500,"sceneRatio":null,"sceneChange":false,"meanGray":118}
//   {"type":"motion","t":2.040,"frame":51,"objects":2,"sizes":[850,1233]}
#pragma once

#include <cstdio>
#include <string>

#include "tools/ocula-watch/ocula_session.h"

namespace ocula_watch {

class EventsLog {
 public:
  EventsLog() = default;
  ~EventsLog();
  EventsLog(const EventsLog&) = delete;
  EventsLog& operator=(const EventsLog&) = delete;

  bool Open(const std::string& path, std::string* error);
  void Tamper(double seconds, long frame, const TamperOutcome& t);
  void Motion(double seconds, long frame, const MotionOutcome& m);
  bool Close(std::string* error);

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

// "dark" or "blurred" for a tampered outcome, "" otherwise.
const char* TamperReason(const TamperOutcome& t);

}  // namespace ocula_watch
