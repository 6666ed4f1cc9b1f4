/*
 * Converts between byte masks and packed planes, and clears, copies, intersects and counts the
 * packed form. Packing and unpacking go row by row, as whole 64-pixel words and then one partial
 * word when the width is not a multiple of 64. Counting instead runs over a plane's words as one
 * block, padding included, so it is right only while the bits past each row's end are 0; packing
 * keeps that by building the partial word from zero. Unpacking and counting choose their AVX2 or
 * portable path at each call.
 */
#include "ocula/motion/bit_plane.h"

#include <cstring>
#include <new>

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

// The pixels of a row's last, partial word: bit by bit.
uint64_t PackTail(const unsigned char* p, int count, bool nonZero) {
  uint64_t word = 0;
  // The value is widened before the shift because b can reach 63, beyond what an int shift allows.
  // Bytes 255, 7, 0 give 1 when only full mask bytes count and 3 when nonZero is set.
  for (int b = 0; b < count; ++b) word |= uint64_t{nonZero ? p[b] != 0 : p[b] == kMaskSet} << b;
  return word;
}

void UnpackTail(uint64_t word, int count, unsigned char* p) {
  for (int b = 0; b < count; ++b) p[b] = ((word >> b) & 1u) ? kMaskSet : 0;
}

void PortableUnpackWord(uint64_t word, unsigned char* p) {
  // The lowest byte goes first, so pixel order follows bit order: 0x0201 sets p[0] from its low
  // byte and p[9] from the next.
  for (int k = 0; k < 8; ++k, word >>= 8) std::memcpy(p + 8 * k, kExpansion.bytes[word & 0xFF], 8);
}

#if OCULA_HAVE_AVX2_PATHS

// 32 bits to 32 bytes at a time: byte k takes bit k of the word.
OCULA_AVX2_FUNCTION void Avx2Unpack(BitPlane bits, unsigned char* bytes) {
  // The shuffle picks bytes only within its own 128-bit half, so the 32 bits are first repeated
  // across the whole register; the upper half can then reach bytes 2 and 3.
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2,
                                          3, 3, 3, 3, 3, 3, 3, 3);
  // Stored low byte first, this tests bit 0 in byte 0 up to bit 7 in byte 7, then repeats for the
  // next source byte.
  const __m256i bitOf = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const int fullWords = bits.width / 64;
  const int tail = bits.width % 64;
  for (int y = 0; y < bits.height; ++y) {
    const uint64_t* words = bits.Row(y);
    unsigned char* row = bytes + static_cast<std::size_t>(y) * bits.width;
    for (int w = 0; w < fullWords; ++w) {
      for (int half = 0; half < 2; ++half) {
        const uint32_t part = static_cast<uint32_t>(words[w] >> (32 * half));
        const __m256i copies = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(part)), spread);
        // Comparing with the tested bit, not with zero, turns a set bit straight into 255 and a
        // clear one into 0.
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(copies, bitOf), bitOf);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + w * 64 + 32 * half), set);
      }
    }
    // A full-width store here would run into the next row, or past the buffer on the last one.
    if (tail) UnpackTail(words[fullWords], tail, row + fullWords * 64);
  }
}

// Set bits of words[i] (& also[i] when also is not null), 256 bits per step:
// each nibble's count from a table, the byte counts summed per 64-bit lane.
OCULA_AVX2_FUNCTION std::size_t Avx2CountSetBits(const uint64_t* words, const uint64_t* also, std::size_t count) {
  const __m256i nibbleBits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                              2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  __m256i sums = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
    if (also != nullptr) v = _mm256_and_si256(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(also + i)));
    const __m256i low = _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(v, lowNibble));
    // There is no 8-bit shift, so the 16-bit one drags in bits of the neighbouring byte, which the
    // mask removes.
    const __m256i high = _mm256_shuffle_epi8(nibbleBits, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibble));
    // A byte's two counts add up to at most 8, so the byte addition cannot overflow before the
    // sums go into 64-bit lanes.
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256()));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  std::size_t n = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; i < count; ++i) n += SetBitsOf(also != nullptr ? words[i] & also[i] : words[i]);
  return n;
}

#endif

std::size_t CountBits(const uint64_t* words, const uint64_t* also, std::size_t count) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) return Avx2CountSetBits(words, also, count);
#endif
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) n += SetBitsOf(also != nullptr ? words[i] & also[i] : words[i]);
  return n;
}

}  // namespace

bool BitPlaneBuffer::Allocate(int width, int height) {
  const int stride = BitPlaneStride(width);
  const std::size_t count = static_cast<std::size_t>(height) * stride;
  words_.reset(new (std::nothrow) uint64_t[count]());
  if (!words_) return false;
  view_ = BitPlane{words_.get(), width, height, stride};
  return true;
}

void ClearBitPlane(BitPlane plane) { std::memset(plane.words, 0, plane.WordCount() * sizeof(uint64_t)); }

void CopyBitPlane(BitPlane from, BitPlane to) {
  std::memcpy(to.words, from.words, from.WordCount() * sizeof(uint64_t));
}

void AndBitPlanes(BitPlane a, BitPlane b, BitPlane out) {
  const std::size_t n = a.WordCount();
  // Padding stays 0 because both inputs have it 0.
  for (std::size_t i = 0; i < n; ++i) out.words[i] = a.words[i] & b.words[i];
}

std::size_t CountSetBits(BitPlane plane) { return CountBits(plane.words, nullptr, plane.WordCount()); }

std::size_t CountSetBitsOfBoth(BitPlane a, BitPlane b) { return CountBits(a.words, b.words, a.WordCount()); }

namespace {

// kWidth: the plane's width when known at compile time (the process-wide
// detector's 320), else 0.
template <int kWidth>
void PackRows(const unsigned char* bytes, BitPlane bits) {
  // A width fixed at compile time makes the divisions and the tail test constants: 320 gives five
  // full words and no tail.
  const int width = kWidth ? kWidth : bits.width;
  const int fullWords = width / 64;
  const int tail = width % 64;
  for (int y = 0; y < bits.height; ++y) {
    const unsigned char* row = bytes + static_cast<std::size_t>(y) * width;
    uint64_t* words = bits.words + static_cast<std::size_t>(y) * BitPlaneStride(width);
    for (int w = 0; w < fullWords; ++w) {
      const unsigned char* p = row + w * 64;
      uint64_t word = 0;
#if defined(__SSE2__)
      const __m128i set = _mm_set1_epi8(static_cast<char>(kMaskSet));
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        // Each step yields 16 bits, first pixel lowest; k = 2 places them at bits 32 to 47.
        word |= uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, set)))} << (16 * k);
      }
#else
      word = PackTail(p, 64, false);
#endif
      words[w] = word;
    }
    // Width 100 has one full word and a tail of 36, leaving bits 36 to 63 at 0.
    if (tail) words[fullWords] = PackTail(row + fullWords * 64, tail, false);
  }
}

}  // namespace

void PackMaskBytes(const unsigned char* bytes, BitPlane bits) {
  if (bits.width == kMotionWidth)
    PackRows<kMotionWidth>(bytes, bits);
  else
    PackRows<0>(bytes, bits);
}

void PackNonZeroBytes(const unsigned char* bytes, BitPlane bits) {
  const int fullWords = bits.width / 64;
  const int tail = bits.width % 64;
  for (int y = 0; y < bits.height; ++y) {
    const unsigned char* row = bytes + static_cast<std::size_t>(y) * bits.width;
    uint64_t* words = bits.Row(y);
    for (int w = 0; w < fullWords; ++w) words[w] = PackTail(row + w * 64, 64, true);
    if (tail) words[fullWords] = PackTail(row + fullWords * 64, tail, true);
  }
}

void UnpackMaskBytes(BitPlane bits, unsigned char* bytes) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    Avx2Unpack(bits, bytes);
    return;
  }
#endif
  const int fullWords = bits.width / 64;
  const int tail = bits.width % 64;
  for (int y = 0; y < bits.height; ++y) {
    const uint64_t* words = bits.Row(y);
    unsigned char* row = bytes + static_cast<std::size_t>(y) * bits.width;
    for (int w = 0; w < fullWords; ++w) PortableUnpackWord(words[w], row + w * 64);
    if (tail) UnpackTail(words[fullWords], tail, row + fullWords * 64);
  }
}

}  // namespace ocula
