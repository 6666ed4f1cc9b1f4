// The UDP talk datagram: a fixed 12-byte header laid out as an RTP fixed
// header, the same on every datagram of every talk, then the payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

// Version 2, marker set, payload type 0, sequence number 4236, timestamp
// 3167900, synchronisation source 0xAB45A207. Neither the sequence number
// nor the timestamp advances.
inline constexpr uint8_t kUdpHeader[12] = {0x80, 0x80, 0x10, 0x8C, 0x00, 0x30, 0x56, 0x9C, 0xAB, 0x45, 0xA2, 0x07};
inline constexpr size_t kUdpHeaderSize = sizeof kUdpHeader;

}  // namespace talkline
