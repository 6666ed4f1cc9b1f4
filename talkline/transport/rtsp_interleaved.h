// RTP and RTCP interleaved on the RTSP connection: '$', the channel, the
// length in 16 bits (network order), then the packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talkline {

constexpr size_t kInterleavedHeaderSize = 4;
constexpr size_t kInterleavedMaxPayload = 65535;

// Appends one frame to out; false (out unchanged) for a packet over 65535 bytes.
bool AppendInterleavedFrame(std::vector<uint8_t>* out, uint8_t channel, const uint8_t* packet, size_t size);

// The frame at the start of data (which begins with '$'): 1 with channel,
// packet and the bytes it takes, 0 when it is not whole yet.
int ReadInterleavedFrame(const uint8_t* data, size_t size, uint8_t* channel, const uint8_t** packet,
                         size_t* packetSize, size_t* consumed);

}  // namespace talkline
