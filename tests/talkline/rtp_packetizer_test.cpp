// The RTP header writer and reader, and the packetizer: 20 ms datagrams
// whatever the sizes the samples arrive in, header fields over a stream
// (across the 16- and 32-bit wraps), payloads per codec with the RFC 3551
// G.726 bit order, and the last partial datagram.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "support/speech_signal.h"
#include "talkline/codec/g711.h"
#include "talkline/codec/g726.h"
#include "talkline/transport/rtp_header.h"
#include "talkline/transport/rtp_packetizer.h"

namespace talkline {
namespace {

struct Collected final : RtpDatagramSink {
  std::vector<std::vector<uint8_t>> datagrams;
  void OnDatagram(const uint8_t* d, size_t size) override { datagrams.emplace_back(d, d + size); }
};

TEST(RtpHeader, WritesAndReadsTheFixedHeader) {
  RtpHeaderFields f;
  f.marker = true;
  f.payloadType = 96;
  f.sequence = 0xBEEF;
  f.timestamp = 0x01020304;
  f.ssrc = 0xCAFEF00D;
  uint8_t bytes[kRtpHeaderSize];
  WriteRtpHeader(f, bytes);
  const uint8_t want[] = {0x80, 0xE0, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0xCA, 0xFE, 0xF0, 0x0D};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), std::vector<uint8_t>(want, want + 12));
  RtpHeaderFields back;
  ASSERT_EQ(ParseRtpHeader(bytes, sizeof bytes, &back), RtpParse::Ok);
  EXPECT_TRUE(back.marker);
  EXPECT_EQ(back.payloadType, 96);
  EXPECT_EQ(back.sequence, 0xBEEF);
  EXPECT_EQ(back.timestamp, 0x01020304u);
  EXPECT_EQ(back.ssrc, 0xCAFEF00Du);
}

TEST(RtpHeader, RefusesWhatItDoesNotRead) {
  struct Case {
    uint8_t first;
    size_t size;
    RtpParse want;
  };
  const Case cases[] = {
      {0x80, 11, RtpParse::TooShort}, {0x40, 12, RtpParse::WrongVersion}, {0x00, 12, RtpParse::WrongVersion},
      {0xA0, 12, RtpParse::Unsupported} /* padding */, {0x90, 12, RtpParse::Unsupported} /* extension */,
      {0x81, 16, RtpParse::Unsupported} /* one CSRC */, {0x80, 12, RtpParse::Ok}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.first} << " size " << c.size);
    std::vector<uint8_t> d(c.size, 0);
    if (!d.empty()) d[0] = c.first;
    RtpHeaderFields f;
    EXPECT_EQ(ParseRtpHeader(d.data(), d.size(), &f), c.want);
  }
  RtpHeaderFields f;
  EXPECT_EQ(ParseRtpHeader(nullptr, 12, &f), RtpParse::TooShort);
}

// The expected payload bytes of a whole stream: G.711 per sample; G.726 with
// code words from the per-sample coder, packed here least significant bits
// first, independently of the buffer packer.
std::vector<uint8_t> ExpectedPayload(RtpAudio audio, int bits, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  if (audio != RtpAudio::G726) {
    for (int16_t s : samples) out.push_back(audio == RtpAudio::MuLaw ? LinearToMuLaw(s) : LinearToALaw(s));
    return out;
  }
  G726State state;
  G726StateInit(&state, bits, 0);
  uint32_t acc = 0;
  int pending = 0;
  for (int16_t s : samples) {
    acc |= static_cast<uint32_t>(state.encodeSample(s, &state)) << pending;
    pending += bits;
    while (pending >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      pending -= 8;
    }
  }
  return out;
}

TEST(RtpPacketizer, CutsEveryStreamInto20MsDatagramsWithRisingHeaders) {
  struct Audio {
    RtpAudio audio;
    int selector;
    uint8_t payloadType;
    int bits;  // per sample in the payload
  };
  const Audio audios[] = {{RtpAudio::MuLaw, 0, 0, 8},  {RtpAudio::ALaw, 5, 8, 8},   {RtpAudio::G726, 2, 96, 2},
                          {RtpAudio::G726, 3, 96, 3},  {RtpAudio::G726, 4, 96, 4},  {RtpAudio::G726, 5, 96, 5},
                          {RtpAudio::G726, 7, 96, 4} /* other selectors: G726-32 */};
  // Arrival sizes: capture packets of 100 ms, uneven ones, and single samples.
  const std::vector<std::vector<size_t>> arrivals = {
      {800, 800, 800}, {1000, 1, 159, 333, 7, 900}, {50, 50, 50, 10, 0, 320}, std::vector<size_t>(480, 1)};
  for (const Audio& a : audios) {
    for (const auto& sizes : arrivals) {
      SCOPED_TRACE(testing::Message() << "payload type " << int{a.payloadType} << " selector " << a.selector
                                      << ", " << sizes.size() << " pushes");
      const size_t total = std::accumulate(sizes.begin(), sizes.end(), size_t{0});
      const std::vector<int16_t> samples = talkline_test::SpeechLikeSignal(total, 21);
      // Start values just below the wraps of the sequence number and timestamp.
      RtpStreamStart start;
      start.sequence = 0xFFFE;
      start.timestamp = 0xFFFFFF00u;
      start.ssrc = 0x12345678;
      RtpPacketizer p(a.audio, a.selector, start);
      EXPECT_EQ(p.PayloadType(), a.payloadType);
      Collected out;
      size_t at = 0;
      for (size_t n : sizes) {
        p.Push(samples.data() + at, n, out);
        at += n;
      }
      EXPECT_EQ(out.datagrams.size(), total / kRtpPacketSamples);
      EXPECT_EQ(p.Waiting(), total % kRtpPacketSamples);
      p.Flush(out);
      EXPECT_EQ(p.Waiting(), 0u);
      ASSERT_EQ(out.datagrams.size(), (total + kRtpPacketSamples - 1) / kRtpPacketSamples);

      std::vector<uint8_t> payload;
      uint32_t timestamp = start.timestamp;
      for (size_t k = 0; k < out.datagrams.size(); ++k) {
        const std::vector<uint8_t>& d = out.datagrams[k];
        RtpHeaderFields h;
        ASSERT_EQ(ParseRtpHeader(d.data(), d.size(), &h), RtpParse::Ok);
        EXPECT_EQ(h.marker, k == 0) << k;
        EXPECT_EQ(h.payloadType, a.payloadType);
        EXPECT_EQ(h.sequence, static_cast<uint16_t>(start.sequence + k)) << k;
        EXPECT_EQ(h.timestamp, timestamp) << k;
        EXPECT_EQ(h.ssrc, start.ssrc);
        const size_t carried = (d.size() - kRtpHeaderSize) * 8 / static_cast<size_t>(a.bits);
        if (k + 1 < out.datagrams.size()) {
          EXPECT_EQ(carried, kRtpPacketSamples) << k;
        }
        timestamp += static_cast<uint32_t>(carried);
        payload.insert(payload.end(), d.begin() + kRtpHeaderSize, d.end());
      }
      // Every sample carried once, in order (G.726: the last datagram filled
      // with silence to a whole byte).
      std::vector<int16_t> whole = samples;
      if (a.audio == RtpAudio::G726) whole.resize((total + 7) / 8 * 8, 0);
      EXPECT_EQ(timestamp - start.timestamp, whole.size());
      EXPECT_EQ(payload, ExpectedPayload(a.audio, a.bits, whole));
    }
  }
}

TEST(RtpPacketizer, NothingWaitingSendsNothingAtTheEnd) {
  RtpPacketizer p(RtpAudio::MuLaw, 0, RtpStreamStart{});
  Collected out;
  p.Flush(out);
  EXPECT_TRUE(out.datagrams.empty());
  const std::vector<int16_t> samples(kRtpPacketSamples, 100);
  p.Push(samples.data(), samples.size(), out);
  p.Flush(out);
  EXPECT_EQ(out.datagrams.size(), 1u);
  p.Push(nullptr, 5, out);  // nothing to take
  EXPECT_EQ(p.Waiting(), 0u);
}

TEST(RtpPacketizer, EachStreamDrawsItsOwnStart) {
  RtpStreamStart a, b;
  ASSERT_TRUE(DrawRtpStreamStart(&a));
  ASSERT_TRUE(DrawRtpStreamStart(&b));
  // 80 random bits each: equal draws mean the source is not random.
  EXPECT_FALSE(a.sequence == b.sequence && a.timestamp == b.timestamp && a.ssrc == b.ssrc);
}

}  // namespace
}  // namespace talkline
