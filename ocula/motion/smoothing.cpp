#include "ocula/motion/smoothing.h"

#include <cstring>

#include "ocula/motion/gray_table.h"

#if defined(__x86_64__) || defined(__i386__)
#define OCULA_SMOOTH_AVX2 1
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

double g_terms[3][kSmoothMaxWidth];

inline double Term(const unsigned char* px) { return ((px[1] * kGreen + px[0] * kBlue) + px[2] * kRed) * kFactor; }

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

void PortableTermRow(const unsigned char* px, int width, double* terms) {
  for (int x = 0; x < width; ++x) terms[x] = Term(px + 3 * x);
}

void PortableSumRow(const double* a, const double* b, const double* c, int width, bool toGray, unsigned char* out) {
  for (int x = 1; x < width - 1; ++x) out[x] = Output(SumOfNine(a, b, c, x), toGray);
}

#if OCULA_SMOOTH_AVX2

// Four pixels per step in double lanes; every lane does exactly the scalar
// operations above, so the bytes are the same.
__attribute__((target("avx2"))) void Avx2TermRow(const unsigned char* px, int width, double* terms) {
  const __m128i pickBlue = _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m128i pickGreen = _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m128i pickRed = _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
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
  for (; x < width; ++x) terms[x] = Term(px + 3 * x);
}

__attribute__((target("avx2"))) inline __m128i Avx2Levels(const double* a, const double* b, const double* c, int x) {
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

// The gray formula on levels whose three bytes are equal (see gray_table):
// ((v * 0.114 + v * 0.587) + v * 0.299), truncated; clamped by the caller.
__attribute__((target("avx2"))) inline __m128i Avx2Gray(__m128i levels) {
  const __m256d v = _mm256_cvtepi32_pd(levels);
  const __m256d g = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(v, _mm256_set1_pd(0.114)),
                                                _mm256_mul_pd(v, _mm256_set1_pd(0.587))),
                                  _mm256_mul_pd(v, _mm256_set1_pd(0.299)));
  return _mm256_cvttpd_epi32(g);
}

__attribute__((target("avx2"))) void Avx2SumRow(const double* a, const double* b, const double* c, int width,
                                                bool toGray, unsigned char* out) {
  const __m128i low = _mm_set1_epi8(static_cast<char>(kMotionGrayMin));
  const __m128i high = _mm_set1_epi8(static_cast<char>(kMotionGrayMax));
  int x = 1;
  for (; x + 8 <= width - 1; x += 8) {
    __m128i first = Avx2Levels(a, b, c, x);
    __m128i second = Avx2Levels(a, b, c, x + 4);
    if (toGray) {
      first = Avx2Gray(first);
      second = Avx2Gray(second);
    }
    __m128i bytes = _mm_packus_epi16(_mm_packus_epi32(first, second), _mm_setzero_si128());
    if (toGray) bytes = _mm_min_epu8(_mm_max_epu8(bytes, low), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), bytes);
  }
  for (; x < width - 1; ++x) out[x] = Output(SumOfNine(a, b, c, x), toGray);
}

#endif

template <typename TermRowFn, typename SumRowFn>
void Smooth(TermRowFn termRow, SumRowFn sumRow, bool toGray, const unsigned char* frame, int width, int height,
            unsigned char* out) {
  const unsigned char border = Output(0, toGray);
  const size_t w = static_cast<size_t>(width);
  if (width < 3 || height < 3) {
    std::memset(out, border, w * height);
    return;
  }
  const size_t stride = w * 3;
  std::memset(out, border, w);
  termRow(frame, width, g_terms[0]);
  termRow(frame + stride, width, g_terms[1]);
  for (int y = 1; y < height - 1; ++y) {
    termRow(frame + (y + 1) * stride, width, g_terms[(y + 1) % 3]);
    unsigned char* row = out + y * w;
    row[0] = border;
    sumRow(g_terms[(y - 1) % 3], g_terms[y % 3], g_terms[(y + 1) % 3], width, toGray, row);
    row[width - 1] = border;
  }
  std::memset(out + (height - 1) * w, border, w);
}

}  // namespace

bool SmoothKernelAvailable(SmoothKernel kernel) {
  switch (kernel) {
    case SmoothKernel::kPortable:
      return true;
    case SmoothKernel::kAvx2:
#if OCULA_SMOOTH_AVX2
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

void SmoothFrameWith(SmoothKernel kernel, bool toGray, const unsigned char* frame, int width, int height,
                     unsigned char* out) {
#if OCULA_SMOOTH_AVX2
  if (kernel == SmoothKernel::kAvx2 && SmoothKernelAvailable(kernel)) {
    Smooth(Avx2TermRow, Avx2SumRow, toGray, frame, width, height, out);
    return;
  }
#endif
  (void)kernel;
  Smooth(PortableTermRow, PortableSumRow, toGray, frame, width, height, out);
}

namespace {
SmoothKernel BestKernel() {
  static const SmoothKernel best =
      SmoothKernelAvailable(SmoothKernel::kAvx2) ? SmoothKernel::kAvx2 : SmoothKernel::kPortable;
  return best;
}
}  // namespace

void SmoothFrame(const unsigned char* frame, int width, int height, unsigned char* smoothed) {
  SmoothFrameWith(BestKernel(), false, frame, width, height, smoothed);
}

void SmoothFrameToGray(const unsigned char* frame, int width, int height, unsigned char* gray) {
  SmoothFrameWith(BestKernel(), true, frame, width, height, gray);
}

}  // namespace ocula
