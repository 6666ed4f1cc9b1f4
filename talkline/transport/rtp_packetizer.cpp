/*
 * Regroups samples into fixed-size blocks, encodes each block behind an RTP header and hands it to
 * the sink. Push and Flush both send through Emit, which alone advances the header held in next_,
 * so sequence and timestamp stay continuous across calls. Samples left over stay in waiting_ until
 * a later Push completes them or Flush sends them, so the end of a stream needs a Flush.
 */
#include "talkline/transport/rtp_packetizer.h"

#include <algorithm>

#include "talkline/codec/g711.h"
#include "talkline/platform/random_source.h"

namespace talkline {
namespace {

// G.726 code words fill whole bytes every 8 samples at every width.
constexpr size_t kG726ByteSamples = 8;

uint8_t PayloadTypeOf(RtpAudio audio) {
  switch (audio) {
    case RtpAudio::MuLaw: return kRtpPayloadPcmu;
    case RtpAudio::ALaw: return kRtpPayloadPcma;
    case RtpAudio::G726: return kRtpPayloadG726;
  }
  return kRtpPayloadPcmu;
}

}  // namespace

bool DrawRtpStreamStart(RtpStreamStart* start) {
  uint8_t bytes[10];
  if (!FillRandomBytes(bytes, sizeof bytes)) return false;
  start->sequence = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
  start->timestamp = static_cast<uint32_t>(bytes[2]) << 24 | static_cast<uint32_t>(bytes[3]) << 16 |
                     static_cast<uint32_t>(bytes[4]) << 8 | bytes[5];
  start->ssrc = static_cast<uint32_t>(bytes[6]) << 24 | static_cast<uint32_t>(bytes[7]) << 16 |
                static_cast<uint32_t>(bytes[8]) << 8 | bytes[9];
  return true;
}

// The width that sizes the payload must match the coder's: selector 3 stays 3, while 0 or 7
// becomes 4.
int32_t RtpG726Bits(int32_t selector) { return selector >= 2 && selector <= 5 ? selector : 4; }

RtpPacketizer::RtpPacketizer(RtpAudio audio, int32_t g726Selector, const RtpStreamStart& start)
    : audio_(audio), payloadType_(PayloadTypeOf(audio)) {
  if (audio == RtpAudio::G726) {
    g726Bits_ = RtpG726Bits(g726Selector);
    G726StateInit(&g726_, g726Bits_, 0);  // packing 0: least significant bits first
  }
  next_.marker = true;
  next_.payloadType = payloadType_;
  next_.sequence = start.sequence;
  next_.timestamp = start.timestamp;
  next_.ssrc = start.ssrc;
  waiting_.reserve(kRtpPacketSamples);
}

void RtpPacketizer::Push(const int16_t* samples, size_t count, RtpDatagramSink& sink) {
  if (samples == nullptr) return;
  // First complete what waits from earlier calls.
  if (!waiting_.empty()) {
    // With 100 samples waiting and 400 pushed, 60 complete the first datagram, two more go
    // straight from the caller's buffer, and 20 wait.
    const size_t take = std::min(count, kRtpPacketSamples - waiting_.size());
    waiting_.insert(waiting_.end(), samples, samples + take);
    samples += take;
    count -= take;
    if (waiting_.size() < kRtpPacketSamples) return;
    Emit(waiting_.data(), waiting_.size(), sink);
    waiting_.clear();
  }
  for (; count >= kRtpPacketSamples; samples += kRtpPacketSamples, count -= kRtpPacketSamples)
    Emit(samples, kRtpPacketSamples, sink);
  // Replaces the contents, which is right only because waiting_ is empty by now; a remainder of
  // zero leaves it empty.
  waiting_.assign(samples, samples + count);
}

void RtpPacketizer::Flush(RtpDatagramSink& sink) {
  if (waiting_.empty()) return;
  if (audio_ == RtpAudio::G726) {
    // Rounds up to a multiple of 8: 13 waiting samples become 16, so at 3 bits the payload is 6
    // whole bytes. The added zeros also count in the timestamp.
    const size_t whole = (waiting_.size() + kG726ByteSamples - 1) / kG726ByteSamples * kG726ByteSamples;
    waiting_.resize(whole, 0);
  }
  Emit(waiting_.data(), waiting_.size(), sink);
  waiting_.clear();
}

void RtpPacketizer::Emit(const int16_t* samples, size_t count, RtpDatagramSink& sink) {
  const size_t payload = audio_ == RtpAudio::G726 ? G726PackedBytes(count, g726Bits_) : count;
  datagram_.resize(kRtpHeaderSize + payload);
  WriteRtpHeader(next_, datagram_.data());
  uint8_t* out = datagram_.data() + kRtpHeaderSize;
  switch (audio_) {
    case RtpAudio::MuLaw:
      for (size_t i = 0; i < count; ++i) out[i] = LinearToMuLaw(samples[i]);
      break;
    case RtpAudio::ALaw:
      for (size_t i = 0; i < count; ++i) out[i] = LinearToALaw(samples[i]);
      break;
    case RtpAudio::G726:
      // count is at most kRtpPacketSamples and a multiple of 8: whole bytes.
      G726EncodeBuffer(out, samples, static_cast<int32_t>(count * 2), &g726_);
      break;
  }
  // The sink is given datagram_ itself, which the next Emit overwrites, so the bytes must be used
  // or copied during the call.
  sink.OnDatagram(datagram_.data(), datagram_.size());
  next_.marker = false;
  // Wraps from 65535 to 0; the timestamp likewise wraps at 32 bits.
  next_.sequence = static_cast<uint16_t>(next_.sequence + 1);
  next_.timestamp += static_cast<uint32_t>(count);
}

}  // namespace talkline
