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
  unsigned char floor;  // compare d >= floor ...
  bool never;           // ... unless no byte value reaches the threshold
  explicit ByteThreshold(int32_t threshold)
      : floor(static_cast<unsigned char>(threshold < 0 ? 0 : threshold > 255 ? 255 : threshold)),
        never(threshold > 255) {}
};

#if defined(__SSE2__)

// Bits of 16 pixels: |a - b| >= threshold.
inline unsigned DifferenceBits(__m128i a, __m128i b, __m128i floor) {
  const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, floor), d)));
}

#endif

#if OCULA_HAVE_AVX2_PATHS

// Bits of 32 pixels: |a - b| >= threshold.
OCULA_AVX2_FUNCTION inline uint32_t DifferenceBits32(__m256i a, __m256i b, __m256i floor) {
  const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(d, floor), d)));
}

OCULA_AVX2_FUNCTION void Avx2Differences(const unsigned char* oldest, const unsigned char* previous,
                                                     const unsigned char* newest, const ByteThreshold& olderLimit,
                                                     const ByteThreshold& newerLimit, BitPlane& older,
                                                     BitPlane& newer) {
  const __m256i olderFloor = _mm256_set1_epi8(static_cast<char>(olderLimit.floor));
  const __m256i newerFloor = _mm256_set1_epi8(static_cast<char>(newerLimit.floor));
  const uint64_t olderKeep = olderLimit.never ? 0 : ~uint64_t{0};
  const uint64_t newerKeep = newerLimit.never ? 0 : ~uint64_t{0};
  uint64_t* olderWords = &older.rows[0][0];
  uint64_t* newerWords = &newer.rows[0][0];
  for (std::size_t word = 0; word < kMotionPixels / 64; ++word) {
    uint64_t olderBits = 0, newerBits = 0;
    for (int k = 0; k < 2; ++k) {
      const std::size_t i = word * 64 + 32 * k;
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(oldest + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(previous + i));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newest + i));
      olderBits |= uint64_t{DifferenceBits32(a, b, olderFloor)} << (32 * k);
      newerBits |= uint64_t{DifferenceBits32(b, c, newerFloor)} << (32 * k);
    }
    olderWords[word] = olderBits & olderKeep;
    newerWords[word] = newerBits & newerKeep;
  }
}

#endif

}  // namespace

void BinarisedDifferences(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                          int32_t olderThreshold, int32_t newerThreshold, BitPlane& older, BitPlane& newer) {
  const ByteThreshold olderLimit(olderThreshold), newerLimit(newerThreshold);
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    Avx2Differences(oldest, previous, newest, olderLimit, newerLimit, older, newer);
    return;
  }
#endif
  const uint64_t olderKeep = olderLimit.never ? 0 : ~uint64_t{0};
  const uint64_t newerKeep = newerLimit.never ? 0 : ~uint64_t{0};
#if defined(__SSE2__)
  const __m128i olderFloor = _mm_set1_epi8(static_cast<char>(olderLimit.floor));
  const __m128i newerFloor = _mm_set1_epi8(static_cast<char>(newerLimit.floor));
#endif
  for (int y = 0; y < kMotionHeight; ++y) {
    for (int w = 0; w < kBitPlaneWords; ++w) {
      const std::size_t base = static_cast<std::size_t>(y) * kMotionWidth + w * 64;
      uint64_t olderBits = 0, newerBits = 0;
#if defined(__SSE2__)
      for (int k = 0; k < 4; ++k) {
        const std::size_t i = base + 16 * k;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(oldest + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newest + i));
        olderBits |= uint64_t{DifferenceBits(a, b, olderFloor)} << (16 * k);
        newerBits |= uint64_t{DifferenceBits(b, c, newerFloor)} << (16 * k);
      }
#else
      for (int b = 0; b < 64; ++b) {
        const std::size_t i = base + b;
        olderBits |= uint64_t{std::abs(oldest[i] - previous[i]) >= olderLimit.floor} << b;
        newerBits |= uint64_t{std::abs(previous[i] - newest[i]) >= newerLimit.floor} << b;
      }
#endif
      older.rows[y][w] = olderBits & olderKeep;
      newer.rows[y][w] = newerBits & newerKeep;
    }
  }
}

}  // namespace ocula
