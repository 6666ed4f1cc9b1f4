/*
 * Formats a run's counters as one line, with the receiver's extra fields after the fixed ones.
 */
#include "tools/camsim/summary.h"

#include <cstdio>

namespace camsim {

const char* AuthResultName(AuthResult r) {
  switch (r) {
    case AuthResult::NotAsked:
      return "none";
    case AuthResult::Missing:
      return "missing";
    case AuthResult::Failed:
      return "failed";
    case AuthResult::Ok:
      return "ok";
  }
  // Placed after the switch, not in a default, so a compiler can still warn about an enumerator
  // without a case.
  return "?";
}

std::string FormatSummary(const Summary& s) {
  char line[256];
  // No time measured gives rate 0 instead of a division by zero.
  double rate = s.seconds > 0 ? static_cast<double>(s.bodyBytes) / s.seconds : 0.0;
  std::snprintf(line, sizeof line, "camsim: connections=%d auth=%s body_bytes=%llu seconds=%.2f bytes_per_second=%.0f",
                s.connections, AuthResultName(s.auth), static_cast<unsigned long long>(s.bodyBytes), s.seconds, rate);
  std::string out = line;
  if (!s.extra.empty()) out += " " + s.extra;
  return out;
}

}  // namespace camsim
