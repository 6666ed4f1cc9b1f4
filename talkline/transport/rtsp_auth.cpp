/*
 * Turns the camera's WWW-Authenticate values into one chosen challenge and builds the
 * Authorization value of each request from it. OnChallenge parses a 401 through
 * ParseRtspChallenges and, when it returns Retry, stores the result in challenge_, which
 * Authorization then reads. A stored challenge also restarts nonceCount_, so the count belongs to
 * the nonce in use. Until a challenge has been stored, Authorization returns an empty string.
 */
#include "talkline/transport/rtsp_auth.h"

#include <cstdio>

#include "talkline/transport/base64.h"
#include "talkline/transport/digest.h"
#include "talkline/transport/rtsp_message.h"

namespace talkline {
namespace {

// Counted over the life of the authenticator: an accepted renewal raises staleRenewals_ and
// nothing here sets it back.
constexpr int kStaleRenewalsMax = 3;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The excluded characters are those ReadChallenges must stop on: '=' ends a parameter name, ','
// ends an item, '"' opens a value.
bool IsTokenChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7f && c != ',' && c != '=' && c != '"' && c != ';';
}

// One challenge as read: its scheme and parameters.
struct RawChallenge {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> params;
  const std::string* Param(const char* name) const {
    for (const auto& p : params) {
      if (SameNameNoCase(p.first, name)) return &p.second;
    }
    return nullptr;
  }
};

// challenge = scheme 1*SP [ param *( "," param ) ], challenges separated by
// commas; a param is token "=" ( token / quoted-string ). A token not
// followed by "=" starts the next challenge.
void ReadChallenges(const std::string& v, std::vector<RawChallenge>* out) {
  // For Digest realm="a", nonce="b", Basic realm="c" this yields two challenges: Digest with two
  // parameters and Basic with one. The comma alone does not tell a parameter from a new scheme;
  // the '=' after the token does.
  size_t p = 0;
  while (p < v.size()) {
    while (p < v.size() && (IsSpace(v[p]) || v[p] == ',')) ++p;
    size_t start = p;
    while (p < v.size() && IsTokenChar(v[p])) ++p;
    // Nothing was read, so the byte cannot start a token (a lone '=' for instance). Without the
    // step the loop would stay on it for good.
    if (p == start) {
      ++p;  // a stray byte: step over it
      continue;
    }
    std::string token = v.substr(start, p - start);
    // q looks past the spaces while p stays right behind the token, so when no '=' follows,
    // reading resumes there.
    size_t q = p;
    while (q < v.size() && IsSpace(v[q])) ++q;
    // A parameter needs a challenge to belong to, hence the test for an empty list. The list runs
    // on over several header values, so a value that opens with a parameter adds it to the last
    // challenge of the value before.
    if (q < v.size() && v[q] == '=' && !out->empty()) {
      p = q + 1;
      while (p < v.size() && IsSpace(v[p])) ++p;
      std::string value;
      if (p < v.size() && v[p] == '"') {
        ++p;
        while (p < v.size() && v[p] != '"') {
          // The backslash is dropped and the next byte taken as it is, so \" does not end the
          // string. A backslash that is the last byte of the input is kept.
          if (v[p] == '\\' && p + 1 < v.size()) ++p;
          value += v[p++];
        }
        // When the closing quote is absent, the value is all that was left and p is already at the
        // end.
        if (p < v.size()) ++p;  // the closing quote
      } else {
        size_t s = p;
        while (p < v.size() && v[p] != ',' && !IsSpace(v[p])) ++p;
        value = v.substr(s, p - s);
      }
      out->back().params.emplace_back(std::move(token), std::move(value));
    } else {
      RawChallenge c;
      c.scheme = std::move(token);
      out->push_back(std::move(c));
    }
  }
}

// Compares whole items without their surrounding blanks, so "auth-int" does not pass for "auth",
// while "auth-int, auth" does hold it. The loop bound includes list.size(), so an empty list is
// still looked at as one empty item.
bool ListHas(const std::string& list, const char* item) {
  size_t p = 0;
  while (p <= list.size()) {
    size_t comma = list.find(',', p);
    if (comma == std::string::npos) comma = list.size();
    size_t a = p, b = comma;
    while (a < b && IsSpace(list[a])) ++a;
    while (b > a && IsSpace(list[b - 1])) --b;
    if (SameNameNoCase(list.substr(a, b - a), item)) return true;
    p = comma + 1;
  }
  return false;
}

// Escapes what would end or alter a quoted-string: a"b becomes "a\"b", outer quotes included.
std::string Quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

// Eight digits and the terminating zero fill the nine bytes: 1 gives "00000001", the fixed width
// that nc needs.
std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

RtspChallenge ParseRtspChallenges(const std::vector<std::string>& values, std::string* seen) {
  std::vector<RawChallenge> all;
  for (const std::string& v : values) ReadChallenges(v, &all);
  seen->clear();
  RtspChallenge basic, digest;
  for (const RawChallenge& c : all) {
    // Each scheme is noted before it is judged, so `seen` also names those passed over below.
    if (!seen->empty()) *seen += ", ";
    *seen += c.scheme;
    // Only a usable Digest fills `digest`, so one skipped for its algorithm does not block a later
    // one: SHA-256 followed by MD5 ends with the MD5 challenge.
    if (SameNameNoCase(c.scheme, "Digest") && digest.scheme == RtspChallenge::Scheme::None) {
      const std::string* algorithm = c.Param("algorithm");
      if (algorithm && !SameNameNoCase(*algorithm, "MD5")) continue;
      const std::string* qop = c.Param("qop");
      if (qop && !ListHas(*qop, "auth")) continue;  // auth-int only: not answered
      const std::string* nonce = c.Param("nonce");
      // The nonce is part of the hashed text, so without it no response can be computed.
      if (!nonce) continue;
      RtspChallenge d;
      d.scheme = RtspChallenge::Scheme::Digest;
      d.nonce = *nonce;
      if (const std::string* realm = c.Param("realm")) d.realm = *realm;
      if (const std::string* opaque = c.Param("opaque")) {
        // Tells an empty opaque from an absent one: Authorization echoes the first and leaves out
        // the second.
        d.hasOpaque = true;
        d.opaque = *opaque;
      }
      if (algorithm) d.algorithm = *algorithm;
      // A qop without "auth" was passed over above, so its mere presence now means "auth" is
      // offered.
      d.qopAuth = qop != nullptr;
      const std::string* stale = c.Param("stale");
      d.stale = stale && SameNameNoCase(*stale, "true");
      digest = d;
    } else if (SameNameNoCase(c.scheme, "Basic") && basic.scheme == RtspChallenge::Scheme::None) {
      basic.scheme = RtspChallenge::Scheme::Basic;
      if (const std::string* realm = c.Param("realm")) basic.realm = *realm;
    }
  }
  return digest.scheme != RtspChallenge::Scheme::None ? digest : basic;
}

// The method and URI are hashed into HA2, so the result fits only a request with exactly these
// two.
std::string DigestResponseWithoutQop(const std::string& userName, const std::string& realm,
                                     const std::string& password, const std::string& method,
                                     const std::string& uri, const std::string& nonce) {
  std::string ha1 = Md5HexDigest((userName + ":" + realm + ":" + password).c_str());
  std::string ha2 = Md5HexDigest((method + ":" + uri).c_str());
  return Md5HexDigest((ha1 + ":" + nonce + ":" + ha2).c_str());
}

RtspAuthenticator::RtspAuthenticator(std::string userName, std::string password, Random32 random)
    : user_(std::move(userName)), password_(std::move(password)), random_(std::move(random)) {}

// The order of the checks decides what is reported: an unusable scheme comes before a missing
// user, and both before a refusal. Only Retry changes challenge_ and nonceCount_; seen_ is
// replaced on every call.
RtspAuthenticator::Step RtspAuthenticator::OnChallenge(const std::vector<std::string>& wwwAuthenticate) {
  RtspChallenge next = ParseRtspChallenges(wwwAuthenticate, &seen_);
  if (next.scheme == RtspChallenge::Scheme::None) return Step::Unsupported;
  if (user_.empty()) return Step::NoCredentials;
  if (HasLineBreak(user_)) return Step::BadUserName;
  // Basic joins name and password with a colon and the reader splits at the first one: user "a:b"
  // with password "c" would arrive as user "a" with password "b:c".
  if (next.scheme == RtspChallenge::Scheme::Basic && user_.find(':') != std::string::npos) return Step::BadUserName;
  if (Active()) {
    // Credentials went with the request: only a stale nonce is worth a retry.
    bool renew = next.scheme == RtspChallenge::Scheme::Digest && next.stale && staleRenewals_ < kStaleRenewalsMax;
    // Basic has no nonce to go stale, so a second 401 that leads to Basic ends here.
    if (!renew) return Step::Refused;
    ++staleRenewals_;
  }
  challenge_ = next;
  // Authorization raises the count before use, so the first request under the new nonce carries
  // nc=00000001.
  nonceCount_ = 0;
  return Step::Retry;
}

// Call it once for each request sent: in the qop form every call uses up one nonce count, and a
// request sent again needs a new value.
std::string RtspAuthenticator::Authorization(const std::string& method, const std::string& uri) {
  const RtspChallenge& c = challenge_;
  if (c.scheme == RtspChallenge::Scheme::Basic) return "Basic " + Base64Encode(user_ + ":" + password_);
  if (c.scheme != RtspChallenge::Scheme::Digest) return "";
  std::string quotedUser;
  QuoteUserName(user_, &quotedUser);  // OnChallenge has refused a user name with a line break
  std::string a = "Digest username=\"" + quotedUser + "\", realm=" + Quoted(c.realm) + ", nonce=" + Quoted(c.nonce) +
                  ", uri=" + Quoted(uri);
  if (c.qopAuth) {
    // The same nc and cnonce texts go into the hash and into the header; the other side recomputes
    // the hash from the header.
    const std::string nc = Hex8(++nonceCount_);
    const std::string cnonce = Hex8(random_ ? random_() : 0);  // as the HTTP talk writes its own
    // The hash takes the raw values; the backslash escapes belong only to the header text.
    DigestInput in;
    in.userName = user_;
    in.realm = c.realm;
    in.password = password_;
    in.method = method;
    in.uri = uri;
    in.nonce = c.nonce;
    in.nonceCount = nc;
    in.clientNonce = cnonce;
    in.qop = "auth";
    a += ", response=\"" + DigestResponse(in) + "\"";
    if (!c.algorithm.empty()) a += ", algorithm=" + c.algorithm;
    if (c.hasOpaque) a += ", opaque=" + Quoted(c.opaque);
    a += ", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\"";
  } else {
    a += ", response=\"" + DigestResponseWithoutQop(user_, c.realm, password_, method, uri, c.nonce) + "\"";
    if (!c.algorithm.empty()) a += ", algorithm=" + c.algorithm;
    if (c.hasOpaque) a += ", opaque=" + Quoted(c.opaque);
  }
  return a;
}

}  // namespace talkline
