/*
 * Converts the library's byte and packet counters into seconds of audio and bytes on the wire,
 * using the codec and transport in TalkUnits or, for RTSP, the codec name in the status.
 */
#include "tools/talkline-talk/talk_units.h"

#include <cstdlib>
#include <cstring>

namespace talkline_talk {

namespace {
constexpr double kRate = 8000;
constexpr double kCapturedBytesPerSecond = kRate * 4;  // stereo 16-bit
constexpr uint64_t kDatagramHeaderBytes = 12;
}  // namespace

double SecondsCaptured(const talkline_talk_status& s) { return static_cast<double>(s.bytesCaptured) / kCapturedBytesPerSecond; }

// Bits per sample of the codec the camera chose ("G726-32/8000": 4).
double RtspBitsPerSample(const char* codec) {
  const char* g726 = std::strstr(codec, "G726-");
  if (!g726) g726 = std::strstr(codec, "g726-");
  if (!g726) return 8;
  int rate = std::atoi(g726 + 5);
  // A rate outside 16 to 40, or text without a number (atoi gives 0), counts as 8 bits.
  return rate >= 16 && rate <= 40 ? rate / 8.0 : 8;
}

double SecondsSent(const talkline_talk_status& s, const TalkUnits& u) {
  double bitsPerSample = u.codec == 1 && u.codecOption >= 2 && u.codecOption <= 5 ? u.codecOption : 8;
  if (u.rtsp) bitsPerSample = RtspBitsPerSample(s.rtspCodec);
  // At 4 bits per sample, 8000 bytes are 64000 bits or 16000 samples, so 2 s.
  return static_cast<double>(s.bytesSent) * 8 / bitsPerSample / kRate;
}

uint64_t WireBytes(const talkline_talk_status& s, const TalkUnits& u) {
  // That is 16 bytes a packet: 50 packets with 8000 payload bytes make 8800.
  if (u.rtsp) return s.bytesSent + (kDatagramHeaderBytes + 4) * s.datagramsSent;
  return u.udp ? s.bytesSent + kDatagramHeaderBytes * s.datagramsSent : s.bytesSent;
}

}  // namespace talkline_talk
