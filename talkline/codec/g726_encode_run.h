// The buffer encoder's coding step, arranged so that the next sample's
// signal estimate waits on as little of this sample's work as possible: the
// state lives in registers (the zero predictor and its delay line in vector
// lanes), the zero predictor's update starts from the code word's sign and
// zero class without waiting for the reconstruction, and the choices that
// follow unpredictable signs are made without branches. A transition takes
// the plain update of g726_core.h, and a state whose scale factors, speed
// control or pole coefficients lie out of their range (InRange) the plain
// step throughout, so code words and state are those of EncodeStep to the
// bit.
#pragma once

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>

#include "talkline/codec/g726.h"
#include "talkline/codec/g726_core.h"

namespace talkline {
namespace g726 {
inline namespace G726_ISA {

template <int Bits>
class RunEncoder {
 public:
  explicit RunEncoder(const G726State& s) { Load(s); }

  // The coding fields of the state after the samples encoded so far.
  G726_INLINE void Store(G726State& s) const {
    s.yl = yl_;
    s.yu = yu_;
    s.dms = dms_;
    s.dml = dml_;
    s.ap = ap_;
    s.td = td_;
    s.a[0] = a1_;
    s.a[1] = a2_;
    s.pk[0] = pk0_;
    s.pk[1] = pk1_;
    s.sr[0] = sr0_;
    s.sr[1] = sr1_;
    alignas(32) int32_t b[8], q[8];
#if defined(__AVX2__)
    _mm256_store_si256(reinterpret_cast<__m256i*>(b), b_);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), q_);
#else
    _mm_store_si128(reinterpret_cast<__m128i*>(b), b0123_);
    _mm_store_si128(reinterpret_cast<__m128i*>(b + 4), b45_);
    _mm_store_si128(reinterpret_cast<__m128i*>(q), q0123_);
    _mm_store_si128(reinterpret_cast<__m128i*>(q + 4), q45_);
#endif
    for (int i = 0; i < 6; ++i) {
      s.b[i] = b[i];
      s.dq[i] = static_cast<int16_t>(q[i]);
    }
  }

  G726_INLINE int32_t Step(int16_t sample) {
    constexpr int Leak = Bits == 5 ? 9 : 8;
    const int32_t sl = static_cast<int32_t>(sample) >> 2;
    const int32_t y = MixedStepSize();
    const int32_t y4 = y >> 2;  // 136 .. 1280 (InRange)
    const int32_t sez = sezi_ >> 1;
    const int32_t se = sei_ >> 1;

    // Quantizer: DL, the log of |d|, against the row of scale factor Y.
    const int32_t d = sl - se;
    const int32_t dl = LogMagnitude(d);
    int32_t code;
    if constexpr (Bits == 2) {
      // The all-ones word of the zero region belongs to differences with bit
      // 15 set: the table gives it to the negative ones, which is right for
      // |d| below 2^15; larger ones are judged by the bit.
      code = kQuantize16Run[(kDlnOffset - y4) + dl + ((d >> 31) & kDlnSpan)];
      if (__builtin_expect(dl >= (15 << 7), 0)) {
        code = Rate<2>::quantize[(kDlnOffset - y4) + dl + ((d >> 31) & kDlnSpan)];
        code = ((code == 3) & ((d & 0x8000) == 0)) ? 0 : code;
      }
    } else {
      code = Rate<Bits>::quantize[(kDlnOffset - y4) + dl + ((d >> 31) & kDlnSpan)];
    }

    // The zero predictor's update needs only the sign of DQ and whether its
    // magnitude is zero, which the code word tells: the words 0 and all ones
    // of 24, 32 and 40 kbit/s reconstruct to zero, all others to more, for
    // every scale factor in range.
    const int32_t negative = -((code >> (Bits - 1)) & 1);  // 0 or -1
    constexpr int32_t kAllOnes = (1 << Bits) - 1;
    const int32_t stepping = Bits == 2 ? -1 : -(((code + 1) & kAllOnes) > 1);  // 0 or -1
#if defined(__AVX2__)
    // B1..B6 in one register; lanes 6 and 7 take no step and stay zero.
    const __m256i steps =
        _mm256_and_si256(_mm256_set1_epi32(stepping & 128), _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0));
    const __m256i b = AdaptLanes8<Leak>(b_, q_, _mm256_set1_epi32(negative), steps);
#else
    const __m128i signs = _mm_set1_epi32(negative);
    const __m128i steps = _mm_set1_epi32(stepping & 128);
    const __m128i b0123 = AdaptLanes<Leak>(b0123_, q0123_, signs, steps);
    const __m128i b45 = AdaptLanes<Leak>(b45_, q45_, signs, steps);
#endif

    // Reconstruction.
    constexpr int32_t kMagMask = Bits == 5 ? 0x7FFF : 0x3FFF;
    const CodeEntry& entry = Rate<Bits>::codes[code];
    const int32_t dql = entry.dqln + y4;  // -1912 .. -768 for the zero words, 70 .. 1846 for the others
    const uint32_t r = kReconstruct[static_cast<uint32_t>(dql < 0 ? 0 : dql + 1)];
    const int32_t mag = static_cast<int32_t>(r & 0xFFFF);
    const int32_t dqFloat = static_cast<int32_t>(r >> 16) - (negative & 0x400);
    const int32_t dq = mag - (negative & 0x8000);
    const int32_t added = mag & (kMagMask | ~negative);
    const int32_t sr = se + ((added ^ negative) - negative);
    const int32_t dqsez = sr + sez - se;

    // A transition (only after a tone): the plain update. The threshold is
    // worked out only while a tone is on.
    if (__builtin_expect(td_ != 0, 0)) {
      if (mag > TransitionThreshold()) {
        PlainUpdate(y, entry, dq, mag, dqFloat, sr, dqsez);
        return code;
      }
    }

    // Scale factors.
    yu_ = Clamp(y + ((entry.wi - y) >> 5), 544, 5120);
    yl_ += yu_ + ((-yl_) >> 6);

    // Pole predictor: leak, and when DQ + SEZ is not zero the steps by its
    // signs, A2 limited to +-0.75 and A1 by 1 - 2^-4 - A2.
    const int32_t pk0 = dqsez < 0 ? 1 : 0;
    const int32_t adapting = -(dqsez != 0);  // 0 or -1
    const int32_t pks1 = pk0 ^ pk0_;
    const int32_t a2leak = a2_ - (a2_ >> 7);
    const int32_t flip = -pks1;                              // -1: the signs differ, A1 counts as is
    const int32_t fa1 = (a1_ ^ ~flip) - ~flip;               // A1 or -A1
    const int32_t step2 = 0x80 - (((pk0 ^ pk1_) & 1) << 8);  // -0x80 when the signs two back differ
    const int32_t a2adapt = Bound(a2leak + Bound(fa1 >> 5, -256, 255) + step2, -12288, 12288);
    const int32_t a2p = Pick(adapting, a2adapt, a2leak);
    const int32_t a1ul = 15360 - a2p;
    const int32_t a1 = Bound(a1_ - (a1_ >> 8) + ((192 - pks1 * 384) & adapting), -a1ul, a1ul);

    // Tone detector and speed control.
    td_ = a2p < -11776 ? 1 : 0;
    dms_ += (entry.fi - dms_) >> 5;
    dml_ += ((entry.fi << 2) - dml_) >> 7;
    const int32_t dev = (dms_ << 2) - dml_;
    const bool fast = (y < 1536) | (td_ == 1) | ((dev < 0 ? -dev : dev) >= (dml_ >> 3));
    ap_ += ((fast ? 0x200 : 0) - ap_) >> 4;

    // Delay lines.
#if defined(__AVX2__)
    b_ = b;
    // Each difference one lane on; DQ into lane 0; lanes 6 and 7 stay zero.
    const __m256i moved = _mm256_permutevar8x32_epi32(q_, _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 7, 7));
    q_ = _mm256_blend_epi32(moved, _mm256_castsi128_si256(_mm_cvtsi32_si128(dqFloat)), 1);
#else
    b0123_ = b0123;
    b45_ = b45;
    q45_ = _mm_or_si128(_mm_srli_si128(q0123_, 12), _mm_slli_si128(q45_, 4));
    q0123_ = _mm_or_si128(_mm_slli_si128(q0123_, 4), _mm_cvtsi32_si128(dqFloat));
#endif
    sr1_ = sr0_;
    sr0_ = SampleToFloat(sr);
    pk1_ = pk0_;
    pk0_ = pk0;
    a1_ = a1;
    a2_ = a2p;

    // The next sample's estimate: the zero products in vector lanes, the two
    // pole products in scalar registers.
#if defined(__AVX2__)
    const __m256i products = FloatMultiply8(_mm256_srai_epi32(b_, 2), q_);
    sezi_ = SumLanes(_mm_add_epi32(_mm256_castsi256_si128(products), _mm256_extracti128_si256(products, 1)));
#else
    const __m128i zeros = FloatMultiply4(_mm_srai_epi32(b0123_, 2), q0123_);
    const __m128i rest = FloatMultiply4(_mm_srai_epi32(b45_, 2), q45_);
    sezi_ = SumLanes(_mm_add_epi32(zeros, _mm_unpacklo_epi64(rest, _mm_setzero_si128())));
#endif
    sei_ = sezi_ + Multiply(NormaliseSmall(a2p >> 2), sr1_) + Multiply(NormaliseSmall(a1 >> 2), sr0_);
    return code;
  }

  // The 16 kbit/s quantizer with the zero region of non-negative differences
  // coded 0.
  static constexpr QuantizeTable MakeQuantize16Run() {
    QuantizeTable table = kQuantize16;
    for (int k = 0; k < kDlnSpan; ++k) table[k] = table[k] == 3 ? 0 : table[k];
    return table;
  }
  static constexpr QuantizeTable kQuantize16Run = MakeQuantize16Run();

  // Whether the scale factors, the speed control and the pole coefficients
  // lie where G726StateInit and every update keep them: YU in 544 .. 5120,
  // YL within 64 times that (with its fraction), AP below 512, A2 within
  // +-0.75 and A1 within +-1.6875. Y then lies in 544 .. 5120 and the pole
  // coefficients shifted by 2 below 2^13, which the step relies on; the run
  // loops take the plain step otherwise.
  static bool InRange(const G726State& s) {
    return s.yu >= 544 && s.yu <= 5120 && s.yl >= 544 * 64 && s.yl <= 5120 * 64 + 63 && s.ap >= 0 && s.ap < 512 &&
           s.a[0] >= -27648 && s.a[0] <= 27648 && s.a[1] >= -12288 && s.a[1] <= 12288;
  }

 private:
  // The update of the plain step for the samples off the common way, on a
  // state record made for it (the encoder's own state stays in registers).
  G726_INLINE void PlainUpdate(int32_t y, const CodeEntry& entry, int32_t dq, int32_t mag, int32_t dqFloat,
                               int32_t sr, int32_t dqsez) {
    G726State s{};
    Store(s);
    UpdateRecord(s, y, entry, dq, mag, dqFloat, sr, dqsez);
    Load(s);
  }

  // Out of line, to keep the loop small.
  static __attribute__((noinline)) void UpdateRecord(G726State& s, int32_t y, const CodeEntry& entry, int32_t dq,
                                                     int32_t mag, int32_t dqFloat, int32_t sr, int32_t dqsez) {
    RecordZeros z{s};
    Update<Bits>(s, z, y, entry.wi, entry.fi, dq, mag, dqFloat, sr, dqsez);
  }

  G726_INLINE void Load(const G726State& s) {
    yl_ = s.yl;
    yu_ = s.yu;
    dms_ = s.dms;
    dml_ = s.dml;
    ap_ = s.ap;
    td_ = s.td;
    a1_ = s.a[0];
    a2_ = s.a[1];
    pk0_ = s.pk[0];
    pk1_ = s.pk[1];
    sr0_ = s.sr[0];
    sr1_ = s.sr[1];
#if defined(__AVX2__)
    b_ = _mm256_setr_epi32(s.b[0], s.b[1], s.b[2], s.b[3], s.b[4], s.b[5], 0, 0);
    q_ = _mm256_setr_epi32(s.dq[0], s.dq[1], s.dq[2], s.dq[3], s.dq[4], s.dq[5], 0, 0);
#else
    b0123_ = _mm_set_epi32(s.b[3], s.b[2], s.b[1], s.b[0]);
    b45_ = _mm_set_epi32(0, 0, s.b[5], s.b[4]);
    q0123_ = _mm_set_epi32(s.dq[3], s.dq[2], s.dq[1], s.dq[0]);
    q45_ = _mm_set_epi32(0, 0, s.dq[5], s.dq[4]);
#endif
    int32_t sezi = 0;
    for (int i = 0; i < 6; ++i) sezi += FloatMultiply(s.b[i] >> 2, s.dq[i]);
    sezi_ = sezi;
    sei_ = sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]);
  }

  // DL: the exponent of |d| (at most 15) times 128 plus the 7 bits below its
  // leading one. Read off the single-precision form of d, which holds both
  // exactly (|d| < 2^24), for |d| below 2^16; counted for larger ones.
  static G726_INLINE int32_t LogMagnitude(int32_t d) {
    const int32_t bits = _mm_cvtsi128_si32(_mm_castps_si128(_mm_cvtsi32_ss(_mm_setzero_ps(), d)));
    const int32_t biased = ((bits >> 16) & 0x7FFF) - (127 << 7);  // negative for d = 0
    if (__builtin_expect(biased >= (16 << 7), 0)) {
      const int32_t dqm = d < 0 ? -d : d;
      int32_t exp = BitLength(static_cast<uint32_t>(dqm >> 1));
      exp = exp > 15 ? 15 : exp;
      return (exp << 7) + (((dqm << 7) >> exp) & 0x7F);
    }
    return biased < 0 ? 0 : biased;
  }

  G726_INLINE int32_t MixedStepSize() const {
    const int32_t yl = yl_ >> 6;
    const int32_t dif = yu_ - yl;
    const int32_t mixed = yl + ((dif * (ap_ >> 2) + (dif < 0 ? 0x3F : 0)) >> 6);
    return ap_ >= 256 ? yu_ : mixed;
  }

  // The transition detector's threshold on |DQ|, from the slow scale factor.
  G726_INLINE int32_t TransitionThreshold() const {
    const int32_t ylint = yl_ >> 15;
    const int32_t ylfrac = (yl_ >> 10) & 0x1F;
    const int32_t thr1 = (32 + ylfrac) << ylint;
    const int32_t thr2 = ylint > 9 ? 31 << 10 : thr1;
    return (thr2 + (thr2 >> 1)) >> 1;
  }

#if defined(__AVX2__)
  template <int Leak>
  static G726_INLINE __m256i AdaptLanes8(__m256i b, __m256i delayed, __m256i signs, __m256i steps) {
    const __m256i differ = _mm256_srai_epi32(_mm256_xor_si256(delayed, signs), 31);
    const __m256i delta = _mm256_sub_epi32(_mm256_xor_si256(steps, differ), differ);
    return _mm256_add_epi32(_mm256_sub_epi32(b, _mm256_srai_epi32(b, Leak)), delta);
  }
#endif

  // Leak, then +-128 by whether each delayed difference has the sign of DQ
  // (steps holds 128, or 0 for a zero DQ).
  template <int Leak>
  static G726_INLINE __m128i AdaptLanes(__m128i b, __m128i delayed, __m128i signs, __m128i steps) {
    const __m128i differ = _mm_srai_epi32(_mm_xor_si128(delayed, signs), 31);  // -1 where the signs differ
    const __m128i delta = _mm_sub_epi32(_mm_xor_si128(steps, differ), differ);
    return _mm_add_epi32(_mm_sub_epi32(b, _mm_srai_epi32(b, Leak)), delta);
  }

  // The limits as min and max, which compile to conditional moves: the
  // signs behind these choices are unpredictable.
  static G726_INLINE int32_t Bound(int32_t v, int32_t lo, int32_t hi) {
    const int32_t floor = v < lo ? lo : v;
    return floor > hi ? hi : floor;
  }
  static G726_INLINE int32_t Pick(int32_t mask, int32_t ifSet, int32_t ifClear) {
    return ifClear ^ ((ifClear ^ ifSet) & mask);
  }

  int32_t yl_, yu_, dms_, dml_, ap_, td_;
  int32_t a1_, a2_;  // A1, A2
  int32_t pk0_, pk1_;
  int32_t sr0_, sr1_;
#if defined(__AVX2__)
  __m256i b_, q_;  // B1..B6 and DQ1..DQ6 in lanes 0 to 5, lanes 6 and 7 zero
#else
  __m128i b0123_, b45_;  // B1..B4, and B5, B6 in lanes 0 and 1
  __m128i q0123_, q45_;  // DQ1..DQ4, and DQ5, DQ6 in lanes 0 and 1
#endif
  int32_t sezi_, sei_;   // this sample's estimate, before the halving
};

}  // namespace G726_ISA
}  // namespace g726
}  // namespace talkline

#endif
