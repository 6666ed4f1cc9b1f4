// Exact sums over gray frames, used by the darkness rule and the
// scene-change check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ocula {

// Sum of `count` gray levels.
uint64_t SumLevels(const uint8_t* levels, size_t count);

struct DifferenceSums {
  uint64_t difference = 0;  // sum of |reference - gray|
  uint64_t reference = 0;   // sum of the reference levels
};

// Copies `gray` into `current` and sums |reference - gray| and the
// reference levels over `count` pixels.
DifferenceSums CopyAndSumDifferences(const uint8_t* gray, const uint8_t* reference, uint8_t* current, size_t count);

}  // namespace ocula
