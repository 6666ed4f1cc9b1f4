#include "ocula/tamper/gray_conversion.h"

#include <array>

#include "ocula/platform/processor_features.h"

#if OCULA_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace ocula {
namespace {

uint8_t Widen5(unsigned field) { return static_cast<uint8_t>((field << 3) | (field >> 2)); }
uint8_t Widen6(unsigned field) { return static_cast<uint8_t>((field << 2) | (field >> 4)); }

// Every RGB565 value has one gray level: a 64 KiB table built on first use.
const std::array<uint8_t, 65536>& Gray565Table() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> levels{};
    for (unsigned value = 0; value < 65536; ++value) {
      levels[value] = GrayLevel(Widen5(value >> 11), Widen6((value >> 5) & 0x3F), Widen5(value & 0x1F));
    }
    return levels;
  }();
  return table;
}

void ConvertThreeBytePixels(const uint8_t* frame, size_t pixels, uint8_t* gray) {
  for (size_t i = 0; i < pixels; ++i, frame += 3) gray[i] = GrayLevel(frame[0], frame[1], frame[2]);
}

void ConvertTwoBytePixels(const uint8_t* frame, size_t pixels, uint8_t* gray) {
  const std::array<uint8_t, 65536>& table = Gray565Table();
  for (size_t i = 0; i < pixels; ++i, frame += 2) gray[i] = table[frame[0] | (frame[1] << 8)];
}

#if OCULA_HAVE_AVX2_PATHS

// The double-precision level equals the integer k / 1000, with
// k = 299 b0 + 587 b1 + 114 b2, whenever k is not a multiple of 1000: the
// rounding errors of the products and sums (below 1e-13) cannot carry a
// value that is at least 0.001 away from an integer across it. When k is a
// multiple of 1000 the double result lands on k / 1000 or just below it, so
// those pixels take the double formula. Gray pixels (b0 = b1 = b2 = v) are
// all of that kind, with k / 1000 = v; whether v drops to v - 1 is a
// 256-bit table.
struct GrayPixelDrops {
  alignas(32) uint8_t bits[32] = {};
  GrayPixelDrops() {
    for (int v = 0; v < 256; ++v) {
      if (GrayLevel(uint8_t(v), uint8_t(v), uint8_t(v)) != v) bits[v >> 3] |= static_cast<uint8_t>(1u << (v & 7));
    }
  }
};

const GrayPixelDrops& Drops() {
  static const GrayPixelDrops drops;
  return drops;
}

// Four pixels per 128-bit lane: 12 bytes at `p`, another 12 at `p + 48`.
OCULA_AVX2_FUNCTION inline __m256i LoadPixelWindows(const uint8_t* p) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), 1);
}

// Bit v of the 256-bit table for each byte v of `levels`: 1 or 0 per byte.
OCULA_AVX2_FUNCTION inline __m256i TableBits(__m256i table, __m256i levels) {
  const __m256i byteIndex = _mm256_and_si256(_mm256_srli_epi16(levels, 3), _mm256_set1_epi8(0x1F));
  const __m256i lowHalf = _mm256_permute2x128_si256(table, table, 0x00);
  const __m256i highHalf = _mm256_permute2x128_si256(table, table, 0x11);
  const __m256i inHigh = _mm256_cmpgt_epi8(byteIndex, _mm256_set1_epi8(15));
  const __m256i lowIndex = _mm256_and_si256(byteIndex, _mm256_set1_epi8(0x0F));
  const __m256i tableByte = _mm256_blendv_epi8(_mm256_shuffle_epi8(lowHalf, lowIndex),
                                               _mm256_shuffle_epi8(highHalf, lowIndex), inHigh);
  const __m256i bitOf = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                                         32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m256i bit = _mm256_shuffle_epi8(bitOf, _mm256_and_si256(levels, _mm256_set1_epi8(7)));
  const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(tableByte, bit), bit);
  return _mm256_and_si256(set, _mm256_set1_epi8(1));
}

// 32 pixels per step; the loads of a step reach 4 bytes past its 96, so the
// last pixels go through the scalar formula.
OCULA_AVX2_FUNCTION void ConvertThreeBytePixelsAvx2(const uint8_t* frame, size_t pixels,
                                                                uint8_t* gray) {
  const __m256i pairShuffle = _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1,
                                               3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m256i blueShuffle = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1,
                                               -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i redGreenWeights = _mm256_set1_epi32(299 | (587 << 16));
  const __m256i blueWeight = _mm256_set1_epi32(114);
  const __m256i low3 = _mm256_set1_epi32(7);
  const __m256i low8 = _mm256_set1_epi32(0xFF);
  const __m256i zero = _mm256_setzero_si256();
  // k / 8 < 31875; (k / 8) / 125 = (k / 8 * 33555) >> 22 on that range.
  const __m256i reciprocal = _mm256_set1_epi16(static_cast<short>(33555));
  const __m256i c125 = _mm256_set1_epi16(125);
  const __m256i dropTable = _mm256_load_si256(reinterpret_cast<const __m256i*>(Drops().bits));

  size_t i = 0;
  for (; i + 34 <= pixels; i += 32) {
    const uint8_t* p = frame + 3 * i;
    __m256i k[4], redGreen[4], blue[4];
    for (int j = 0; j < 4; ++j) {
      const __m256i window = LoadPixelWindows(p + 12 * j);
      redGreen[j] = _mm256_shuffle_epi8(window, pairShuffle);  // r | g << 16
      blue[j] = _mm256_shuffle_epi8(window, blueShuffle);
      k[j] = _mm256_add_epi32(_mm256_madd_epi16(redGreen[j], redGreenWeights),
                              _mm256_madd_epi16(blue[j], blueWeight));
    }
    const __m256i x01 = _mm256_packs_epi32(_mm256_srai_epi32(k[0], 3), _mm256_srai_epi32(k[1], 3));
    const __m256i x23 = _mm256_packs_epi32(_mm256_srai_epi32(k[2], 3), _mm256_srai_epi32(k[3], 3));
    const __m256i q01 = _mm256_srli_epi16(_mm256_mulhi_epu16(x01, reciprocal), 6);
    const __m256i q23 = _mm256_srli_epi16(_mm256_mulhi_epu16(x23, reciprocal), 6);
    const __m256i levels = _mm256_packus_epi16(q01, q23);
    const __m256i whole01 = _mm256_and_si256(
        _mm256_cmpeq_epi16(x01, _mm256_mullo_epi16(q01, c125)),
        _mm256_packs_epi32(_mm256_cmpeq_epi32(_mm256_and_si256(k[0], low3), zero),
                           _mm256_cmpeq_epi32(_mm256_and_si256(k[1], low3), zero)));
    const __m256i whole23 = _mm256_and_si256(
        _mm256_cmpeq_epi16(x23, _mm256_mullo_epi16(q23, c125)),
        _mm256_packs_epi32(_mm256_cmpeq_epi32(_mm256_and_si256(k[2], low3), zero),
                           _mm256_cmpeq_epi32(_mm256_and_si256(k[3], low3), zero)));
    const __m256i whole = _mm256_packs_epi16(whole01, whole23);  // k a multiple of 1000
    const unsigned wholeMask = static_cast<unsigned>(_mm256_movemask_epi8(whole));
    if (wholeMask == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + i), levels);
      continue;
    }
    __m256i sameLevel[4];
    for (int j = 0; j < 4; ++j) {
      const __m256i red = _mm256_and_si256(redGreen[j], low8);
      const __m256i green = _mm256_srli_epi32(redGreen[j], 16);
      sameLevel[j] = _mm256_and_si256(_mm256_cmpeq_epi32(red, green), _mm256_cmpeq_epi32(green, blue[j]));
    }
    const __m256i grayPixel = _mm256_packs_epi16(_mm256_packs_epi32(sameLevel[0], sameLevel[1]),
                                                 _mm256_packs_epi32(sameLevel[2], sameLevel[3]));
    const __m256i drop = _mm256_and_si256(TableBits(dropTable, levels), grayPixel);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gray + i), _mm256_sub_epi8(levels, drop));
    unsigned others = wholeMask & ~static_cast<unsigned>(_mm256_movemask_epi8(grayPixel));
    while (others != 0) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(others));
      others &= others - 1;
      const uint8_t* pixel = p + 3 * j;
      gray[i + j] = GrayLevel(pixel[0], pixel[1], pixel[2]);
    }
  }
  ConvertThreeBytePixels(frame + 3 * i, pixels - i, gray + i);
}

#endif

}  // namespace

uint8_t GrayLevel565(uint16_t pixel) { return Gray565Table()[pixel]; }

void ConvertToGray(const uint8_t* frame, size_t pixels, bool twoBytePixels, uint8_t* gray) {
  if (twoBytePixels) {
    ConvertTwoBytePixels(frame, pixels, gray);
    return;
  }
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    ConvertThreeBytePixelsAvx2(frame, pixels, gray);
    return;
  }
#endif
  ConvertThreeBytePixels(frame, pixels, gray);
}

}  // namespace ocula
