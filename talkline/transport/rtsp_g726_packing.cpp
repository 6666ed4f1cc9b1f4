/*
 * Moves each G.726 code word bit by bit from least-significant-first to most-significant-first
 * packing, keeping the order of the words.
 */
#include "talkline/transport/rtsp_g726_packing.h"

#include <vector>

namespace talkline {

void RepackG726ToAal2(uint8_t* payload, size_t size, int bits) {
  if (bits < 2 || bits > 5 || size == 0) return;
  const size_t totalBits = size * 8;
  // A separate buffer, since writing in place would overwrite bits not yet read.
  std::vector<uint8_t> out(size, 0);
  for (size_t word = 0; word * bits < totalBits; ++word) {
    for (int j = 0; j < bits; ++j) {
      // Bit j of the code word (0 = least significant).
      const size_t from = word * bits + static_cast<size_t>(j);
      // With 4-bit words, byte 0x21 holds word 1 and then word 2, and becomes 0x12.
      const size_t to = word * bits + static_cast<size_t>(bits - 1 - j);
      // A last word may reach past the payload: with 3 bits and one byte, the third word spans
      // positions 6 to 8, and 8 is outside.
      if (from >= totalBits || to >= totalBits) continue;
      const int bit = (payload[from / 8] >> (from % 8)) & 1;
      out[to / 8] |= static_cast<uint8_t>(bit << (7 - to % 8));
    }
  }
  for (size_t i = 0; i < size; ++i) payload[i] = out[i];
}

}  // namespace talkline
