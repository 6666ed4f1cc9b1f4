// Where the capture engine writes the raw capture recording of a talk with
// recordFlag set: the bytes of every locked region as captured, before the
// gain, region 1 before region 2, appended to the diagnostic recordings'
// capture file (see recordings.h).
#pragma once

#include <cstdint>
#include <memory>

#include "talkline/talk/talk_params.h"

namespace talkline {

class CaptureRecording {
 public:
  virtual ~CaptureRecording() = default;  // closes the recording
  virtual void Append(const uint8_t* bytes, uint32_t count) = 0;
};

// Opens the raw capture recording in params.recordDir. Null when it cannot be
// opened: the engine then shows its message box and ends the capture.
std::unique_ptr<CaptureRecording> OpenCaptureRecording(const TalkParams& params);

}  // namespace talkline
