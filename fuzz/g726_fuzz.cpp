// G.726 buffer coder and decoder on arbitrary bytes, selectors, packings
// and lengths (the length's low 16 bits counted as signed), in runs that
// carry the state on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "talkline/codec/g726.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const int32_t selector = static_cast<int8_t>(data[0]) % 12;
  const int32_t packing = data[1] & 3;
  int32_t byteLength;
  std::memcpy(&byteLength, data + 2, 4);
  data += 6;
  size -= 6;

  talkline::G726State enc, dec;
  talkline::G726StateInit(&enc, selector, packing);
  talkline::G726StateInit(&dec, selector, packing);

  // The encoder reads at most the low 15 bits' worth of samples.
  const int32_t length = static_cast<int16_t>(static_cast<uint16_t>(byteLength & 0xFFFF));
  const size_t samples = length > 0 ? static_cast<size_t>(length) / 2 : 0;
  std::vector<int16_t> pcm(samples);
  if (samples > 0 && size > 0) {
    for (size_t i = 0; i < samples; ++i) pcm[i] = static_cast<int16_t>(data[(2 * i) % size] | (data[(2 * i + 1) % size] << 8));
  }
  std::vector<uint8_t> out(talkline::G726PackedBytes(samples, selector) + 1);
  const int32_t n = talkline::G726EncodeBuffer(out.data(), pcm.data(), byteLength, &enc);
  if (n < 0 || static_cast<size_t>(n) > out.size() - 1) __builtin_trap();

  // The input bytes themselves as a payload, in two calls.
  const size_t half = size / 2;
  std::vector<int16_t> decoded(talkline::G726UnpackedSamples(size, selector) + 1);
  size_t got = talkline::G726DecodeBuffer(decoded.data(), data, half, &dec);
  got += talkline::G726DecodeBuffer(decoded.data() + got, data + half, size - half, &dec);
  if (got > decoded.size()) __builtin_trap();
  return 0;
}
