// The G.726 coding step shared by the encoders and decoders of every rate:
// signal estimate, quantizer, inverse quantizer, reconstruction, and the
// updates of predictor, scale factors, speed control and tone and
// transition detectors. Integer arithmetic on 32-bit signed values with
// arithmetic right shifts; the float conversions count leading zeros and the
// quantizer is a table look-up.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "talkline/codec/g726.h"
#include "talkline/codec/g726_tables.h"

// Each instruction set the coding step is built for keeps its own copy of
// these functions (the run loops are also built for AVX2, chosen at run time).
#if defined(__AVX2__)
#define G726_ISA isa_avx2
#else
#define G726_ISA isa_baseline
#endif

namespace talkline {
namespace g726 {
inline namespace G726_ISA {

// The coding step is small and runs once per sample: forced inline so the
// buffer loops keep the whole state in registers.
#define G726_INLINE inline __attribute__((always_inline))

// Number of significant bits of v (0 for 0), for v below 2^31: the index of
// the leading one of 2v + 1, which is never zero, so no test for zero.
G726_INLINE int32_t BitLength(uint32_t v) { return 31 ^ __builtin_clz((v << 1) | 1); }

// A predictor coefficient an (already shifted right by 2) in the form FMULT
// multiplies with: its six-bit mantissa with the leading one (32 for a zero
// coefficient), its bit length, and its sign (0 or -1).
struct Coefficient {
  int32_t mant;
  int32_t len;
  int32_t sign;
};

// The form of a magnitude below 2^15: its bit length, and its six leading
// bits, which hold the leading one at bit 5; for zero FMULT takes mantissa 32
// with length 0, which the lower bound gives.
G726_INLINE Coefficient NormaliseMagnitude(int32_t anmag, int32_t negative) {
  const int32_t len = BitLength(static_cast<uint32_t>(anmag));
  const int32_t mant = (anmag << 6) >> len;
  return {mant < 32 ? 32 : mant, len, negative};
}

G726_INLINE Coefficient Normalise(int32_t an) {
  const int32_t negative = an >> 31;  // 0 or -1
  const int32_t absolute = (an ^ negative) - negative;
  // A negative coefficient's magnitude is taken modulo 2^13.
  return NormaliseMagnitude(absolute & (0x1FFF | ~negative), negative);
}

// The same for a coefficient of magnitude below 2^13, which the modulus
// leaves alone (the pole coefficients, within +-1.75 when shifted by 2).
G726_INLINE Coefficient NormaliseSmall(int32_t an) {
  const int32_t negative = an >> 31;
  return NormaliseMagnitude((an ^ negative) - negative, negative);
}

// FMULT: the coefficient times a value in the floating form; the product in
// the linear domain. Branch-free: the signs vary from sample to sample.
G726_INLINE int32_t Multiply(const Coefficient& c, int32_t srn) {
  const int32_t wanmant = (c.mant * (srn & 0x3F) + 0x30) >> 4;
  // The product's exponent is len - 6 + exp(srn) - 13; as one shift pair.
  const int32_t shift = c.len + ((srn >> 6) & 0xF);
  const int32_t mag = static_cast<int32_t>((static_cast<uint64_t>(wanmant) << shift) >> 19) & 0x7FFF;
  const int32_t sign = (c.sign ^ srn) >> 31;
  return (mag ^ sign) - sign;
}

G726_INLINE int32_t FloatMultiply(int32_t an, int32_t srn) { return Multiply(Normalise(an), srn); }

// Floating form of a reconstructed sample.
G726_INLINE int32_t SampleToFloat(int32_t sr) {
  const int32_t negative = sr >> 31;  // 0 or -1
  const int32_t mag = (sr ^ negative) - negative;
  int32_t exp = BitLength(static_cast<uint32_t>(mag));
  exp = exp > 15 ? 15 : exp;
  // Zero is 32 (a mantissa of 32 with exponent 0).
  return (exp << 6) + ((mag << 6) >> exp) + ((sr == 0) << 5) - (negative & 0x400);
}

// Quantizer scale factor Y, mixing the fast and slow factors by AP.
G726_INLINE int32_t StepSize(const G726State& s) {
  const int32_t yl = s.yl >> 6;
  const int32_t dif = s.yu - yl;
  const int32_t al = s.ap >> 2;
  // (dif * al) / 64 rounded toward zero from either side.
  const int32_t mixed = yl + ((dif * al + (dif < 0 ? 0x3F : 0)) >> 6);
  return s.ap >= 256 ? s.yu : mixed;
}

// Signal estimate: SEZ (zeros only) and SE (zeros and poles).
struct Estimate {
  int32_t sez;
  int32_t se;
};

#if defined(__SSE2__)
// FMULT on four lanes at once; the same arithmetic as FloatMultiply, with
// the bit length and the leading bits of the coefficient read from its
// single-precision form and the final scaling done as an exact float
// multiply by a power of two, truncated.
G726_INLINE __m128i FloatMultiply4(__m128i an, __m128i srn) {
  const __m128i negative = _mm_srai_epi32(an, 31);
  const __m128i absolute = _mm_sub_epi32(_mm_xor_si128(an, negative), negative);
  const __m128i keep = _mm_or_si128(_mm_set1_epi32(0x1FFF), _mm_xor_si128(negative, _mm_set1_epi32(-1)));
  const __m128i anmag = _mm_and_si128(absolute, keep);
  const __m128i bits = _mm_castps_si128(_mm_cvtepi32_ps(anmag));
  const __m128i isZero = _mm_cmpeq_epi32(anmag, _mm_setzero_si128());
  const __m128i len = _mm_andnot_si128(isZero, _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(126)));
  const __m128i anmant = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(bits, 18), _mm_set1_epi32(31)), _mm_set1_epi32(32));
  const __m128i srnmant = _mm_and_si128(srn, _mm_set1_epi32(0x3F));
  const __m128i srnexp = _mm_and_si128(_mm_srai_epi32(srn, 6), _mm_set1_epi32(0xF));
  // Both factors are below 64, so 16-bit lane products are exact.
  const __m128i wanmant = _mm_srai_epi32(_mm_add_epi32(_mm_mullo_epi16(anmant, srnmant), _mm_set1_epi32(0x30)), 4);
  const __m128i scale = _mm_slli_epi32(_mm_sub_epi32(_mm_add_epi32(len, srnexp), _mm_set1_epi32(19)), 23);
  const __m128 scaled = _mm_castsi128_ps(_mm_add_epi32(_mm_castps_si128(_mm_cvtepi32_ps(wanmant)), scale));
  const __m128i mag = _mm_and_si128(_mm_cvttps_epi32(scaled), _mm_set1_epi32(0x7FFF));
  const __m128i sign = _mm_srai_epi32(_mm_xor_si128(an, srn), 31);
  return _mm_sub_epi32(_mm_xor_si128(mag, sign), sign);
}

#if defined(__AVX2__)
// The same on eight lanes.
G726_INLINE __m256i FloatMultiply8(__m256i an, __m256i srn) {
  const __m256i negative = _mm256_srai_epi32(an, 31);
  const __m256i absolute = _mm256_sub_epi32(_mm256_xor_si256(an, negative), negative);
  const __m256i keep = _mm256_or_si256(_mm256_set1_epi32(0x1FFF), _mm256_xor_si256(negative, _mm256_set1_epi32(-1)));
  const __m256i anmag = _mm256_and_si256(absolute, keep);
  const __m256i bits = _mm256_castps_si256(_mm256_cvtepi32_ps(anmag));
  const __m256i isZero = _mm256_cmpeq_epi32(anmag, _mm256_setzero_si256());
  const __m256i len =
      _mm256_andnot_si256(isZero, _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(126)));
  const __m256i anmant =
      _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(bits, 18), _mm256_set1_epi32(31)), _mm256_set1_epi32(32));
  const __m256i srnmant = _mm256_and_si256(srn, _mm256_set1_epi32(0x3F));
  const __m256i srnexp = _mm256_and_si256(_mm256_srai_epi32(srn, 6), _mm256_set1_epi32(0xF));
  const __m256i wanmant =
      _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi16(anmant, srnmant), _mm256_set1_epi32(0x30)), 4);
  const __m256i scale = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_add_epi32(len, srnexp), _mm256_set1_epi32(19)), 23);
  const __m256 scaled = _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(wanmant)), scale));
  const __m256i mag = _mm256_and_si256(_mm256_cvttps_epi32(scaled), _mm256_set1_epi32(0x7FFF));
  const __m256i sign = _mm256_srai_epi32(_mm256_xor_si256(an, srn), 31);
  return _mm256_sub_epi32(_mm256_xor_si256(mag, sign), sign);
}
#endif

G726_INLINE int32_t SumLanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

G726_INLINE Estimate Predict(const G726State& s) {
  // Coefficients b0..b3 | b4 b5 a0 a1, against dq0..dq3 | dq4 dq5 sr0 sr1.
  const __m128i b0123 = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.b)), 2);
  const __m128i b45a = _mm_srai_epi32(
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.b + 4)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.a))),
      2);
  const __m128i dq16 = _mm_set_epi16(0, 0, s.dq[5], s.dq[4], s.dq[3], s.dq[2], s.dq[1], s.dq[0]);
  const __m128i dq0123 = _mm_srai_epi32(_mm_unpacklo_epi16(dq16, dq16), 16);
  const __m128i dq45 = _mm_srai_epi32(_mm_unpackhi_epi16(dq16, dq16), 16);
  const __m128i dq45sr = _mm_unpacklo_epi64(dq45, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.sr)));
  const __m128i zeros = FloatMultiply4(b0123, dq0123);
  const __m128i rest = FloatMultiply4(b45a, dq45sr);
  const __m128i low = _mm_unpacklo_epi64(rest, _mm_setzero_si128());
  const int32_t sezi = SumLanes(_mm_add_epi32(zeros, low));
  const int32_t poles = SumLanes(_mm_unpackhi_epi64(rest, _mm_setzero_si128()));
  return {sezi >> 1, (sezi + poles) >> 1};
}
#else
G726_INLINE Estimate Predict(const G726State& s) {
  const int32_t sezi = FloatMultiply(s.b[0] >> 2, s.dq[0]) + FloatMultiply(s.b[1] >> 2, s.dq[1]) +
                       FloatMultiply(s.b[2] >> 2, s.dq[2]) + FloatMultiply(s.b[3] >> 2, s.dq[3]) +
                       FloatMultiply(s.b[4] >> 2, s.dq[4]) + FloatMultiply(s.b[5] >> 2, s.dq[5]);
  const int32_t sei = sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
  return {sezi >> 1, sei >> 1};
}
#endif

// The zero predictor's coefficients B1..B6 and its delay line of quantized
// differences, as the state record keeps them.
struct RecordZeros {
  G726State& s;
  G726_INLINE void Clear() {
    for (int32_t& b : s.b) b = 0;
  }
  // Leak, then +-128 by the signs of dq and each delayed difference when dq
  // is not zero.
  template <int Leak>
  G726_INLINE void Adapt(int32_t dq, bool nonzero) {
    const int32_t step = nonzero ? 128 : 0;
    for (int i = 0; i < 6; ++i) {
      const int32_t same = (dq ^ s.dq[i]) >= 0;
      s.b[i] = s.b[i] - (s.b[i] >> Leak) + (same ? step : -step);
    }
  }
  G726_INLINE void Push(int32_t dq0) {
    for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
    s.dq[0] = static_cast<int16_t>(dq0);
  }
};

G726_INLINE Estimate Predict(const G726State& s, const RecordZeros&) { return Predict(s); }

#if defined(__SSE2__)
// The same, held in vector registers across a run of samples: B1..B4 and
// DQ1..DQ4 in one vector each, B5, B6 and DQ5, DQ6 in the low lanes of
// another (the high lanes are unused).
struct VectorZeros {
  __m128i b0123, b45, dq0123, dq45;

  G726_INLINE void Load(const G726State& s) {
    b0123 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.b));
    b45 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.b + 4));
    dq0123 = _mm_set_epi32(s.dq[3], s.dq[2], s.dq[1], s.dq[0]);
    dq45 = _mm_set_epi32(0, 0, s.dq[5], s.dq[4]);
  }
  G726_INLINE void Store(G726State& s) const {
    alignas(16) int32_t b[8], dq[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), b0123);
    _mm_store_si128(reinterpret_cast<__m128i*>(b + 4), b45);
    _mm_store_si128(reinterpret_cast<__m128i*>(dq), dq0123);
    _mm_store_si128(reinterpret_cast<__m128i*>(dq + 4), dq45);
    for (int i = 0; i < 6; ++i) {
      s.b[i] = b[i];
      s.dq[i] = static_cast<int16_t>(dq[i]);
    }
  }
  G726_INLINE void Clear() { b0123 = b45 = _mm_setzero_si128(); }
  template <int Leak>
  G726_INLINE void Adapt(int32_t dq, bool nonzero) {
    const __m128i d = _mm_set1_epi32(dq);
    const __m128i step = _mm_set1_epi32(nonzero ? 128 : 0);
    b0123 = AdaptLanes<Leak>(b0123, dq0123, d, step);
    b45 = AdaptLanes<Leak>(b45, dq45, d, step);
  }
  G726_INLINE void Push(int32_t dq0) {
    dq45 = _mm_or_si128(_mm_srli_si128(dq0123, 12), _mm_slli_si128(dq45, 4));
    dq0123 = _mm_or_si128(_mm_slli_si128(dq0123, 4), _mm_cvtsi32_si128(dq0));
  }

 private:
  template <int Leak>
  static G726_INLINE __m128i AdaptLanes(__m128i b, __m128i delayed, __m128i d, __m128i step) {
    const __m128i differ = _mm_srai_epi32(_mm_xor_si128(d, delayed), 31);  // -1 where the signs differ
    const __m128i delta = _mm_sub_epi32(_mm_xor_si128(step, differ), differ);
    return _mm_add_epi32(_mm_sub_epi32(b, _mm_srai_epi32(b, Leak)), delta);
  }
};

// All eight products in two vectors: B1..B4 by DQ1..DQ4, and B5, B6, A1, A2
// by DQ5, DQ6, SR1, SR2.
G726_INLINE Estimate Predict(const G726State& s, const VectorZeros& z) {
  const __m128i zeros = FloatMultiply4(_mm_srai_epi32(z.b0123, 2), z.dq0123);
  const __m128i ba = _mm_unpacklo_epi64(z.b45, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.a)));
  const __m128i dsr = _mm_unpacklo_epi64(z.dq45, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.sr)));
  const __m128i rest = FloatMultiply4(_mm_srai_epi32(ba, 2), dsr);
  const int32_t sezi = SumLanes(_mm_add_epi32(zeros, _mm_unpacklo_epi64(rest, _mm_setzero_si128())));
  const __m128i polePair = _mm_unpackhi_epi64(rest, rest);
  const int32_t poles = _mm_cvtsi128_si32(_mm_add_epi32(polePair, _mm_shuffle_epi32(polePair, 0x55)));
  return {sezi >> 1, (sezi + poles) >> 1};
}
#endif

// Inverse quantizer: DQ's magnitude (low 16 bits) and floating form
// without its sign (high 16 bits) for log output DQLN at scale factor Y.
G726_INLINE uint32_t Reconstruct(int32_t dqln, int32_t y) {
  const int32_t dql = dqln + (y >> 2);
  const int32_t index = ((dql & 0x7FF) + 1) & ~(dql >> 31);  // 0 for a negative DQL
  return kReconstruct[static_cast<uint32_t>(index)];
}

G726_INLINE int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// State update after one sample with code word i.
// mag and dqFloat: DQ's magnitude and its floating form with its sign.
template <int Bits, typename Zeros>
G726_INLINE void Update(G726State& s, Zeros& z, int32_t y, int32_t wi, int32_t fi, int32_t dq, int32_t mag,
                        int32_t dqFloat, int32_t sr, int32_t dqsez) {
  const int32_t pk0 = dqsez < 0 ? 1 : 0;

  // Transition detector.
  const int32_t ylint = s.yl >> 15;
  const int32_t ylfrac = (s.yl >> 10) & 0x1F;
  const int32_t thr1 = (32 + ylfrac) << ylint;
  const int32_t thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int32_t dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool tr = s.td != 0 && mag > dqthr;

  // Scale factors.
  int32_t yu = y + ((wi - y) >> 5);
  if (yu < 544) yu = 544;
  if (yu > 5120) yu = 5120;
  s.yu = yu;
  s.yl += yu + ((-s.yl) >> 6);

  int32_t a2p = 0;
  if (tr) {
    s.a[0] = s.a[1] = 0;
    z.Clear();
  } else {
    const int32_t pks1 = pk0 ^ s.pk[0];
    const bool adapt = dqsez != 0;
    // A2: leak, then the A1 term (limited to -256 .. 255) and +-128 by the
    // signs, limited to +-0.75.
    const int32_t a2leak = s.a[1] - (s.a[1] >> 7);
    const int32_t fa1 = pks1 ? s.a[0] : -s.a[0];
    const int32_t a2adapt =
        Clamp(a2leak + Clamp(fa1 >> 5, -256, 255) + ((pk0 ^ s.pk[1]) ? -0x80 : 0x80), -12288, 12288);
    a2p = adapt ? a2adapt : a2leak;
    s.a[1] = a2p;

    // A1: leak, +-192 by the signs, limited by 1 - 2^-4 - A2.
    const int32_t a1ul = 15360 - a2p;
    const int32_t a1 = s.a[0] - (s.a[0] >> 8) + (adapt ? (pks1 == 0 ? 192 : -192) : 0);
    s.a[0] = Clamp(a1, -a1ul, a1ul);

    z.template Adapt<Bits == 5 ? 9 : 8>(dq, mag != 0);
  }

  z.Push(dqFloat);
  s.sr[1] = s.sr[0];
  s.sr[0] = SampleToFloat(sr);
  s.pk[1] = s.pk[0];
  s.pk[0] = pk0;

  // Tone detector.
  s.td = (!tr && a2p < -11776) ? 1 : 0;

  // Adaptation speed control.
  s.dms += (fi - s.dms) >> 5;
  s.dml += ((fi << 2) - s.dml) >> 7;
  const int32_t dev = (s.dms << 2) - s.dml;
  const bool fast = (y < 1536) | (s.td == 1) | ((dev < 0 ? -dev : dev) >= (s.dml >> 3));
  const int32_t ap = s.ap + (((fast ? 0x200 : 0) - s.ap) >> 4);
  s.ap = tr ? 256 : ap;
}

// Reconstruction and update for code word code; returns SR.
template <int Bits, typename Zeros>
G726_INLINE int32_t Finish(G726State& s, Zeros& z, int32_t code, const Estimate& est, int32_t y) {
  // A negative DQ is its magnitude minus 0x8000; the reconstruction adds
  // back only its low 14 bits (15 at 40 kbit/s).
  constexpr int32_t kMagMask = Bits == 5 ? 0x7FFF : 0x3FFF;
  const int32_t negative = -((code >> (Bits - 1)) & 1);  // 0 or -1
  const CodeEntry& entry = Rate<Bits>::codes[code];
  const uint32_t r = Reconstruct(entry.dqln, y);
  const int32_t mag = static_cast<int32_t>(r & 0xFFFF);
  const int32_t dqFloat = static_cast<int32_t>(r >> 16) - (negative & 0x400);
  const int32_t dq = mag - (negative & 0x8000);
  const int32_t added = mag & (kMagMask | ~negative);
  const int32_t sr = est.se + ((added ^ negative) - negative);
  const int32_t dqsez = sr + est.sez - est.se;
  Update<Bits>(s, z, y, entry.wi, entry.fi, dq, mag, dqFloat, sr, dqsez);
  return sr;
}

template <int Bits, typename Zeros>
G726_INLINE int32_t EncodeStep(G726State& s, Zeros& z, int16_t sample) {
  const int32_t sl = static_cast<int32_t>(sample) >> 2;
  // The scale factor is known before the estimate: the quantizer's rows,
  // indexed by DL, are placed at once (Y/4 lies within 136 .. 1280).
  const int32_t y = StepSize(s);
  const int32_t y4 = Clamp(y >> 2, 0, kDlnOffset);
  const uint8_t* row = Rate<Bits>::quantize + (kDlnOffset - y4);

  const Estimate est = Predict(s, z);
  const int32_t d = sl - est.se;

  // DL, the log of |d|: exponent (of |d| / 2, at most 15) * 128 and the 7
  // bits below the leading one; 0 .. 2047.
  const int32_t dqm = d < 0 ? -d : d;
  int32_t exp = BitLength(static_cast<uint32_t>(dqm >> 1));
  if (exp > 15) exp = 15;
  const int32_t dl = (exp << 7) + (((dqm << 7) >> exp) & 0x7F);

  int32_t code = row[dl + ((d >> 31) & kDlnSpan)];  // the negative half for d < 0
  // At 16 kbit/s the all-ones word of the zero region belongs to negative
  // differences only; sign judged by bit 15.
  if (Bits == 2) {
    const bool innerNonNegative = (code == 3) & ((d & 0x8000) == 0);
    code = innerNonNegative ? 0 : code;
  }

  Finish<Bits>(s, z, code, est, y);
  return code;
}

template <int Bits>
G726_INLINE int32_t EncodeStep(G726State& s, int16_t sample) {
  RecordZeros z{s};
  return EncodeStep<Bits>(s, z, sample);
}

template <int Bits, typename Zeros>
G726_INLINE int16_t DecodeStep(G726State& s, Zeros& z, int32_t code) {
  code &= (1 << Bits) - 1;
  const Estimate est = Predict(s, z);
  const int32_t y = StepSize(s);
  int32_t out = Finish<Bits>(s, z, code, est, y) * 4;
  if (out > 32767) out = 32767;
  if (out < -32768) out = -32768;
  return static_cast<int16_t>(out);
}

template <int Bits>
G726_INLINE int16_t DecodeStep(G726State& s, int32_t code) {
  RecordZeros z{s};
  return DecodeStep<Bits>(s, z, code);
}

}  // namespace G726_ISA
}  // namespace g726
}  // namespace talkline
