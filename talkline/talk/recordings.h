// The diagnostic recordings of a talk with recordFlag set: headerless raw
// audio of each stage in recordDir. The capture thread writes the capture
// recording (see talkline/talk/capture_recording.h); the UDP sender
// writes the raw, left-channel and codec recordings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "talkline/talk/talk_params.h"

namespace talkline {

enum class RecordingFile { Capture, Raw, LeftChannel, MuLaw, ALaw, G726 };

// A full recording name holds at most this many UTF-16 units.
constexpr size_t kMaxRecordingNameUnits = 1023;

// recordDir, the native separator and the fixed name (the two-channel names
// carry the format's rate and bits). False when the full name would pass
// kMaxRecordingNameUnits; name then holds the part that fits.
bool RecordingName(const TalkParams& params, RecordingFile which, std::u16string* name);

// The codec recording the UDP sender writes for codec and codecOption, if
// any: false for a codec other than 0 and 1.
bool CodecRecording(int32_t codec, int32_t codecOption, RecordingFile* which);

// The UDP sender's recordings, open from Open to Close (or destruction).
class SenderRecordings {
 public:
  SenderRecordings() = default;
  SenderRecordings(const SenderRecordings&) = delete;
  SenderRecordings& operator=(const SenderRecordings&) = delete;
  ~SenderRecordings() { Close(); }

  // Opens the raw, the left-channel and then the codec's recording. The
  // first that cannot be opened shows its message box (the thread waits
  // until it is closed), closes those already open and returns false.
  bool Open(const TalkParams& params);

  // One packet as popped: all bytes to the raw recording, the first 16-bit
  // sample of every whole 4-byte frame to the left-channel recording.
  void AppendPacket(const uint8_t* bytes, uint32_t size);

  // One payload as sent, to the codec recording if one is open.
  void AppendPayload(const uint8_t* bytes, size_t size);

  void Close();

 private:
  std::FILE* raw_ = nullptr;
  std::FILE* left_ = nullptr;
  std::FILE* codec_ = nullptr;
  std::vector<uint8_t> leftBuffer_;  // reused from packet to packet
};

// Opens one recording with "w+b", or shows that file's message box (none
// for the capture recording, whose failure the capture engine tells) and
// returns null. A name too long for its storage is never opened.
std::FILE* OpenRecordingOrTell(const TalkParams& params, RecordingFile which);

}  // namespace talkline
