// The UDP sender thread of a talk.
#pragma once

#include <cstdint>

namespace talkline {

// Entry point of the UDP sender thread: talkParams is the address of
// TalkParams; returns 0 when the talk ends.
uint32_t UdpSenderThreadMain(void* talkParams);

}  // namespace talkline
