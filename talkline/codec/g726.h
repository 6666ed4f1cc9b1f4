// G.726 ADPCM at 16, 24, 32 and 40 kbit/s on uniform 16-bit PCM (each sample
// enters shifted right by 2), with its buffer packer and the matching
// decoders. One G726State per stream, carried from call to call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

struct G726State;

// Per-sample coders: the encoder returns the code word (0 .. 2^bits - 1), the
// decoder takes one and returns the reconstructed 16-bit sample; both advance
// the state by one sample.
using G726EncodeSampleFn = int32_t (*)(int16_t sample, G726State* state);
using G726DecodeSampleFn = int16_t (*)(int32_t code, G726State* state);

// Fields, order and reset values as the stream format defines them. dq and
// sr hold G.726 floating values as exponent * 64 + mantissa (6 bits with its
// leading one), minus 1024 when negative; zero is 32, negative zero -992.
struct G726State {
  int32_t yl;       // slow scale factor, reset 34816
  int32_t yu;       // fast scale factor, reset 544, kept within 544..5120
  int32_t dms;      // short-term average of F(I)
  int32_t dml;      // long-term average of F(I)
  int32_t ap;       // speed control
  int32_t a[2];     // pole predictor coefficients
  int32_t b[6];     // zero predictor coefficients
  int32_t pk[2];    // signs (1 = negative) of the last two DQ + SEZ
  int16_t dq[6];    // last six quantized differences, floating form
  int32_t sr[2];    // last two reconstructed samples, floating form
  int32_t td;       // tone detect flag
  int32_t codeBits; // bits per code word as packed: the selector itself
  int32_t packing;  // 1 = most significant bits first, else least first
  G726EncodeSampleFn encodeSample;
  G726DecodeSampleFn decodeSample;
};

// Sets state (or, when state is null, a newly allocated record that
// G726StateRelease frees) to the reset state for the given rate selector and
// packing, and returns it; null only when the allocation fails. Selectors 2,
// 3 and 5 choose 16, 24 and 40 kbit/s; every other value the 32 kbit/s coder,
// while codeBits always takes the selector itself.
G726State* G726StateInit(G726State* state, int32_t selector, int32_t packing);
void G726StateRelease(G726State* state);

int32_t G726Encode16(int16_t sample, G726State* state);
int32_t G726Encode24(int16_t sample, G726State* state);
int32_t G726Encode32(int16_t sample, G726State* state);
int32_t G726Encode40(int16_t sample, G726State* state);

int16_t G726Decode16(int32_t code, G726State* state);
int16_t G726Decode24(int32_t code, G726State* state);
int16_t G726Decode32(int32_t code, G726State* state);
int16_t G726Decode40(int32_t code, G726State* state);

// Encodes byteLength / 2 samples and packs their code words codeBits wide,
// starting on a byte boundary; the bits of a last incomplete byte are
// dropped although the state has advanced over their samples. Only the low
// 16 bits of byteLength count, as a signed value (so at most 16383 samples
// per call). Returns the number of bytes written to out, which must hold
// G726PackedBytes(samples, codeBits).
int32_t G726EncodeBuffer(uint8_t* out, const int16_t* samples, int32_t byteLength, G726State* state);

// Bytes G726EncodeBuffer writes for count samples at codeBits: count *
// codeBits / 8 for widths 1..8; one byte per sample for wider selectors
// (at most one byte leaves the packer per sample); none for 0 or less.
size_t G726PackedBytes(size_t count, int32_t codeBits);

// Unpacks floor(8 * byteCount / codeBits) code words from in (starting on a
// byte boundary, in the state's packing) and decodes them into out, carrying
// the decoder state on. Returns the number of samples written; widths
// outside 1..8 decode nothing.
size_t G726DecodeBuffer(int16_t* out, const uint8_t* in, size_t byteCount, G726State* state);

// Samples G726DecodeBuffer writes for byteCount bytes at codeBits.
size_t G726UnpackedSamples(size_t byteCount, int32_t codeBits);

}  // namespace talkline
