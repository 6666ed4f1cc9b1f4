#include "talkline/codec/g711_vector.h"

#include "talkline/codec/g711.h"

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE2__))
#define TALKLINE_G711_X86 1
#include <immintrin.h>
#endif

namespace talkline::g711vector {
namespace {

void EncodeTail(uint8_t* out, const int16_t* in, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = LinearToMuLaw(in[i]);
}

}  // namespace

#if defined(TALKLINE_G711_X86)

// Largest magnitude before the clip: min(m + 132, 32635) = min(m, 32503) + 132.
constexpr short kClipMagnitude = 32635 - 132;
// code of a non-negative sample = 0xFF - value7 = 0xFF + (134 << 4) - (bits >> 19).
constexpr short kCodeBase = 0xFF + (134 << 4);

// Eight samples to eight 16-bit codes.
static inline __m128i MuLaw8Sse2(__m128i x) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sign = _mm_srai_epi16(x, 15);                            // -1 where negative
  __m128i m = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);         // |x|; -32768 gives 0x8000
  m = _mm_sub_epi16(m, _mm_subs_epu16(m, _mm_set1_epi16(kClipMagnitude)));  // unsigned min
  __m128i p = _mm_add_epi16(m, _mm_set1_epi16(132));
  __m128i lo = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(p, zero))), 19);
  __m128i hi = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(p, zero))), 19);
  __m128i code = _mm_sub_epi16(_mm_set1_epi16(kCodeBase), _mm_packs_epi32(lo, hi));
  return _mm_add_epi16(code, _mm_slli_epi16(sign, 7));            // clears bit 7 where negative
}

void EncodeMuLawSse2(uint8_t* out, const int16_t* in, size_t count) {
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    __m128i a = MuLaw8Sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
    __m128i b = MuLaw8Sse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
  }
  EncodeTail(out + i, in + i, count - i);
}

// Sixteen samples to sixteen 16-bit codes.
__attribute__((target("avx2"))) static inline __m256i MuLaw16Avx2(__m256i x) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i m = _mm256_min_epu16(_mm256_abs_epi16(x), _mm256_set1_epi16(kClipMagnitude));
  __m256i p = _mm256_add_epi16(m, _mm256_set1_epi16(132));
  // unpack and pack work within each 128-bit half, so the order comes back as it was
  __m256i lo = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(p, zero))), 19);
  __m256i hi = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(p, zero))), 19);
  __m256i code = _mm256_sub_epi16(_mm256_set1_epi16(kCodeBase), _mm256_packs_epi32(lo, hi));
  return _mm256_add_epi16(code, _mm256_slli_epi16(_mm256_srai_epi16(x, 15), 7));
}

__attribute__((target("avx2"))) void EncodeMuLawAvx2(uint8_t* out, const int16_t* in, size_t count) {
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    __m256i a = MuLaw16Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)));
    __m256i b = MuLaw16Avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16)));
    // packus interleaves the 128-bit halves of a and b; put them back in order
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  EncodeMuLawSse2(out + i, in + i, count - i);
}

#else  // no vector kernels on this processor family

void EncodeMuLawSse2(uint8_t* out, const int16_t* in, size_t count) { EncodeTail(out, in, count); }
void EncodeMuLawAvx2(uint8_t* out, const int16_t* in, size_t count) { EncodeTail(out, in, count); }

#endif

}  // namespace talkline::g711vector
