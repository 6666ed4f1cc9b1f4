// Encodes and decodes whole signals in chunks of a given number of samples,
// one coder call per chunk, with the coder state carried from chunk to chunk
// as a talk carries it from packet to packet. G.726 packing restarts at
// every chunk, so the bits of a chunk's last incomplete byte are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/talkline-codec/codec_choice.h"

namespace talkline_codec_tool {

struct ChunkSettings {
  CodecChoice codec;
  int packing = 1;    // G.726: 1 = most significant bits first, 0 = least
  size_t chunk = 800; // samples per call (one 100 ms packet at 8 kHz)
};

std::vector<uint8_t> EncodeSignal(const std::vector<int16_t>& samples, const ChunkSettings& settings);

// Decodes bytes that EncodeSignal made with the same settings: the byte
// count of each chunk follows from the chunk size.
std::vector<int16_t> DecodeSignal(const std::vector<uint8_t>& bytes, const ChunkSettings& settings);

// Largest chunk the G.726 buffer coder takes in one call.
constexpr size_t kMaxChunk = 16383;

}  // namespace talkline_codec_tool
