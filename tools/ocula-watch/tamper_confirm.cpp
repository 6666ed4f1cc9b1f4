#include "tools/ocula-watch/tamper_confirm.h"

namespace ocula_watch {

TamperChange TamperConfirm::Feed(bool tampered, const std::string& reason) {
  TamperChange c;
  std::string verdict = tampered ? (reason.empty() ? "tampered" : reason) : "";
  if (verdict == reason_) {
    inARow_ = 0;
    return c;
  }
  // Analyses in a row that differ from the state. While clear, tampered ones
  // of any reason make one run (the last one's reason counts); while
  // tampered, clear ones count toward the end and those of one other reason
  // toward a change of reason.
  bool continues = inARow_ > 0 && (verdict == candidate_ || !active());
  inARow_ = continues ? inARow_ + 1 : 1;
  candidate_ = verdict;
  if (inARow_ < needed_) return c;
  inARow_ = 0;
  c.ended = active();
  c.endedReason = reason_;
  c.started = tampered;
  reason_ = verdict;
  return c;
}

}  // namespace ocula_watch
