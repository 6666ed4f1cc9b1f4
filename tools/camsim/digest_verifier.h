// The camera's side of HTTP Digest (MD5, qop auth): fresh challenges, and
// the check of an Authorization header as RFC 2617 defines it.
#pragma once

#include <deque>
#include <map>
#include <string>

namespace camsim {

// The parameters of an Authorization (or WWW-Authenticate) header value
// after its scheme, quoted strings unescaped. False when the scheme is not
// Digest or the text does not parse.
bool ParseDigestParams(const std::string& value, std::map<std::string, std::string>* params);

class DigestVerifier {
 public:
  DigestVerifier(std::string user, std::string realm, std::string password);

  // The value of a WWW-Authenticate header with a new nonce.
  std::string NewChallenge();

  // Checks the Authorization header value of a request with this method and
  // request target. False with the reason in *why (never the password).
  bool Verify(const std::string& authorization, const std::string& method, const std::string& target,
              std::string* why) const;

 private:
  std::string user_, realm_, password_;
  std::string opaque_;
  std::deque<std::string> nonces_;  // the latest challenges' nonces
};

// Lowercase hex MD5 of text.
std::string Md5Hex(const std::string& text);

}  // namespace camsim
