/*
 * Finds how many samples each datagram carries by encoding the sent audio again and comparing
 * bytes. A depth-first search tries the possible counts per payload and carries the encoder state
 * and audio position from one datagram to the next.
 */
#include "g726_split.h"

#include <algorithm>
#include <functional>

#include "talkline/codec/g726.h"

namespace talkline_test {

using talkline::G726EncodeBuffer;
using talkline::G726State;
using talkline::G726StateInit;

std::vector<size_t> SplitIntoPackets(const std::vector<int16_t>& sent, const std::vector<std::vector<uint8_t>>& datagrams,
                                     int bits) {
  std::vector<size_t> counts;
  G726State state;
  G726StateInit(&state, bits, 1);
  size_t at = 0;
  auto encodes = [&](G726State& s, size_t from, size_t n, const std::vector<uint8_t>& d) {
    if (from + n > sent.size()) return false;
    std::vector<uint8_t> out(n + 1);
    out.resize(static_cast<size_t>(G726EncodeBuffer(out.data(), sent.data() + from, static_cast<int32_t>(n * 2), &s)));
    // The first 12 bytes of a datagram are not payload; shorter datagrams would wrap the unsigned
    // subtraction.
    return out.size() == d.size() - 12 && std::equal(out.begin(), out.end(), d.begin() + 12);
  };
  auto candidates = [&](const std::vector<uint8_t>& d) {
    const size_t bytes = d.size() - 12;
    std::vector<size_t> n;
    // Up to 7 bits may be left over: 10 bytes at 3 bits allow 27, 28 or 29 samples.
    for (size_t c = (8 * bytes + static_cast<size_t>(bits) - 1) / static_cast<size_t>(bits);
         c * static_cast<size_t>(bits) <= 8 * bytes + 7; ++c) {
      n.push_back(c);
    }
    return n;
  };
  // Depth first over the few counts each payload allows.
  std::function<bool(size_t, size_t, const G726State&)> fit = [&](size_t k, size_t from, const G726State& s) {
    if (k == datagrams.size()) return true;
    for (size_t n : candidates(datagrams[k])) {
      // Encoding changes the state, so each count starts from a copy and a dead end leaves s
      // intact.
      G726State trial = s;
      if (!encodes(trial, from, n, datagrams[k])) continue;
      counts.push_back(n);
      if (fit(k + 1, from + n, trial)) return true;
      counts.pop_back();
    }
    return false;
  };
  if (!fit(0, at, state)) counts.clear();
  return counts;
}


}  // namespace talkline_test
