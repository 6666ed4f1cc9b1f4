#include "ocula/motion/bit_plane.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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
