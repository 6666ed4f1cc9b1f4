// Compares what came out of a codec or a talk with what went in: finds the
// delay between the two and the signal-to-noise ratio at that delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace camtalk_tools {

struct Comparison {
  double snrDb = 0;       // 10 log10(reference energy / error energy) over the whole reference
  long delay = 0;         // test[i + delay] lines up with reference[i]
  size_t covered = 0;     // reference samples that have a test sample at that delay
  size_t referenceLength = 0;
};

// maxDelay: the largest delay searched either way, in samples. Reference
// samples with no test sample at the found delay count as errors, so a test
// signal that lost its end scores low.
Comparison CompareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, long maxDelay);

// The reference scaled as a talk's capture gain scales it (gain / 50), clipped to 16 bits.
std::vector<int16_t> ApplyTalkGain(const std::vector<int16_t>& samples, int gain);

}  // namespace camtalk_tools
