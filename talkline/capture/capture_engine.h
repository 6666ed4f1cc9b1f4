// The capture engine: the body of a talk's capture thread once the device is
// selected. It runs a looping capture buffer of 2048 ms and every 100 ms
// turns what arrived into one Packet (after the capture gain) in the queue;
// it survives the loss of the device by rebuilding everything once a second.
#pragma once

#include <cstdint>
#include <memory>

#include "talkline/platform/audio_backend.h"
#include "talkline/talk/capture_recording.h"
#include "talkline/talk/talk_params.h"

namespace talkline {

constexpr const char* kTalkFailedCaption = "Error Message";
constexpr const char* kTalkFailedText =
    "The Talk function failed may be due to the audio driver does not correctly installed, or did you plugin your "
    "Mic (VISTA or WIN7)?";
constexpr const char* kRecordingFailedCaption = "KoraAuidoUtility";
constexpr const char* kRecordingFailedText = "fail open the audio testing file";

// The value both cursors hold before the first query of a capture.
constexpr uint32_t kPositionUnset = 0xFFFFFFFFu;

constexpr uint32_t kCaptureBufferMs = 2048;
constexpr int kCycleMs = 100;
constexpr int kRecoveryRetryMs = 1000;
// A cycle waits for at least this many bytes.
constexpr uint32_t kMinCycleBytes = 1000;
// Between two position queries while fewer than kMinCycleBytes arrived.
constexpr int kShortWaitMs = 5;
// Positions that stand still this long without an error count as a lost device.
constexpr int kStallLimitMs = 1000;
// A capture gives at most this much more audio than the time since it
// began; anything beyond it is dropped and counted as an overrun.
constexpr uint32_t kRealTimeSlackMs = 200;
// The queue keeps at most this much audio while no sender pops: 60 s.
constexpr uint64_t kQueueBoundBytes = 60ull * 32000ull;

struct CaptureBufferLayout {
  uint32_t bufferBytes;   // 65536 for the capture format
  uint32_t notifyHalf;    // half size - 1: 32767
  uint32_t notifyEnd;     // buffer size - 1: 65535
};

// Buffer creation arithmetic for format and durationMs.
CaptureBufferLayout ComputeCaptureBufferLayout(const CaptureFormat& format, uint32_t durationMs = kCaptureBufferMs);

// Size of the staging store for the format read back: twice 2048 ms of audio.
uint32_t StagingStoreBytes(const CaptureFormat& format);

// Bytes between two read positions in a ring of bufferBytes.
inline uint32_t AvailableBytes(uint32_t read, uint32_t previousRead, uint32_t bufferBytes) {
  return read >= previousRead ? read - previousRead : read + bufferBytes - previousRead;
}

// The gain factor of a cycle: captureGain / 50 in single precision.
inline float GainFactor(int32_t captureGain) { return static_cast<float>(captureGain) / 50.0f; }

// Scales the 16-bit little-endian samples of one region into out (bytes
// long; a trailing odd byte is copied as it is). A product of 32767 or more
// stores the value last stored in the region (0 at its start); one of -32769
// or less saturates to -32768. Returns the peak |sample| stored.
int32_t ScaleRegion(const uint8_t* in, uint32_t bytes, float factor, uint8_t* out);

// Runs one capture on backend from the device `device` with params until the
// run flag is cleared (or setup fails), then returns.
void RunCaptureEngine(const TalkParams& params, AudioBackend& backend, const DeviceId& device);

}  // namespace talkline
