// Recovers the packets of a G.726 UDP talk from its datagrams and the audio
// that was sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talkline_test {

// Splits the sent audio into the talk's packets: packet k's sample count is
// one of those whose code words fill exactly its payload's byte count, and
// the right one is the count whose encoding (the state carried on) gives
// that payload and lets the next datagram's payload follow. Returns the
// sample count of every datagram, or an empty list when none fits.
std::vector<size_t> SplitIntoPackets(const std::vector<int16_t>& sent, const std::vector<std::vector<uint8_t>>& datagrams,
                                     int bits);

}  // namespace talkline_test
