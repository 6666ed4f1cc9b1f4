// A deterministic speech-like test signal and a signal-to-noise measure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace talkline_test {

// Voiced syllables (a gliding pitch with three formant peaks, rising and
// falling in loudness about three times a second) over a little noise, at
// 8 kHz; peak level about -10 dBFS.
std::vector<int16_t> SpeechLikeSignal(size_t samples, uint32_t seed = 1);

// 10 log10(sum x^2 / sum (x - y)^2) over the first n samples.
double SnrDb(const int16_t* reference, const int16_t* decoded, size_t n);

}  // namespace talkline_test
