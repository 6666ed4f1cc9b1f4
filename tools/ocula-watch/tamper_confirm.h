// Tamper confirmation: a camera is reported tampered only after N analyses in
// a row judged it so, and clear again only after N clear ones in a row
// (N = --tamper-confirm, 1 reports every change at once).
#pragma once

#include <string>

namespace ocula_watch {

class TamperConfirm {
 public:
  enum class Change { None, Started, Ended };

  explicit TamperConfirm(int analysesInARow) : needed_(analysesInARow < 1 ? 1 : analysesInARow) {}

  // One analysis: tampered or not, with its reason ("dark", "blurred").
  // Started: the camera is now tampered (reason() is the confirming
  // analysis's); Ended: it is clear again (reason() still names the tamper).
  Change Feed(bool tampered, const std::string& reason);

  bool active() const { return active_; }
  const std::string& reason() const { return reason_; }

 private:
  int needed_;
  int agreeing_ = 0;  // analyses in a row that disagree with the reported state
  bool active_ = false;
  std::string reason_;
};

}  // namespace ocula_watch
