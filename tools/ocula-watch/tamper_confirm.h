// Tamper confirmation: a camera is reported tampered only after N analyses in
// a row judged it so, clear again only after N clear ones in a row, and
// tampered for another reason (dark after blurred) after N analyses in a row
// with that reason (N = --tamper-confirm; 1 reports every change at once).
#pragma once

#include <string>

namespace ocula_watch {

struct TamperChange {
  bool ended = false;       // the tamper of endedReason is over
  std::string endedReason;
  bool started = false;     // a tamper of reason() begins (after the end, when both)
};

class TamperConfirm {
 public:
  explicit TamperConfirm(int analysesInARow) : needed_(analysesInARow < 1 ? 1 : analysesInARow) {}

  // One analysis: tampered or not, with its reason ("dark", "blurred").
  TamperChange Feed(bool tampered, const std::string& reason);

  bool active() const { return !reason_.empty(); }
  const std::string& reason() const { return reason_; }  // "" while clear

 private:
  int needed_;
  std::string reason_;     // the reported state
  std::string candidate_;  // the verdict the analyses in a row agree on
  int inARow_ = 0;
};

}  // namespace ocula_watch
