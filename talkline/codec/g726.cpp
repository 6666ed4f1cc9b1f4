// G.726 state set-up and the per-sample coders of the four rates.
#include "talkline/codec/g726.h"

#include <new>

#include "talkline/codec/g726_core.h"

namespace talkline {

// The addresses also identify the rate: the buffer functions compare the state's pointers with
// them to pick an inlined loop.
int32_t G726Encode16(int16_t sample, G726State* state) { return g726::EncodeStep<2>(*state, sample); }
int32_t G726Encode24(int16_t sample, G726State* state) { return g726::EncodeStep<3>(*state, sample); }
int32_t G726Encode32(int16_t sample, G726State* state) { return g726::EncodeStep<4>(*state, sample); }
int32_t G726Encode40(int16_t sample, G726State* state) { return g726::EncodeStep<5>(*state, sample); }

// DecodeStep masks code to the rate's width, so higher bits are ignored, and saturates the result
// to 16 bits.
int16_t G726Decode16(int32_t code, G726State* state) { return g726::DecodeStep<2>(*state, code); }
int16_t G726Decode24(int32_t code, G726State* state) { return g726::DecodeStep<3>(*state, code); }
int16_t G726Decode32(int32_t code, G726State* state) { return g726::DecodeStep<4>(*state, code); }
int16_t G726Decode40(int32_t code, G726State* state) { return g726::DecodeStep<5>(*state, code); }

G726State* G726StateInit(G726State* state, int32_t selector, int32_t packing) {
  if (state == nullptr) {
    state = new (std::nothrow) G726State;
    if (state == nullptr) return nullptr;
  }
  // 34816 is 544 << 6, so slow and fast factors agree and the first step size is 544 whatever ap
  // holds.
  state->yl = 34816;
  state->yu = 544;
  state->dms = 0;
  state->dml = 0;
  state->ap = 0;
  for (int32_t& v : state->a) v = 0;
  for (int32_t& v : state->b) v = 0;
  for (int32_t& v : state->pk) v = 0;
  // Zero in floating form is mantissa 32 with exponent 0, not a plain 0.
  for (int16_t& v : state->dq) v = 32;
  for (int32_t& v : state->sr) v = 32;
  state->td = 0;
  // Stored unchecked: with selector 0 the 32 kbit/s coder runs and advances the state, but
  // G726EncodeBuffer writes no bytes.
  state->codeBits = selector;
  state->packing = packing;
  switch (selector) {
    case 2:
      state->encodeSample = G726Encode16;
      state->decodeSample = G726Decode16;
      break;
    case 3:
      state->encodeSample = G726Encode24;
      state->decodeSample = G726Decode24;
      break;
    case 5:
      state->encodeSample = G726Encode40;
      state->decodeSample = G726Decode40;
      break;
    default:
      state->encodeSample = G726Encode32;
      state->decodeSample = G726Decode32;
      break;
  }
  return state;
}

// Null is a no-op; a record on the stack or inside another object must not be passed.
void G726StateRelease(G726State* state) { delete state; }

}  // namespace talkline
