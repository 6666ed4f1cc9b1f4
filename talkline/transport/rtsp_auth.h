// Authentication of the RTSP requests: the camera's WWW-Authenticate
// challenges, and the Authorization line of every request after the first
// challenge. Digest with MD5 in the qop form (RFC 2617/7616, the nonce count
// rising per request) when the camera offers qop, in the RFC 2069 form (no
// qop, cnonce or nc) when it does not; Basic when that is all it offers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talkline {

struct RtspChallenge {
  enum class Scheme { None, Basic, Digest };
  Scheme scheme = Scheme::None;
  std::string realm;
  std::string nonce;
  bool hasOpaque = false;
  std::string opaque;
  std::string algorithm;  // as the camera wrote it, echoed; "" when absent
  bool qopAuth = false;   // qop offered, with "auth" among its values
  bool stale = false;
};

// Reads every WWW-Authenticate value of an answer (each may hold several
// challenges) and keeps the best one this library answers: Digest with MD5
// (no algorithm, or "MD5"), else Basic. `seen` receives the schemes named,
// for a notice when none is usable.
RtspChallenge ParseRtspChallenges(const std::vector<std::string>& values, std::string* seen);

class RtspAuthenticator {
 public:
  using Random32 = std::function<uint32_t()>;
  RtspAuthenticator(std::string userName, std::string password, Random32 random);

  enum class Step {
    Retry,          // the request goes again with the new Authorization
    Refused,        // the credentials were sent and refused
    NoCredentials,  // a login is asked for and no user was given
    Unsupported,    // no challenge this library answers
    BadUserName,    // the user name cannot be sent (CR or LF; ':' for Basic)
  };
  // Takes the challenges of a 401 answer. A stale=true challenge after an
  // authorised request is a new nonce, not a refusal (a few times at most).
  Step OnChallenge(const std::vector<std::string>& wwwAuthenticate);

  // The Authorization value for a request, or "" before any challenge.
  // Digest in the qop form counts the request (nc).
  std::string Authorization(const std::string& method, const std::string& uri);

  bool Active() const { return challenge_.scheme != RtspChallenge::Scheme::None; }
  const RtspChallenge& challenge() const { return challenge_; }
  const std::string& seenSchemes() const { return seen_; }

 private:
  std::string user_;
  std::string password_;
  Random32 random_;
  RtspChallenge challenge_;
  std::string seen_;
  uint32_t nonceCount_ = 0;
  int staleRenewals_ = 0;
};

// The Digest response of the RFC 2069 form: MD5(HA1:nonce:HA2).
std::string DigestResponseWithoutQop(const std::string& userName, const std::string& realm,
                                     const std::string& password, const std::string& method,
                                     const std::string& uri, const std::string& nonce);

}  // namespace talkline
