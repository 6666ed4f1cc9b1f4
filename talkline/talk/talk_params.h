// TalkParams and the credentials: the process-wide parameters of the one
// talk, written by a start call before its threads start, read-only after.
#pragma once

#include <cstdint>

#include "talkline/platform/audio_backend.h"

namespace talkline {

struct TalkParams {
  char host[1024];          // zero-terminated, at most 1023 bytes
  uint16_t port;            // low 16 bits of the start call's port
  int32_t codec;            // 0 = G.711, 1 = G.726
  int32_t codecOption;      // G.711: 0 mu-law, other A-law; G.726: code word bits
  uint8_t recordFlag;       // 1: write the diagnostic recordings
  char16_t recordDir[1024]; // zero-terminated, at most 1023 UTF-16 units
  CaptureFormat format;     // always kCaptureFormat
  int32_t rtpMode;          // UDP: 0 fixed header, 1 standard RTP (TalkState.rtpMode at the start)
};

struct Credentials {
  char userName[40];  // at most 39 bytes
  char password[36];  // at most 35 bytes
};

extern TalkParams g_talkParams;
extern Credentials g_credentials;

}  // namespace talkline
