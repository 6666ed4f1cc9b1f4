// The RTP fixed header (RFC 3550, section 5.1) as the talk uses it: version
// 2, no padding, no header extension and no contributing sources, so every
// header is exactly 12 bytes, all fields in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

constexpr size_t kRtpHeaderSize = 12;
constexpr uint8_t kRtpVersion = 2;

// Static payload types of the audio/video profile (RFC 3551) and the
// dynamic one the talk gives G.726.
constexpr uint8_t kRtpPayloadPcmu = 0;
constexpr uint8_t kRtpPayloadPcma = 8;
constexpr uint8_t kRtpPayloadG726 = 96;

struct RtpHeaderFields {
  bool marker = false;
  uint8_t payloadType = 0;  // 7 bits
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
};

// Writes the 12 header bytes for fields (payloadType's eighth bit ignored).
void WriteRtpHeader(const RtpHeaderFields& fields, uint8_t* out);

enum class RtpParse {
  Ok,
  TooShort,      // fewer than 12 bytes
  WrongVersion,  // the version bits are not 2
  Unsupported,   // padding, an extension or contributing sources
};

// Reads a datagram's fixed header. Only the form WriteRtpHeader writes is
// accepted; fields is written only for Ok.
RtpParse ParseRtpHeader(const uint8_t* datagram, size_t size, RtpHeaderFields* fields);

}  // namespace talkline
