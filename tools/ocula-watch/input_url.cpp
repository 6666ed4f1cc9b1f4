/*
 * Splits an input's text into scheme, host, port and path, and masks the password in text meant
 * for display. Both public functions use SchemeEnd to tell a URL from a path, and both end the
 * authority at the first slash, question mark or hash.
 */
#include "tools/ocula-watch/input_url.h"

#include <cctype>

namespace ocula_watch {

namespace {

// "scheme://" at the start, with RFC 3986's scheme characters; npos otherwise.
size_t SchemeEnd(const std::string& s) {
  size_t colon = s.find("://");
  if (colon == std::string::npos || colon == 0) return std::string::npos;
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return std::string::npos;
  for (size_t i = 1; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string::npos;
  }
  return colon;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

InputUrl ParseInputUrl(const std::string& input) {
  InputUrl u;
  size_t end = SchemeEnd(input);
  if (end == std::string::npos) {
    // Only the prefix is cut: "file:/a.mp4" gives "/a.mp4", and a plain path passes unchanged.
    u.path = input.rfind("file:", 0) == 0 ? input.substr(5) : input;
    return u;
  }
  u.scheme = Lower(input.substr(0, end));
  size_t authorityStart = end + 3;
  if (u.scheme == "file") {
    u.path = input.substr(authorityStart);
    return u;
  }
  u.network = true;
  size_t authorityEnd = input.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = input.size();
  std::string authority = input.substr(authorityStart, authorityEnd - authorityStart);
  u.path = input.substr(authorityEnd);
  // The last @ ends the user part, so "user:p@ss@cam" still gives the host "cam".
  size_t at = authority.rfind('@');
  std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
  // An IPv6 host holds colons itself, so the brackets decide where it ends: "[::1]:554" gives host
  // "::1" and port "554".
  if (!hostPort.empty() && hostPort[0] == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string::npos) {
      u.host = hostPort.substr(1);
    } else {
      u.host = hostPort.substr(1, close - 1);
      if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') u.port = hostPort.substr(close + 2);
    }
  } else {
    size_t colon = hostPort.rfind(':');
    u.host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    if (colon != std::string::npos) u.port = hostPort.substr(colon + 1);
  }
  return u;
}

std::string RedactedInput(const std::string& input) {
  size_t end = SchemeEnd(input);
  if (end == std::string::npos) return input;
  size_t authorityStart = end + 3;
  size_t authorityEnd = input.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = input.size();
  // The backward search starts at the authority's last character, so an @ in the path or query is
  // not taken for the end of the password.
  size_t at = input.rfind('@', authorityEnd - 1);
  if (at == std::string::npos || at < authorityStart) return input;
  // The first colon starts the password, so one that holds colons is masked whole: "user:a:b@cam"
  // becomes "user:***@cam". In "user@cam:554" the colon follows the @ and belongs to the port.
  size_t colon = input.find(':', authorityStart);
  if (colon == std::string::npos || colon > at) return input;  // a user name alone
  return input.substr(0, colon + 1) + "***" + input.substr(at);
}

}  // namespace ocula_watch
