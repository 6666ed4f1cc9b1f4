// What camsim received, printed as one line on standard output at exit.
#pragma once

#include <cstdint>
#include <string>

namespace camsim {

// Authentication outcome over all connections.
enum class AuthResult {
  NotAsked,  // no --user: every talk is accepted as it comes
  Missing,   // demanded, but no request carried credentials
  Failed,    // credentials came and none verified
  Ok,        // a Digest response verified
};

struct Summary {
  int connections = 0;
  AuthResult auth = AuthResult::NotAsked;
  uint64_t bodyBytes = 0;
  double seconds = 0;  // time spent receiving talk bodies
  // Extra "key=value" fields other receivers add (kept in order).
  std::string extra;
};

const char* AuthResultName(AuthResult r);

// "camsim: connections=2 auth=ok body_bytes=8000 seconds=1.00 bytes_per_second=8000"
std::string FormatSummary(const Summary& s);

}  // namespace camsim
