/*
 * Builds the POST request that answers a Digest challenge. BuildDigestRequestHeader reads the
 * credentials, computes the response hash through DigestResponse and hands it to
 * BuildAuthorizedRequestHeader for the text. The method, path, nonce count and client nonce must
 * be the same in the hash and in the header, or the server's own calculation will not match.
 */
#include "talkline/transport/digest.h"

#include <cstdio>
#include <cstring>

#include "talkline/platform/notice.h"
#include "talkline/platform/random_source.h"
#include "talkline/transport/md5.h"

namespace talkline {
namespace {

constexpr char kNonceCount[] = "00000001";

// Pads with zeros to eight digits, so 0x1a becomes "0000001a"; the ninth char holds the
// terminator.
std::string Hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", v);
  return text;
}

// Stops at the field's end when no zero byte is found, so a completely filled field is still read
// within bounds.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

std::string Md5HexDigest(const char* text) {
  static const char kHex[] = "0123456789abcdef";
  Md5State md;
  Md5Init(md);
  // A null text gives the digest of empty input.
  if (text) Md5Update(md, text, std::strlen(text));
  uint8_t digest[16];
  Md5Final(md, digest);
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  return hex;
}

std::string DigestResponse(const DigestInput& in) {
  std::string ha1 = Md5HexDigest((in.userName + ":" + in.realm + ":" + in.password).c_str());
  std::string ha2 = Md5HexDigest((in.method + ":" + in.uri).c_str());
  return Md5HexDigest(
      (ha1 + ":" + in.nonce + ":" + in.nonceCount + ":" + in.clientNonce + ":" + in.qop + ":" + ha2).c_str());
}

// Puts the first byte lowest, so 01 02 03 04 gives 0x04030201. On failure value is left untouched.
bool RandomClientNonce(uint32_t* value) {
  uint8_t bytes[4];
  if (!FillRandomBytes(bytes, sizeof bytes)) return false;
  *value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return true;
}

// Turns a"b into a\"b. On false, quoted holds the part before the line break and must not be used.
bool QuoteUserName(const std::string& userName, std::string* quoted) {
  quoted->clear();
  for (char c : userName) {
    if (c == '\r' || c == '\n') return false;
    if (c == '"' || c == '\\') quoted->push_back('\\');
    quoted->push_back(c);
  }
  return true;
}

std::string BuildAuthorizedRequestHeader(const char* host, const std::string& quotedUser,
                                         const DigestChallenge& challenge, uint32_t clientNonce,
                                         const std::string& response) {
  std::string h;
  h += "POST ";
  h += kTalkPath;
  h += " HTTP/1.1\r\nContent-Type: application/audio-g711u\r\nCache-Control: no-cache\r\n"
       "User-Agent: local agent\r\nAuthorization: Digest username=\"";
  h += quotedUser;
  h += "\",realm=\"" + challenge.realm;
  h += "\",nonce=\"" + challenge.nonce;
  h += "\",uri=\"";
  h += kTalkPath;
  h += "\",qop=\"" + challenge.qop;
  h += "\",nc=";
  h += kNonceCount;
  h += ",cnonce=\"" + Hex8(clientNonce);
  h += "\",response=\"" + response + "\"";
  // The flag, not the text, decides, so an empty opaque value is still sent back. Backslashes in
  // it were kept when it was read, so it needs no quoting here.
  if (challenge.hasOpaque) h += ",opaque=\"" + challenge.opaque + "\"";
  h += "\r\nHost: ";
  h += host ? host : "";
  h += "\r\n\n";
  return h;
}

bool BuildDigestRequestHeader(const char* host, const Credentials& credentials, const DigestChallenge& challenge,
                              uint32_t clientNonce, std::string* header) {
  std::string userName = FieldText(credentials.userName, sizeof credentials.userName);
  std::string quotedUser;
  if (!QuoteUserName(userName, &quotedUser)) {
    // A line break would end the Authorization line inside the user name.
    DebugLine("Digest request not sent: the user name holds a CR or LF.\n");
    return false;
  }
  DigestInput in;
  // The hash takes the plain user name; the one with added backslashes is only for the header
  // line.
  in.userName = userName;
  in.realm = challenge.realm;
  in.password = FieldText(credentials.password, sizeof credentials.password);
  in.method = "POST";
  in.uri = kTalkPath;
  in.nonce = challenge.nonce;
  in.nonceCount = kNonceCount;
  in.clientNonce = Hex8(clientNonce);
  in.qop = challenge.qop;
  *header = BuildAuthorizedRequestHeader(host, quotedUser, challenge, clientNonce, DigestResponse(in));
  return true;
}

}  // namespace talkline
