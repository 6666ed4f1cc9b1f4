// The RTSP sender thread of a talk: the camera's ONVIF audio backchannel.
#pragma once

#include <cstdint>

namespace talkline {

// Entry point of the RTSP sender thread: talkParams is the address of
// TalkParams, whose host holds the rtsp:// URL; returns 0 when the talk ends.
uint32_t RtspSenderThreadMain(void* talkParams);

}  // namespace talkline
