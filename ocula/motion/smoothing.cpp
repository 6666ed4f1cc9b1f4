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

// The AVX2 path computes the same levels in integers. With the weights in
// thousandths, W = 587 green + 114 blue + 299 red per pixel and N the sum
// of W over the nine pixels, the exact value of the defined sum is
// N * 111 / 10^6. The double sum stays within 1e-12 of it, and a value that
// is not whole lies at least 1e-6 from an integer, so the truncated double
// sum is N * 111 / 10^6 rounded down, unless that value is whole. It is
// whole only for N = 0 (nine black pixels: every term and the sum are
// exactly 0), 1,000,000 and 2,000,000; those two take the double sum itself.
// N is a sum of integers, so its nine terms may be added in any order: each
// row's sums of three neighbours are computed once, into a ring.

constexpr int32_t kWeightGreen = 587, kWeightBlue = 114, kWeightRed = 299;
constexpr double kLevelPerWeight = 111e-6;
constexpr int32_t kWholeSums[2] = {1000000, 2000000};

// Stores and loads of the int32 rows, which live in the caller's ring of
// doubles (through memcpy and the intrinsics, which may alias anything).
inline void PutWeight(int32_t* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
inline int32_t GetWeight(const int32_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <bool kRgb>
inline int32_t WeightOf(const unsigned char* px) {
  const int32_t blue = kRgb ? px[2] : px[0];
  const int32_t red = kRgb ? px[0] : px[2];
  return kWeightGreen * px[1] + kWeightBlue * blue + kWeightRed * red;
}

// The level of pixel x of the rows whose pixels start at rows[0..2], by the
// definition's double sum.
template <bool kRgb>
inline int DoubleLevel(const unsigned char* const rows[3], int x) {
  double s = Term<kRgb>(rows[0] + 3 * (x - 1));
  s += Term<kRgb>(rows[0] + 3 * x);
  s += Term<kRgb>(rows[0] + 3 * (x + 1));
  s += Term<kRgb>(rows[1] + 3 * (x - 1));
  s += Term<kRgb>(rows[1] + 3 * x);
  s += Term<kRgb>(rows[1] + 3 * (x + 1));
  s += Term<kRgb>(rows[2] + 3 * (x - 1));
  s += Term<kRgb>(rows[2] + 3 * x);
  s += Term<kRgb>(rows[2] + 3 * (x + 1));
  return static_cast<int>(s);
}

// sums[x] = W(x - 1) + W(x) + W(x + 1) for x = 1 .. width - 2, with
// `weights` (width values) as working storage.
template <bool kRgb>
OCULA_AVX2_FUNCTION void Avx2NeighbourSums(const unsigned char* px, int width, int32_t* weights, int32_t* sums) {
  // Eight pixels per step, four per 128-bit lane: (green, blue) as 16-bit
  // pairs for one multiply-add, red for another.
  const int g = 1, b = kRgb ? 2 : 0, r = kRgb ? 0 : 2;
  const __m256i pickGreenBlue = _mm256_setr_epi8(
      g, -1, b, -1, 3 + g, -1, 3 + b, -1, 6 + g, -1, 6 + b, -1, 9 + g, -1, 9 + b, -1,  //
      g, -1, b, -1, 3 + g, -1, 3 + b, -1, 6 + g, -1, 6 + b, -1, 9 + g, -1, 9 + b, -1);
  const __m256i pickRed = _mm256_setr_epi8(r, -1, -1, -1, 3 + r, -1, -1, -1, 6 + r, -1, -1, -1, 9 + r, -1, -1, -1,
                                           r, -1, -1, -1, 3 + r, -1, -1, -1, 6 + r, -1, -1, -1, 9 + r, -1, -1, -1);
  const __m256i greenBlueWeights = _mm256_set1_epi32((kWeightBlue << 16) | kWeightGreen);
  const __m256i redWeight = _mm256_set1_epi32(kWeightRed);
  int x = 0;
  for (; 3 * x + 28 <= 3 * width; x += 8) {  // the second half reads 16 bytes for its 12
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * x));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 3 * x + 12));
    const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    const __m256i w = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pickGreenBlue), greenBlueWeights),
                                       _mm256_madd_epi16(_mm256_shuffle_epi8(bytes, pickRed), redWeight));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(weights + x), w);
  }
  for (; x < width; ++x) PutWeight(weights + x, WeightOf<kRgb>(px + 3 * x));
  x = 1;
  for (; x + 8 <= width - 1; x += 8) {
    const __m256i left = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x - 1));
    const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x));
    const __m256i right = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + x + 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + x), _mm256_add_epi32(_mm256_add_epi32(left, centre), right));
  }
  for (; x < width - 1; ++x)
    PutWeight(sums + x, GetWeight(weights + x - 1) + GetWeight(weights + x) + GetWeight(weights + x + 1));
}

// Four levels of N: N * 111 / 10^6 rounded down, exact for every N that is
// not a whole sum (the product's error is below 1e-13).
OCULA_AVX2_FUNCTION inline __m128i Avx2LevelsOf(__m128i n) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kLevelPerWeight)));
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

// N of columns x to x + 7: the neighbour sums of the three rows added.
OCULA_AVX2_FUNCTION inline __m256i Avx2SumOfThree(const int32_t* a, const int32_t* b, const int32_t* c, int x) {
  const __m256i sa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + x));
  const __m256i sb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
  const __m256i sc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c + x));
  return _mm256_add_epi32(_mm256_add_epi32(sa, sb), sc);
}

// Output row from the neighbour sums of the rows above, at and below it.
// rows: the three frame rows, for the pixels whose sum is whole.
template <bool kRgb, bool kToGray>
OCULA_AVX2_FUNCTION void Avx2SumRow(const int32_t* a, const int32_t* b, const int32_t* c,
                                    const unsigned char* const rows[3], int width, unsigned char* out) {
  const unsigned char* drop = MotionGrayDropBits();
  const __m128i dropLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop));
  const __m128i dropHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(drop + 16));
  const __m256i whole0 = _mm256_set1_epi32(kWholeSums[0]), whole1 = _mm256_set1_epi32(kWholeSums[1]);
  // 16 levels per step; the last step overlaps the one before so that the
  // row ends exactly at column width - 2 (the output is not an input). The
  // caller ensures width - 2 >= 16.
  const int last = width - 1 - 16;
  for (int x = 1;; x += 16) {
    if (x > last) x = last;
    const __m256i n0 = Avx2SumOfThree(a, b, c, x), n1 = Avx2SumOfThree(a, b, c, x + 8);
    const __m128i l0 = Avx2LevelsOf(_mm256_castsi256_si128(n0)), l1 = Avx2LevelsOf(_mm256_extracti128_si256(n0, 1));
    const __m128i l2 = Avx2LevelsOf(_mm256_castsi256_si128(n1)), l3 = Avx2LevelsOf(_mm256_extracti128_si256(n1, 1));
    __m128i levels = _mm_packus_epi16(_mm_packus_epi32(l0, l1), _mm_packus_epi32(l2, l3));
    if (kToGray) levels = Avx2Gray(levels, dropLow, dropHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), levels);
    const __m256i whole = _mm256_or_si256(
        _mm256_packs_epi32(_mm256_cmpeq_epi32(n0, whole0), _mm256_cmpeq_epi32(n1, whole0)),
        _mm256_packs_epi32(_mm256_cmpeq_epi32(n0, whole1), _mm256_cmpeq_epi32(n1, whole1)));
    if (!_mm256_testz_si256(whole, whole)) {
      for (int k = 0; k < 16; ++k) {
        const int32_t n = GetWeight(a + x + k) + GetWeight(b + x + k) + GetWeight(c + x + k);
        if (n == kWholeSums[0] || n == kWholeSums[1]) out[x + k] = Output(DoubleLevel<kRgb>(rows, x + k), kToGray);
      }
    }
    if (x == last) return;
  }
}

// The whole frame; terms (3 x width doubles) holds the ring of three rows of
// neighbour sums and one row of weights. Rows narrower than 18 pixels take
// the portable path.
template <bool kRgb, bool kToGray>
OCULA_AVX2_FUNCTION void Avx2Smooth(const unsigned char* frame, int width, int height, double* terms,
                                    unsigned char* out) {
  const unsigned char border = Output(0, kToGray);
  const size_t w = static_cast<size_t>(width);
  const size_t stride = w * 3;
  int32_t* storage = reinterpret_cast<int32_t*>(terms);  // accessed only through memcpy and intrinsics
  int32_t* weights = storage + 3 * w;
  const auto ringRow = [&](int y) { return storage + static_cast<size_t>(y % 3) * w; };
  std::memset(out, border, w);
  Avx2NeighbourSums<kRgb>(frame, width, weights, ringRow(0));
  Avx2NeighbourSums<kRgb>(frame + stride, width, weights, ringRow(1));
  for (int y = 1; y < height - 1; ++y) {
    Avx2NeighbourSums<kRgb>(frame + (y + 1) * stride, width, weights, ringRow(y + 1));
    unsigned char* row = out + y * w;
    row[0] = border;
    const unsigned char* const rows[3] = {frame + (y - 1) * stride, frame + y * stride, frame + (y + 1) * stride};
    Avx2SumRow<kRgb, kToGray>(ringRow(y - 1), ringRow(y), ringRow(y + 1), rows, width, row);
    row[width - 1] = border;
  }
  std::memset(out + (height - 1) * w, border, w);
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
  if (Avx2PathsUsable() && width >= 18 && height >= 3) {
    if (toGray)
      Avx2Smooth<kRgb, true>(frame, width, height, terms, out);
    else
      Avx2Smooth<kRgb, false>(frame, width, height, terms, out);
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
