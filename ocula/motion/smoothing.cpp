#include "ocula/motion/smoothing.h"

#include <cstring>

#include "ocula/platform/processor_features.h"
#include "ocula/motion/gray_table.h"

#if OCULA_HAVE_AVX2_PATHS
#include <immintrin.h>
#endif

namespace ocula {
namespace {

// A pixel's weighted term is the same in each of the nine neighbourhoods
// that hold it, so each row's terms are computed once into a ring of three
// rows, and the nine terms of an output pixel are then summed in their fixed
// order.

constexpr double kGreen = 0.587;
constexpr double kBlue = 0.114;
constexpr double kRed = 0.299;
constexpr double kFactor = 0.111;

alignas(64) double g_terms[3][kSmoothMaxWidth];

// kRgb: the pixel's bytes are red, green, blue; else blue, green, red.
template <bool kRgb>
inline double Term(const unsigned char* px) {
  const unsigned char blue = kRgb ? px[2] : px[0];
  const unsigned char red = kRgb ? px[0] : px[2];
  return ((px[1] * kGreen + blue * kBlue) + red * kRed) * kFactor;
}

inline int SumOfNine(const double* a, const double* b, const double* c, int x) {
  double s = a[x - 1];  // the sum starts at 0, and 0 + t is t for t >= 0
  s += a[x];
  s += a[x + 1];
  s += b[x - 1];
  s += b[x];
  s += b[x + 1];
  s += c[x - 1];
  s += c[x];
  s += c[x + 1];
  return static_cast<int>(s);
}

inline unsigned char Output(int level, bool toGray) {
  return toGray ? MotionGrayOf(static_cast<unsigned char>(level)) : static_cast<unsigned char>(level);
}

template <bool kRgb>
void PortableTermRow(const unsigned char* px, int width, double* terms) {
  for (int x = 0; x < width; ++x) terms[x] = Term<kRgb>(px + 3 * x);
}

template <bool kToGray>
void PortableSumRow(const double* a, const double* b, const double* c, int width, unsigned char* out) {
  for (int x = 1; x < width - 1; ++x) out[x] = Output(SumOfNine(a, b, c, x), kToGray);
}

#if OCULA_HAVE_AVX2_PATHS

// Four pixels per step in double lanes; every lane does exactly the scalar
// operations above, so the bytes are the same.
template <bool kRgb>
OCULA_AVX2_FUNCTION void Avx2TermRow(const unsigned char* px, int width, double* terms) {
  const __m128i pickFirst = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i pickGreen = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i pickThird = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m128i pickBlue = kRgb ? pickThird : pickFirst;
  const __m128i pickRed = kRgb ? pickFirst : pickThird;
  const __m256d green = _mm256_set1_pd(kGreen), blue = _mm256_set1_pd(kBlue), red = _mm256_set1_pd(kRed);
  const __m256d factor = _mm256_set1_pd(kFactor);
  int x = 0;
  // A step reads 16 bytes for its 12.
  for (; 3 * x + 16 <= 3 * width; x += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * x));
    const __m256d b = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pickBlue));
    const __m256d g = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pickGreen));
    const __m256d r = _mm256_cvtepi32_pd(_mm_shuffle_epi8(bytes, pickRed));
    const __m256d weighted =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(g, green), _mm256_mul_pd(b, blue)), _mm256_mul_pd(r, red));
    _mm256_storeu_pd(terms + x, _mm256_mul_pd(weighted, factor));
  }
  for (; x < width; ++x) terms[x] = Term<kRgb>(px + 3 * x);
}

OCULA_AVX2_FUNCTION inline __m128i Avx2Levels(const double* a, const double* b, const double* c, int x) {
  __m256d s = _mm256_loadu_pd(a + x - 1);
  s = _mm256_add_pd(s, _mm256_loadu_pd(a + x));
  s = _mm256_add_pd(s, _mm256_loadu_pd(a + x + 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(b + x - 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(b + x));
  s = _mm256_add_pd(s, _mm256_loadu_pd(b + x + 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(c + x - 1));
  s = _mm256_add_pd(s, _mm256_loadu_pd(c + x));
  s = _mm256_add_pd(s, _mm256_loadu_pd(c + x + 1));
  return _mm256_cvttpd_epi32(s);
}

// Gray levels of 16 smoothed levels: clamp to 16..235, then one less where
// the gray table's drop map says so (the table, 16 lookups at a time).
OCULA_AVX2_FUNCTION inline __m128i Avx2Gray(__m128i levels, __m128i dropLow, __m128i dropHigh) {
  const __m128i bitOf = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  const __m128i byteIndex = _mm_and_si128(_mm_srli_epi16(levels, 3), _mm_set1_epi8(0x1F));
  const __m128i inHigh = _mm_cmpgt_epi8(byteIndex, _mm_set1_epi8(15));
  const __m128i dropByte =
      _mm_blendv_epi8(_mm_shuffle_epi8(dropLow, byteIndex), _mm_shuffle_epi8(dropHigh, byteIndex), inHigh);
  const __m128i bit = _mm_shuffle_epi8(bitOf, _mm_and_si128(levels, _mm_set1_epi8(7)));
  const __m128i drops = _mm_cmpeq_epi8(_mm_and_si128(dropByte, bit), bit);  // 0xFF (= -1) where set
  const __m128i clamped = _mm_min_epu8(_mm_max_epu8(levels, _mm_set1_epi8(static_cast<char>(kMotionGrayMin))),
                                       _mm_set1_epi8(static_cast<char>(kMotionGrayMax)));
  return _mm_add_epi8(clamped, drops);
}

template <bool kToGray>
OCULA_AVX2_FUNCTION void Avx2SumRow(const double* a, const double* b, const double* c, int width,
                                                unsigned char* out) {
  // 16 levels per step; the last step overlaps the one before so that the
  // row ends exactly at column width - 2 (the output is not an input).
  const int last = width - 1 - 16;
  const unsigned char* drop = MotionGrayDropBits();
  const __m128i dropLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop));
  const __m128i dropHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop + 16));
  for (int x = 1; last >= 1; x += 16) {
    if (x > last) x = last;
    const __m128i l0 = Avx2Levels(a, b, c, x), l1 = Avx2Levels(a, b, c, x + 4);
    const __m128i l2 = Avx2Levels(a, b, c, x + 8), l3 = Avx2Levels(a, b, c, x + 12);
    __m128i levels = _mm_packus_epi16(_mm_packus_epi32(l0, l1), _mm_packus_epi32(l2, l3));
    if (kToGray) levels = Avx2Gray(levels, dropLow, dropHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), levels);
    if (x == last) return;
  }
  for (int x = 1; x < width - 1; ++x) out[x] = Output(SumOfNine(a, b, c, x), kToGray);
}

#endif

// terms: a ring of three rows of `width` weighted terms.
template <typename TermRowFn, typename SumRowFn>
void Smooth(TermRowFn termRow, SumRowFn sumRow, bool toGray, const unsigned char* frame, int width, int height,
            double* terms, unsigned char* out) {
  const unsigned char border = Output(0, toGray);
  const size_t w = static_cast<size_t>(width);
  if (width < 3 || height < 3) {
    std::memset(out, border, w * height);
    return;
  }
  const size_t stride = w * 3;
  std::memset(out, border, w);
  const auto ringRow = [&](int y) { return terms + static_cast<size_t>(y % 3) * w; };
  termRow(frame, width, ringRow(0));
  termRow(frame + stride, width, ringRow(1));
  for (int y = 1; y < height - 1; ++y) {
    termRow(frame + (y + 1) * stride, width, ringRow(y + 1));
    unsigned char* row = out + y * w;
    row[0] = border;
    sumRow(ringRow(y - 1), ringRow(y), ringRow(y + 1), width, row);
    row[width - 1] = border;
  }
  std::memset(out + (height - 1) * w, border, w);
}

template <bool kRgb>
void SmoothOn(bool toGray, const unsigned char* frame, int width, int height, double* terms, unsigned char* out) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    if (toGray)
      Smooth(Avx2TermRow<kRgb>, Avx2SumRow<true>, true, frame, width, height, terms, out);
    else
      Smooth(Avx2TermRow<kRgb>, Avx2SumRow<false>, false, frame, width, height, terms, out);
    return;
  }
#endif
  if (toGray)
    Smooth(PortableTermRow<kRgb>, PortableSumRow<true>, true, frame, width, height, terms, out);
  else
    Smooth(PortableTermRow<kRgb>, PortableSumRow<false>, false, frame, width, height, terms, out);
}

bool SmoothFrameOn(bool toGray, const unsigned char* frame, int width, int height, unsigned char* out) {
  if (width < 1 || width > kSmoothMaxWidth || height < 1) return false;  // the term ring holds 320 columns
  SmoothOn<false>(toGray, frame, width, height, &g_terms[0][0], out);
  return true;
}

}  // namespace

bool SmoothFrame(const unsigned char* frame, int width, int height, unsigned char* smoothed) {
  return SmoothFrameOn(false, frame, width, height, smoothed);
}

bool SmoothFrameToGray(const unsigned char* frame, int width, int height, unsigned char* gray) {
  return SmoothFrameOn(true, frame, width, height, gray);
}

void SmoothFrameToGray(const unsigned char* frame, int width, int height, bool rgbOrder, double* terms,
                       unsigned char* gray) {
  if (rgbOrder)
    SmoothOn<true>(true, frame, width, height, terms, gray);
  else
    SmoothOn<false>(true, frame, width, height, terms, gray);
}

}  // namespace ocula
