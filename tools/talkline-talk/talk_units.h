// The talk's counters in the user's units: seconds of audio captured and
// sent, and the bytes that went on the wire. The library counts PCM bytes as
// captured (stereo, 16-bit, 8000 Hz) and codec bytes as sent.
#pragma once

#include <cstdint>

#include "talkline.h"

namespace talkline_talk {

struct TalkUnits {
  bool udp = false;
  bool rtsp = false;    // the camera chose the codec: the status names it
  int codec = 0;        // 0 G.711, 1 G.726
  int codecOption = 0;  // G.726: bits per code word
};

double SecondsCaptured(const talkline_talk_status& s);
double SecondsSent(const talkline_talk_status& s, const TalkUnits& units);
// UDP: the payloads and each datagram's 12-byte header; RTSP: each packet's
// 12-byte header and 4-byte interleaved frame too; HTTP: the body bytes.
uint64_t WireBytes(const talkline_talk_status& s, const TalkUnits& units);

}  // namespace talkline_talk
