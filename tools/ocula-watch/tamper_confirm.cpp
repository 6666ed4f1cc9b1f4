#include "tools/ocula-watch/tamper_confirm.h"

namespace ocula_watch {

TamperConfirm::Change TamperConfirm::Feed(bool tampered, const std::string& reason) {
  if (tampered == active_) {
    agreeing_ = 0;
    return Change::None;
  }
  if (++agreeing_ < needed_) return Change::None;
  agreeing_ = 0;
  active_ = tampered;
  if (tampered) {
    reason_ = reason;
    return Change::Started;
  }
  return Change::Ended;
}

}  // namespace ocula_watch
