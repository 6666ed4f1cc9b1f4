/*
 * Compares three frames in one pass and writes two bit planes, oldest against previous and
 * previous against newest. Each threshold is first reduced to a byte floor and a keep mask, so the
 * row functions need only unsigned byte comparisons. The AVX2 or portable row function is chosen
 * once per call and handles runs of 64 pixels; columns left over at a row's end go through
 * ScalarBits. Result words are stored, not merged, so the planes need no clearing beforehand.
 */
#include "ocula/motion/frame_difference.h"

#include <cstdlib>

#include "ocula/platform/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if OCULA_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace ocula {
namespace {

// A threshold as a byte comparison: d >= threshold for every byte value d.
struct ByteThreshold {
  // Clamping keeps the meaning at the low end: a negative threshold becomes 0, which each
  // difference reaches.
  unsigned char floor;  // compare d >= floor ...
  // A threshold of 300 has floor 255, which a difference of 255 would pass; the zero mask clears
  // that bit.
  uint64_t keep;        // ... unless no byte value reaches the threshold (0)
  explicit ByteThreshold(int32_t threshold)
      : floor(static_cast<unsigned char>(threshold < 0 ? 0 : threshold > 255 ? 255 : threshold)),
        keep(threshold > 255 ? 0 : ~uint64_t{0}) {}
};

// Bits of `count` pixels, one at a time: |a - b| >= floor.
uint64_t ScalarBits(const unsigned char* a, const unsigned char* b, int count, unsigned char floor) {
  uint64_t bits = 0;
  // The bytes are promoted to int, so 10 - 250 is -240 and its absolute value 240, with no wrap.
  for (int i = 0; i < count; ++i) bits |= uint64_t{std::abs(a[i] - b[i]) >= floor} << i;
  return bits;
}

#if defined(__SSE2__)

// Bits of 16 pixels: |a - b| >= threshold.
inline unsigned DifferenceBits(__m128i a, __m128i b, __m128i floor) {
  // Saturating subtraction gives 0 in the direction that would go negative, so the OR is the
  // absolute difference: for 10 and 250 it joins 0 and 240.
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  // SSE2 has no unsigned byte >=, so the test is whether the maximum equals d: with floor 20, 20
  // passes and 19 does not.
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, floor), d)));
}

#endif

// One row's full words, 64 pixels each.
void PortableRowWords(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                      int words, const ByteThreshold& olderLimit, const ByteThreshold& newerLimit, uint64_t* older,
                      uint64_t* newer) {
#if defined(__SSE2__)
  const __m128i olderFloor = _mm_set1_epi8(static_cast<char>(olderLimit.floor));
  const __m128i newerFloor = _mm_set1_epi8(static_cast<char>(newerLimit.floor));
#endif
  for (int w = 0; w < words; ++w) {
    const int base = w * 64;
    uint64_t olderBits = 0, newerBits = 0;
#if defined(__SSE2__)
    for (int k = 0; k < 4; ++k) {
      const int i = base + 16 * k;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldest + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newest + i));
      olderBits |= uint64_t{DifferenceBits(a, b, olderFloor)} << (16 * k);
      newerBits |= uint64_t{DifferenceBits(b, c, newerFloor)} << (16 * k);
    }
#else
    olderBits = ScalarBits(oldest + base, previous + base, 64, olderLimit.floor);
    newerBits = ScalarBits(previous + base, newest + base, 64, newerLimit.floor);
#endif
    older[w] = olderBits & olderLimit.keep;
    newer[w] = newerBits & newerLimit.keep;
  }
}

#if OCULA_HAVE_AVX2_PATHS

// Bits of 32 pixels: |a - b| >= threshold.
OCULA_AVX2_FUNCTION inline uint32_t DifferenceBits32(__m256i a, __m256i b, __m256i floor) {
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
  // The mask comes back as a signed int; the cast keeps pixel 31's bit from spreading into the
  // upper half when the result is widened to 64 bits.
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(d, floor), d)));
}

OCULA_AVX2_FUNCTION void Avx2RowWords(const unsigned char* oldest, const unsigned char* previous,
                                      const unsigned char* newest, int words, const ByteThreshold& olderLimit,
                                      const ByteThreshold& newerLimit, uint64_t* older, uint64_t* newer) {
  const __m256i olderFloor = _mm256_set1_epi8(static_cast<char>(olderLimit.floor));
  const __m256i newerFloor = _mm256_set1_epi8(static_cast<char>(newerLimit.floor));
  for (int w = 0; w < words; ++w) {
    uint64_t olderBits = 0, newerBits = 0;
    for (int k = 0; k < 2; ++k) {
      const int i = w * 64 + 32 * k;
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldest + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newest + i));
      olderBits |= uint64_t{DifferenceBits32(a, b, olderFloor)} << (32 * k);
      newerBits |= uint64_t{DifferenceBits32(b, c, newerFloor)} << (32 * k);
    }
    older[w] = olderBits & olderLimit.keep;
    newer[w] = newerBits & newerLimit.keep;
  }
}

#endif

}  // namespace

void BinarisedDifferences(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                          int32_t olderThreshold, int32_t newerThreshold, BitPlane older, BitPlane newer) {
  const ByteThreshold olderLimit(olderThreshold), newerLimit(newerThreshold);
  const int width = older.width;
  const int fullWords = width / 64;
  const int tail = width % 64;
  auto rowWords = PortableRowWords;
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) rowWords = Avx2RowWords;
#endif
  // A 320 x 240 frame becomes one call for 1200 words, since neither bytes nor words have a gap
  // between rows.
  if (tail == 0) {  // rows of whole words: the plane is one run of words
    rowWords(oldest, previous, newest, fullWords * older.height, olderLimit, newerLimit, older.words, newer.words);
    return;
  }
  for (int y = 0; y < older.height; ++y) {
    const std::size_t base = static_cast<std::size_t>(y) * width;
    uint64_t* olderRow = older.Row(y);
    uint64_t* newerRow = newer.Row(y);
    // With a width below 64, fullWords is 0 and this writes nothing.
    rowWords(oldest + base, previous + base, newest + base, fullWords, olderLimit, newerLimit, olderRow, newerRow);
    if (tail) {
      const std::size_t i = base + static_cast<std::size_t>(fullWords) * 64;
      // Only tail bytes are read, so the last row does not read past the frame's end.
      olderRow[fullWords] = ScalarBits(oldest + i, previous + i, tail, olderLimit.floor) & olderLimit.keep;
      newerRow[fullWords] = ScalarBits(previous + i, newest + i, tail, newerLimit.floor) & newerLimit.keep;
    }
  }
}

}  // namespace ocula
