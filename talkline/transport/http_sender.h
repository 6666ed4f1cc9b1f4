// The HTTP sender thread of a talk and the two talk requests it makes.
#pragma once

#include <cstdint>

#include "talkline/talk/talk_params.h"
#include "talkline/transport/digest.h"
#include "talkline/transport/http_channel.h"

namespace talkline {

// The plain talk request; a Digest challenge in the answer fills *challenge.
TalkRequestOutcome OpenTalkPost(const char* host, uint16_t port, DigestChallenge* challenge);

// The Digest talk request answering challenge with credentials; the client
// nonce comes from the system's random source, or from `clock` when given. Outcomes as OpenTalkPost; a user name that
// cannot be sent fails with RequestFailure::Credentials before any connect.
TalkRequestOutcome OpenTalkPostDigest(const char* host, uint16_t port, const Credentials& credentials,
                                  const DigestChallenge& challenge, ClientNonceClock clock = nullptr);

// Entry point of the HTTP sender thread: talkParams is the address of
// TalkParams (the credentials are g_credentials); returns 0 when the talk ends.
uint32_t HttpSenderThreadMain(void* talkParams);

}  // namespace talkline
