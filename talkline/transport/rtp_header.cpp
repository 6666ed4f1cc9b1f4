/*
 * Converts between header fields and their 12-byte network form by explicit shifts, so host byte
 * order and alignment do not matter. The parser checks length, then version, then the remaining
 * bits of byte 0, before it touches the output.
 */
#include "talkline/transport/rtp_header.h"

namespace talkline {

void WriteRtpHeader(const RtpHeaderFields& fields, uint8_t* out) {
  out[0] = static_cast<uint8_t>(kRtpVersion << 6);
  out[1] = static_cast<uint8_t>((fields.marker ? 0x80 : 0x00) | (fields.payloadType & 0x7F));
  out[2] = static_cast<uint8_t>(fields.sequence >> 8);
  out[3] = static_cast<uint8_t>(fields.sequence);
  for (int i = 0; i < 4; ++i) {
    // The shifts run 24, 16, 8, 0: 0x01020304 is written as 01 02 03 04.
    out[4 + i] = static_cast<uint8_t>(fields.timestamp >> (24 - 8 * i));
    out[8 + i] = static_cast<uint8_t>(fields.ssrc >> (24 - 8 * i));
  }
}

RtpParse ParseRtpHeader(const uint8_t* datagram, size_t size, RtpHeaderFields* fields) {
  if (datagram == nullptr || size < kRtpHeaderSize) return RtpParse::TooShort;
  if ((datagram[0] >> 6) != kRtpVersion) return RtpParse::WrongVersion;
  // With the version already matched, this lets through only a first byte of exactly 0x80.
  if ((datagram[0] & 0x3F) != 0) return RtpParse::Unsupported;  // P, X, CC
  const auto word = [datagram](size_t at) {
    return static_cast<uint32_t>(datagram[at]) << 24 | static_cast<uint32_t>(datagram[at + 1]) << 16 |
           static_cast<uint32_t>(datagram[at + 2]) << 8 | datagram[at + 3];
  };
  fields->marker = (datagram[1] & 0x80) != 0;
  fields->payloadType = datagram[1] & 0x7F;
  fields->sequence = static_cast<uint16_t>(datagram[2] << 8 | datagram[3]);
  fields->timestamp = word(4);
  fields->ssrc = word(8);
  return RtpParse::Ok;
}

}  // namespace talkline
