#include "ocula/motion/bit_plane.h"

#include <cstring>

#include "ocula/platform/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if OCULA_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace ocula {
namespace {

// Eight bits to eight bytes of 0 or 255, bit 0 first.
struct ByteExpansion {
  unsigned char bytes[256][8];
  constexpr ByteExpansion() : bytes() {
    for (int v = 0; v < 256; ++v)
      for (int b = 0; b < 8; ++b) bytes[v][b] = (v & (1 << b)) ? kMaskSet : 0;
  }
};
constexpr ByteExpansion kExpansion;

#if OCULA_HAVE_AVX2_PATHS

// 32 bits to 32 bytes at a time: byte k takes bit k of the word.
OCULA_AVX2_FUNCTION void Avx2Unpack(const BitPlane& bits, unsigned char* bytes) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                          3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bitOf = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const uint64_t* words = &bits.rows[0][0];
  for (std::size_t word = 0; word < kMotionPixels / 64; ++word) {
    for (int half = 0; half < 2; ++half) {
      const uint32_t part = static_cast<uint32_t>(words[word] >> (32 * half));
      const __m256i copies = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(part)), spread);
      const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(copies, bitOf), bitOf);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + word * 64 + 32 * half), set);
    }
  }
}

#endif

}  // namespace

void ClearBitPlane(BitPlane& plane) { std::memset(&plane, 0, sizeof plane); }

void PackMaskBytes(const unsigned char* bytes, BitPlane& bits) {
  for (int y = 0; y < kMotionHeight; ++y) {
    for (int w = 0; w < kBitPlaneWords; ++w) {
      const unsigned char* p = bytes + y * kMotionWidth + w * 64;
      uint64_t word = 0;
#if defined(__SSE2__)
      const __m128i set = _mm_set1_epi8(static_cast<char>(kMaskSet));
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        word |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, set)))} << (16 * k);
      }
#else
      for (int b = 0; b < 64; ++b) word |= uint64_t{p[b] == kMaskSet} << b;
#endif
      bits.rows[y][w] = word;
    }
  }
}

void UnpackMaskBytes(const BitPlane& bits, unsigned char* bytes) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    Avx2Unpack(bits, bytes);
    return;
  }
#endif
  for (int y = 0; y < kMotionHeight; ++y) {
    for (int w = 0; w < kBitPlaneWords; ++w) {
      uint64_t word = bits.rows[y][w];
      unsigned char* p = bytes + y * kMotionWidth + w * 64;
      for (int k = 0; k < 8; ++k, word >>= 8) {
        std::memcpy(p + 8 * k, kExpansion.bytes[word & 0xFF], 8);
      }
    }
  }
}

}  // namespace ocula
