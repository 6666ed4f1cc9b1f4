#include "tools/talkline-talk/talk_units.h"

namespace talkline_talk {

namespace {
constexpr double kRate = 8000;
constexpr double kCapturedBytesPerSecond = kRate * 4;  // stereo 16-bit
constexpr uint64_t kDatagramHeaderBytes = 12;
}  // namespace

double SecondsCaptured(const talkline_talk_status& s) { return static_cast<double>(s.bytesCaptured) / kCapturedBytesPerSecond; }

double SecondsSent(const talkline_talk_status& s, const TalkUnits& u) {
  double bitsPerSample = u.codec == 1 && u.codecOption >= 2 && u.codecOption <= 5 ? u.codecOption : 8;
  return static_cast<double>(s.bytesSent) * 8 / bitsPerSample / kRate;
}

uint64_t WireBytes(const talkline_talk_status& s, const TalkUnits& u) {
  return u.udp ? s.bytesSent + kDatagramHeaderBytes * s.datagramsSent : s.bytesSent;
}

}  // namespace talkline_talk
