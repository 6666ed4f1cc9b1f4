/*
 * Writes and reads the interleaved frames that share the RTSP connection: '$', a channel byte, a
 * 16-bit length with the high byte first, then the packet.
 */
#include "talkline/transport/rtsp_interleaved.h"

namespace talkline {

bool AppendInterleavedFrame(std::vector<uint8_t>* out, uint8_t channel, const uint8_t* packet, size_t size) {
  // Checked before anything is written, so a refused packet leaves *out unchanged.
  if (size > kInterleavedMaxPayload) return false;
  out->push_back('$');
  out->push_back(channel);
  // A size of 300 is written as 0x01, 0x2c.
  out->push_back(static_cast<uint8_t>(size >> 8));
  out->push_back(static_cast<uint8_t>(size & 0xff));
  if (size) out->insert(out->end(), packet, packet + size);
  return true;
}

// Returns 0 with the outputs untouched while the frame is incomplete. The '$' is the caller's to
// check, and *packet points into data, so it lives no longer than that buffer.
int ReadInterleavedFrame(const uint8_t* data, size_t size, uint8_t* channel, const uint8_t** packet,
                         size_t* packetSize, size_t* consumed) {
  if (size < kInterleavedHeaderSize) return 0;
  size_t length = (static_cast<size_t>(data[2]) << 8) | data[3];
  // The check above keeps this subtraction from wrapping below zero.
  if (size - kInterleavedHeaderSize < length) return 0;
  *channel = data[1];
  *packet = data + kInterleavedHeaderSize;
  *packetSize = length;
  *consumed = kInterleavedHeaderSize + length;
  return 1;
}

}  // namespace talkline
