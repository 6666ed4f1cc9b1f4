// Standard RTP packetizing of a mono 8000 Hz talk: the samples are encoded
// and cut into datagrams of 20 ms (160 samples) each, whatever the sizes
// they arrive in; samples that do not fill a datagram wait for the next
// call. Each datagram carries an RFC 3550 header: the marker on the first
// only, the sequence number rising by one and the timestamp by the samples
// carried, from random start values, under one random SSRC per stream.
// G.726 is packed as RFC 3551 packs G726-16/24/32/40: the first code word in
// the least significant bits of the first byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "talkline/codec/g726.h"
#include "talkline/transport/rtp_header.h"

namespace talkline {

constexpr size_t kRtpPacketSamples = 160;  // 20 ms at 8000 Hz
constexpr uint32_t kRtpClockRate = 8000;

enum class RtpAudio { MuLaw, ALaw, G726 };

// The random start of one stream.
struct RtpStreamStart {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Draws sequence, timestamp and SSRC from the system's random source; false
// when it cannot supply them.
bool DrawRtpStreamStart(RtpStreamStart* start);

// G.726 code word sizes the payload format names (2, 3, 4, 5 bits for
// G726-16, -24, -32, -40); any other selector runs the 32 kbit/s coder (as
// the encoder does) and so is sent as G726-32.
int32_t RtpG726Bits(int32_t selector);

// Receives each finished datagram: header and payload in one block, the
// payload starting at kRtpHeaderSize.
class RtpDatagramSink {
 public:
  virtual void OnDatagram(const uint8_t* datagram, size_t size) = 0;

 protected:
  ~RtpDatagramSink() = default;
};

class RtpPacketizer {
 public:
  // g726Selector counts only for RtpAudio::G726 (see RtpG726Bits).
  RtpPacketizer(RtpAudio audio, int32_t g726Selector, const RtpStreamStart& start);
  RtpPacketizer(const RtpPacketizer&) = delete;
  RtpPacketizer& operator=(const RtpPacketizer&) = delete;

  uint8_t PayloadType() const { return payloadType_; }
  int32_t G726Bits() const { return g726Bits_; }

  // Takes count samples; hands every datagram they complete to sink.
  void Push(const int16_t* samples, size_t count, RtpDatagramSink& sink);

  // Sends the samples still waiting as one last, shorter datagram (G.726:
  // completed with silence to a whole number of bytes). Nothing when none
  // wait.
  void Flush(RtpDatagramSink& sink);

  size_t Waiting() const { return waiting_.size(); }

 private:
  void Emit(const int16_t* samples, size_t count, RtpDatagramSink& sink);

  RtpAudio audio_;
  uint8_t payloadType_;
  int32_t g726Bits_ = 0;
  G726State g726_{};
  RtpHeaderFields next_;
  std::vector<int16_t> waiting_;   // fewer than kRtpPacketSamples
  std::vector<uint8_t> datagram_;  // reused from datagram to datagram
};

}  // namespace talkline
