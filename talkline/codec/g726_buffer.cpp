// G.726 over runs of samples: the packer that turns code words into bytes
// (most or least significant bits first) and the matching unpacker. Every
// call starts on a byte boundary. The four rates run through inlined loops on
// a local copy of the state; any other coder goes through the state's
// function pointer.
#include <algorithm>

#include "talkline/codec/g726.h"
#include "talkline/codec/g726_core.h"
#include "talkline/codec/g726_encode_avx2.h"
#include "talkline/codec/g726_encode_loop.h"
#include "talkline/codec/vector_paths.h"

namespace talkline {
namespace {

// The zero predictor of the run loops: in vector registers where there are
// any, in the state record otherwise.
#if defined(__SSE2__)
struct RunZeros : g726::VectorZeros {
  explicit RunZeros(G726State& s) { Load(s); }
  void Finish(G726State& s) const { Store(s); }
};
#else
struct RunZeros : g726::RecordZeros {
  explicit RunZeros(G726State& s) : g726::RecordZeros{s} {}
  void Finish(G726State&) const {}
};
#endif

inline uint32_t ShiftLeft(uint32_t v, int64_t n) { return n >= 32 ? 0 : v << n; }
inline uint32_t ShiftRight(uint32_t v, int64_t n) { return n >= 32 ? 0 : v >> n; }

// Any width and any coder. Widths above 8 leave at most one byte per sample
// (the pending count only grows), so shifts of 32 or more read as zero.
int32_t EncodeRunGeneric(uint8_t* out, const int16_t* samples, int32_t count, G726State* state) {
  const int64_t bits = state->codeBits;
  const bool msb = state->packing == 1;
  uint32_t acc = 0;
  int64_t pending = 0;
  int32_t written = 0;
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t c = static_cast<uint32_t>(state->encodeSample(samples[k], state)) & 0xFF;
    if (bits <= 0) continue;  // never completes a byte; the state still advances
    acc = msb ? (ShiftLeft(acc, bits) | c) : (acc | ShiftLeft(c, pending));
    pending = std::min<int64_t>(pending + bits, 64);
    if (pending >= 8) {
      if (msb) {
        out[written++] = static_cast<uint8_t>(ShiftRight(acc, pending - 8));
      } else {
        out[written++] = static_cast<uint8_t>(acc);
        acc >>= 8;
      }
      pending -= 8;
    }
  }
  return written;
}

bool KnownEncoder(G726EncodeSampleFn fn) {
  return fn == G726Encode16 || fn == G726Encode24 || fn == G726Encode32 || fn == G726Encode40;
}

template <int Bits, bool Msb>
size_t DecodeRun(int16_t* out, const uint8_t* in, size_t byteCount, int32_t codeBits, G726State* state) {
  G726State s = *state;
  RunZeros z(s);
  const uint32_t mask = (1u << codeBits) - 1;
  uint32_t acc = 0;
  int32_t pending = 0;
  size_t written = 0;
  for (size_t k = 0; k < byteCount; ++k) {
    if (Msb) {
      acc = (acc << 8) | in[k];
    } else {
      acc |= static_cast<uint32_t>(in[k]) << pending;
    }
    pending += 8;
    while (pending >= codeBits) {
      uint32_t code;
      if (Msb) {
        code = (acc >> (pending - codeBits)) & mask;
      } else {
        code = acc & mask;
        acc >>= codeBits;
      }
      pending -= codeBits;
      out[written++] = g726::DecodeStep<Bits>(s, z, static_cast<int32_t>(code));
    }
  }
  z.Finish(s);
  *state = s;
  return written;
}

template <bool Msb>
size_t DecodeRunFor(int16_t* out, const uint8_t* in, size_t byteCount, G726State* state) {
  const int32_t bits = state->codeBits;
  const G726DecodeSampleFn fn = state->decodeSample;
  if (fn == G726Decode16) return DecodeRun<2, Msb>(out, in, byteCount, bits, state);
  if (fn == G726Decode24) return DecodeRun<3, Msb>(out, in, byteCount, bits, state);
  if (fn == G726Decode32) return DecodeRun<4, Msb>(out, in, byteCount, bits, state);
  return DecodeRun<5, Msb>(out, in, byteCount, bits, state);
}

}  // namespace

size_t G726PackedBytes(size_t count, int32_t codeBits) {
  if (codeBits <= 0) return 0;
  if (codeBits >= 8) return count;
  return count * static_cast<size_t>(codeBits) / 8;
}

int32_t G726EncodeBuffer(uint8_t* out, const int16_t* samples, int32_t byteLength, G726State* state) {
  // Only the low 16 bits of the length count, as a signed value.
  const int32_t length = static_cast<int16_t>(static_cast<uint16_t>(byteLength & 0xFFFF));
  const int32_t count = length / 2;
  if (count <= 0) return 0;
  if (state->codeBits >= 1 && state->codeBits <= 8 && KnownEncoder(state->encodeSample)) {
    if (VectorPathAllowed(VectorPath::G726Avx2)) return g726::avx2::EncodeRuns(out, samples, count, state);
    return g726::EncodeRunsOf(out, samples, count, state);
  }
  return EncodeRunGeneric(out, samples, count, state);
}

size_t G726UnpackedSamples(size_t byteCount, int32_t codeBits) {
  if (codeBits < 1 || codeBits > 8) return 0;
  return byteCount * 8 / static_cast<size_t>(codeBits);
}

size_t G726DecodeBuffer(int16_t* out, const uint8_t* in, size_t byteCount, G726State* state) {
  if (state->codeBits < 1 || state->codeBits > 8) return 0;
  const G726DecodeSampleFn fn = state->decodeSample;
  if (fn == G726Decode16 || fn == G726Decode24 || fn == G726Decode32 || fn == G726Decode40) {
    return state->packing == 1 ? DecodeRunFor<true>(out, in, byteCount, state)
                               : DecodeRunFor<false>(out, in, byteCount, state);
  }
  // A coder of the caller's own: same unpacking, through the pointer.
  const int32_t bits = state->codeBits;
  const uint32_t mask = (1u << bits) - 1;
  const bool msb = state->packing == 1;
  uint32_t acc = 0;
  int32_t pending = 0;
  size_t written = 0;
  for (size_t k = 0; k < byteCount; ++k) {
    acc = msb ? ((acc << 8) | in[k]) : (acc | (static_cast<uint32_t>(in[k]) << pending));
    pending += 8;
    while (pending >= bits) {
      uint32_t code;
      if (msb) {
        code = (acc >> (pending - bits)) & mask;
      } else {
        code = acc & mask;
        acc >>= bits;
      }
      pending -= bits;
      out[written++] = fn(static_cast<int32_t>(code), state);
    }
  }
  return written;
}

}  // namespace talkline
