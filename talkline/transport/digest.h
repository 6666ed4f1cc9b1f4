// HTTP Digest authentication (MD5, qop form) for the second talk request.
#pragma once

#include <cstdint>
#include <string>

#include "talkline/talk/talk_params.h"
#include "talkline/transport/http_channel.h"

namespace talkline {

// The 32 lowercase hex digits of the MD5 digest of text's bytes up to its
// terminating zero byte.
std::string Md5HexDigest(const char* text);

// The parameters of one Digest response.
struct DigestInput {
  std::string userName;
  std::string realm;
  std::string password;
  std::string method;
  std::string uri;
  std::string nonce;
  std::string nonceCount;   // "00000001"
  std::string clientNonce;  // "%08x" of the clock
  std::string qop;
};

// MD5(MD5(user:realm:password):nonce:nc:cnonce:qop:MD5(method:uri)).
std::string DigestResponse(const DigestInput& in);

// The client nonce value: 32 bits from the system's random source, so that
// no one can predict it. False when the system gives none (no request is
// then sent).
bool RandomClientNonce(uint32_t* value);
// A fixed source of client nonce values in place of the random one (tests).
using ClientNonceClock = uint32_t (*)();

// The user name as it goes between the quotes of username="...": a double
// quote or backslash gets a backslash before it. False when it holds a CR or
// LF, which no quoted string can carry.
bool QuoteUserName(const std::string& userName, std::string* quoted);

// The authorised request header, byte for byte; `quotedUser` is the user
// name after QuoteUserName. An opaque value follows the response parameter.
std::string BuildAuthorizedRequestHeader(const char* host, const std::string& quotedUser,
                                         const DigestChallenge& challenge, uint32_t clientNonce,
                                         const std::string& response);

// The header of the second talk request: the credentials answer challenge
// with clientNonce. False, with a debug line and no header, when the user
// name holds a CR or LF.
bool BuildDigestRequestHeader(const char* host, const Credentials& credentials, const DigestChallenge& challenge,
                              uint32_t clientNonce, std::string* header);

}  // namespace talkline
