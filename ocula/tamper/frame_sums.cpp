/*
 * Adds up gray levels and absolute differences exactly, in 64-bit integers. With SSE2, blocks of
 * 16 pixels are summed in two 64-bit halves that are joined at the end; a scalar loop takes the
 * pixels left over, or the whole frame without SSE2. Both routes give the same totals, and a count
 * of 0 gives zero.
 */
#include "ocula/tamper/frame_sums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ocula {
namespace {

#if defined(__SSE2__)
// The two 64-bit halves of psadbw's result added up.
inline uint64_t HorizontalSum(__m128i sums) {
  alignas(16) uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
  return halves[0] + halves[1];
}
#endif

}  // namespace

uint64_t SumLevels(const uint8_t* levels, size_t count) {
  uint64_t sum = 0;
  size_t i = 0;
#if defined(__SSE2__)
  // psadbw against zero: eight levels summed into each 64-bit half.
  __m128i sums = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(block, zero));
  }
  sum = HorizontalSum(sums);
#endif
  // Goes on at the i where the vector loop stopped: of 35 levels it took 32, leaving 3 here.
  for (; i < count; ++i) sum += levels[i];
  return sum;
}

DifferenceSums CopyAndSumDifferences(const uint8_t* gray, const uint8_t* reference, uint8_t* current, size_t count) {
  DifferenceSums sums;
  size_t i = 0;
#if defined(__SSE2__)
  __m128i differences = _mm_setzero_si128();
  __m128i references = _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= count; i += 16) {
    const __m128i levels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gray + i));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reference + i));
    // The levels are already loaded, so copying here saves a second pass over gray.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(current + i), levels);
    differences = _mm_add_epi64(differences, _mm_sad_epu8(levels, before));
    references = _mm_add_epi64(references, _mm_sad_epu8(before, zero));
  }
  sums.difference = HorizontalSum(differences);
  sums.reference = HorizontalSum(references);
#endif
  for (; i < count; ++i) {
    // Both bytes widen to int, so the difference can be negative: 10 - 200 is -190 and adds 190.
    const int delta = reference[i] - gray[i];
    sums.difference += static_cast<uint64_t>(delta < 0 ? -delta : delta);
    sums.reference += reference[i];
    current[i] = gray[i];
  }
  return sums;
}

}  // namespace ocula
