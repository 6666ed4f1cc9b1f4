// G.726 code words moved from the RFC 3551 packing (the first code word in
// the least significant bits of the first byte) to the AAL2 packing that
// the "AAL2-G726-*" payload names mean (the first code word in the most
// significant bits).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

// Repacks size bytes of `bits`-bit code words (2 to 5) in place; a partial
// code word at the end keeps its bit positions in the new order.
void RepackG726ToAal2(uint8_t* payload, size_t size, int bits);

}  // namespace talkline
