// What ocula-watch reads from an input's text: a local file (a path, "file:"
// or "-" for standard input) or a network stream URL (scheme://[user[:password]@]host[:port]/...).
#pragma once

#include <string>

namespace ocula_watch {

struct InputUrl {
  bool network = false;  // scheme://host...; not "file:"
  std::string scheme;    // lower case; "" for a path
  std::string host;      // without brackets for IPv6
  std::string port;      // "" when not given
  std::string path;      // a file's path, or what follows the authority
};

InputUrl ParseInputUrl(const std::string& input);

// The input as it may be shown, logged or published: a URL's password is
// replaced by "***" (user names stay, to tell two accounts apart).
std::string RedactedInput(const std::string& input);

}  // namespace ocula_watch
