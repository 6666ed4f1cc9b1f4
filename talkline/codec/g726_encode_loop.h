// The buffer encoder's loops: the coding step of each rate over a run of
// samples, its code words packed into bytes (most or least significant bits
// first) from a byte boundary on; the bits of a last incomplete byte are
// dropped. Built once for the baseline instruction set and once for AVX2
// (g726_encode_avx2.cpp), each copy in its own namespace.
#pragma once

#include <cstdint>

#include "talkline/codec/g726.h"
#include "talkline/codec/g726_core.h"
#include "talkline/codec/g726_encode_run.h"

namespace talkline {
namespace g726 {
inline namespace G726_ISA {

// The encoder of the run loops: the rearranged step where there are vector
// registers and the state is in range, the plain one on the state record
// otherwise.
#if defined(__SSE2__)
template <int Bits>
struct RunCoder : RunEncoder<Bits> {
  G726_INLINE explicit RunCoder(G726State& s) : RunEncoder<Bits>(s) {}
  G726_INLINE int32_t Encode(int16_t sample) { return this->Step(sample); }
  G726_INLINE void Finish(G726State& s) const { this->Store(s); }
};
#endif

// The plain step on the state record.
template <int Bits>
struct PlainCoder {
  G726_INLINE explicit PlainCoder(G726State& s) : s(s), z{s} {}
  G726_INLINE int32_t Encode(int16_t sample) { return EncodeStep<Bits>(s, z, sample); }
  G726_INLINE void Finish(G726State&) const {}
  G726State& s;
  RecordZeros z;
};

#if !defined(__SSE2__)
template <int Bits>
struct RunCoder : PlainCoder<Bits> {
  using PlainCoder<Bits>::PlainCoder;
};
#endif

template <int Bits, bool Msb, typename Coder>
G726_INLINE int32_t EncodeRunWith(uint8_t* out, const int16_t* samples, int32_t count, int32_t codeBits,
                                  G726State* state) {
  G726State s = *state;
  Coder coder(s);
  uint32_t acc = 0;
  int32_t pending = 0;
  int32_t written = 0;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t c = static_cast<uint32_t>(coder.Encode(samples[k])) & 0xFF;
    if (Msb) {
      acc = (acc << codeBits) | c;
    } else {
      acc |= c << pending;
    }
    pending += codeBits;
    if (pending >= 8) {
      if (Msb) {
        out[written++] = static_cast<uint8_t>(acc >> (pending - 8));
      } else {
        out[written++] = static_cast<uint8_t>(acc);
        acc >>= 8;
      }
      pending -= 8;
    }
  }
  coder.Finish(s);
  *state = s;
  return written;
}

template <int Bits, bool Msb>
int32_t EncodeRun(uint8_t* out, const int16_t* samples, int32_t count, int32_t codeBits, G726State* state) {
#if defined(__SSE2__)
  if (!RunEncoder<Bits>::InRange(*state)) {
    return EncodeRunWith<Bits, Msb, PlainCoder<Bits>>(out, samples, count, codeBits, state);
  }
#endif
  return EncodeRunWith<Bits, Msb, RunCoder<Bits>>(out, samples, count, codeBits, state);
}

template <bool Msb>
int32_t EncodeRunFor(uint8_t* out, const int16_t* samples, int32_t count, G726State* state) {
  const int32_t bits = state->codeBits;
  const G726EncodeSampleFn fn = state->encodeSample;
  if (fn == G726Encode16) return EncodeRun<2, Msb>(out, samples, count, bits, state);
  if (fn == G726Encode24) return EncodeRun<3, Msb>(out, samples, count, bits, state);
  if (fn == G726Encode32) return EncodeRun<4, Msb>(out, samples, count, bits, state);
  return EncodeRun<5, Msb>(out, samples, count, bits, state);
}

// count samples (1 .. 16383) with one of the four coders at a width of 1 to 8
// bits, packed in the state's order.
inline int32_t EncodeRunsOf(uint8_t* out, const int16_t* samples, int32_t count, G726State* state) {
  return state->packing == 1 ? EncodeRunFor<true>(out, samples, count, state)
                             : EncodeRunFor<false>(out, samples, count, state);
}

}  // namespace G726_ISA
}  // namespace g726
}  // namespace talkline
