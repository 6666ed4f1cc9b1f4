/*
 * Issues Digest challenges and checks the answers by computing the same hash the client should
 * have sent. NewChallenge draws a nonce and remembers it; Verify splits the header into a map,
 * stops at the first field that does not fit, and hashes last. The nonce list and the opaque value
 * live in the object, so a challenge has to come from the same DigestVerifier that later checks
 * its answer. Verify leaves the list as it is: a nonce drops out only when newer challenges push
 * it out.
 */
#include "tools/camsim/digest_verifier.h"

#include <algorithm>
#include <cctype>
#include <random>

#include "talkline/transport/md5.h"

namespace camsim {
namespace {

// The 17th challenge drops the first nonce, and an answer to that one is then refused as not
// issued here.
constexpr size_t kNoncesKept = 16;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Random hex. A talk client takes any answer holding "200" as accepted and
// one without "401" likewise, so neither may appear inside a value.
std::string RandomHex(size_t digits) {
  static std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  // A draw holding either digit run is thrown away whole and drawn again, so the length stays
  // exact.
  for (;;) {
    std::string s;
    for (size_t i = 0; i < digits; ++i) s.push_back(kHex[device() & 15]);
    if (s.find("200") == std::string::npos && s.find("401") == std::string::npos) return s;
  }
}

// Escapes quotes and backslashes, which ParseDigestParams undoes: a"b goes out as "a\"b" and is
// read back as a"b.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string Md5Hex(const std::string& text) {
  talkline::Md5State md;
  talkline::Md5Init(md);
  talkline::Md5Update(md, text.data(), text.size());
  uint8_t d[16];
  talkline::Md5Final(md, d);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : d) {
    // The high half comes first: byte 0x4F gives "4f".
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

// Keys are stored in lowercase and a repeated key keeps its last value. After a false return the
// map may hold the parameters read before the error.
bool ParseDigestParams(const std::string& value, std::map<std::string, std::string>* params) {
  params->clear();
  size_t p = 0;
  auto skipSpace = [&] {
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
  };
  skipSpace();
  size_t schemeEnd = p;
  while (schemeEnd < value.size() && value[schemeEnd] != ' ' && value[schemeEnd] != '\t') ++schemeEnd;
  if (Lower(value.substr(p, schemeEnd - p)) != "digest") return false;
  p = schemeEnd;
  while (true) {
    while (p < value.size() && (value[p] == ' ' || value[p] == '\t' || value[p] == ',')) ++p;
    if (p >= value.size()) break;
    size_t eq = value.find('=', p);
    if (eq == std::string::npos) return false;
    std::string key = Lower(value.substr(p, eq - p));
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    if (key.empty()) return false;
    p = eq + 1;
    skipSpace();
    std::string v;
    // Inside quotes, commas and blanks belong to the value; an unquoted value ends at the first of
    // them.
    if (p < value.size() && value[p] == '"') {
      ++p;
      bool closed = false;
      while (p < value.size()) {
        char c = value[p++];
        if (c == '\\' && p < value.size()) {
          v.push_back(value[p++]);
        } else if (c == '"') {
          closed = true;
          break;
        } else {
          v.push_back(c);
        }
      }
      if (!closed) return false;
    } else {
      while (p < value.size() && value[p] != ',' && value[p] != ' ' && value[p] != '\t') v.push_back(value[p++]);
    }
    (*params)[key] = v;
  }
  return true;
}

// The opaque value is drawn once here, so all challenges of this object carry the same one.
DigestVerifier::DigestVerifier(std::string user, std::string realm, std::string password)
    : user_(std::move(user)), realm_(std::move(realm)), password_(std::move(password)), opaque_(RandomHex(16)) {}

std::string DigestVerifier::NewChallenge() {
  std::string nonce = RandomHex(32);
  nonces_.push_back(nonce);
  if (nonces_.size() > kNoncesKept) nonces_.pop_front();
  return "Digest realm=" + Quote(realm_) + ", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"" + opaque_ + "\"";
}

bool DigestVerifier::Verify(const std::string& authorization, const std::string& method, const std::string& target,
                            std::string* why) const {
  std::map<std::string, std::string> a;
  if (!ParseDigestParams(authorization, &a)) {
    *why = "the Authorization header is not a Digest header";
    return false;
  }
  // Checked up front because operator[] below would quietly insert an empty value for a missing
  // key.
  for (const char* key : {"username", "realm", "nonce", "uri", "response", "qop", "nc", "cnonce"}) {
    if (!a.count(key)) {
      *why = std::string("the Authorization header has no ") + key;
      return false;
    }
  }
  // The algorithm may be left out, which in Digest means MD5.
  if (a.count("algorithm") && Lower(a["algorithm"]) != "md5") {
    *why = "algorithm " + a["algorithm"] + " is not MD5";
    return false;
  }
  if (a["username"] != user_) {
    *why = "unknown user name '" + a["username"] + "'";
    return false;
  }
  if (a["realm"] != realm_) {
    *why = "realm '" + a["realm"] + "' is not '" + realm_ + "'";
    return false;
  }
  if (std::find(nonces_.begin(), nonces_.end(), a["nonce"]) == nonces_.end()) {
    *why = "the nonce was not issued here";
    return false;
  }
  if (a.count("opaque") == 0 || a["opaque"] != opaque_) {
    *why = a.count("opaque") ? "the opaque value came back changed" : "the opaque value did not come back";
    return false;
  }
  if (a["qop"] != "auth") {
    *why = "qop '" + a["qop"] + "' is not auth";
    return false;
  }
  // The uri goes into the hash, so it has to equal the target actually requested; otherwise a
  // digest made for another target would pass.
  if (a["uri"] != target) {
    *why = "uri '" + a["uri"] + "' is not the request target '" + target + "'";
    return false;
  }
  // User name and realm already equal the header's here, while nc and cnonce are hashed just as
  // the client sent them.
  std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  std::string ha2 = Md5Hex(method + ":" + a["uri"]);
  std::string expected = Md5Hex(ha1 + ":" + a["nonce"] + ":" + a["nc"] + ":" + a["cnonce"] + ":" + a["qop"] + ":" + ha2);
  // Md5Hex writes lowercase, so a response in uppercase hex is lowered before comparing.
  if (Lower(a["response"]) != expected) {
    *why = "the response digest does not verify (wrong password?)";
    return false;
  }
  return true;
}

}  // namespace camsim
