/*
 * Walks a signal one chunk at a time and appends what each step yields to a single output vector.
 * The G.711 laws map sample by sample without state, so only G.726 sets up a coder state, once per
 * signal, and hands it to each call. Decoding must step by the byte count that encoding gave a
 * full chunk, or code words would be read from the wrong place.
 */
#include "tools/talkline-codec/chunk_coder.h"

#include <algorithm>

#include "talkline/codec/g711.h"
#include "talkline/codec/g711_decode.h"
#include "talkline/codec/g726.h"

namespace talkline_codec_tool {

std::vector<uint8_t> EncodeSignal(const std::vector<int16_t>& samples, const ChunkSettings& s) {
  std::vector<uint8_t> out;
  talkline::G726State state;
  if (s.codec.law == Law::G726) talkline::G726StateInit(&state, s.codec.bits, s.packing);
  std::vector<uint8_t> block;
  // The chunk must be at least 1 or this loop never advances; 2000 samples in chunks of 800 run as
  // 800, 800 and 400.
  for (size_t at = 0; at < samples.size(); at += s.chunk) {
    size_t n = std::min(s.chunk, samples.size() - at);
    const int16_t* in = &samples[at];
    switch (s.codec.law) {
      case Law::MuLaw:
        for (size_t i = 0; i < n; ++i) out.push_back(talkline::LinearToMuLaw(in[i]));
        break;
      case Law::ALaw:
        for (size_t i = 0; i < n; ++i) out.push_back(talkline::LinearToALaw(in[i]));
        break;
      case Law::G726: {
        block.assign(talkline::G726PackedBytes(n, s.codec.bits), 0);
        // The input length goes in as bytes, two per sample.
        int32_t written = talkline::G726EncodeBuffer(block.data(), in, static_cast<int32_t>(n * 2), &state);
        out.insert(out.end(), block.begin(), block.begin() + written);
        break;
      }
    }
  }
  return out;
}

std::vector<int16_t> DecodeSignal(const std::vector<uint8_t>& bytes, const ChunkSettings& s) {
  std::vector<int16_t> out;
  if (s.codec.law != Law::G726) {
    out.reserve(bytes.size());
    for (uint8_t b : bytes)
      out.push_back(s.codec.law == Law::MuLaw ? talkline::MuLawToLinear(b) : talkline::ALawToLinear(b));
    return out;
  }
  talkline::G726State state;
  talkline::G726StateInit(&state, s.codec.bits, s.packing);
  // 800 samples of 4 bits make 400 bytes; the floor of 1 keeps the loop moving when a tiny chunk
  // packs to no whole byte.
  size_t chunkBytes = std::max<size_t>(1, talkline::G726PackedBytes(s.chunk, s.codec.bits));
  std::vector<int16_t> block;
  for (size_t at = 0; at < bytes.size(); at += chunkBytes) {
    size_t n = std::min(chunkBytes, bytes.size() - at);
    block.assign(talkline::G726UnpackedSamples(n, s.codec.bits), 0);
    size_t got = talkline::G726DecodeBuffer(block.data(), &bytes[at], n, &state);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(got));
  }
  return out;
}

}  // namespace talkline_codec_tool
