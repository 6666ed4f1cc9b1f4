// The capture thread of a talk.
#pragma once

#include <cstdint>

namespace talkline {

// Entry point of the capture thread: talkParams is the address of
// TalkParams; returns 0 once the run flag is cleared or the capture failed.
uint32_t CaptureThreadMain(void* talkParams);

}  // namespace talkline
