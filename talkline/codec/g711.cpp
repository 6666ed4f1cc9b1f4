// G.711 code tables, computed at compile time from the segment rules, and
// the mu-law array conversion.
#include "talkline/codec/g711.h"

#include "talkline/codec/g711_vector.h"
#include "talkline/codec/vector_paths.h"

namespace talkline {
namespace {

// Position of the highest set bit of v (0 < v < 65536), bits numbered from
// 0. One expression, not a loop, to keep the compile-time table cheap.
constexpr int HighestBit(uint32_t v) {
  return (v >= 0x2) + (v >= 0x4) + (v >= 0x8) + (v >= 0x10) + (v >= 0x20) + (v >= 0x40) + (v >= 0x80) +
         (v >= 0x100) + (v >= 0x200) + (v >= 0x400) + (v >= 0x800) + (v >= 0x1000) + (v >= 0x2000) +
         (v >= 0x4000) + (v >= 0x8000);
}

// Non-negative mu-law code of magnitude m: bias 132, clip 32635. Magnitudes
// below 4 stay in the first step and give 0xFF, the sign mask itself.
constexpr uint8_t MuLawOfMagnitude(uint32_t m) {
  uint32_t p = m + 132;
  if (p > 32635) p = 32635;
  int s = p <= 0xFF ? 0 : HighestBit(p) - 7;
  uint32_t value = (static_cast<uint32_t>(s) << 4) | ((p >> (s + 3)) & 0x0F);
  return static_cast<uint8_t>(value ^ 0xFF);
}

// Non-negative A-law code of magnitude m, on v = m >> 4 (32768 counts as
// the largest step, 2047).
constexpr uint8_t ALawOfMagnitude(uint32_t m) {
  uint32_t v = m >> 4;
  if (v > 2047) v = 2047;
  uint32_t value = v;
  if (v >= 16) {
    int s = HighestBit(v) - 3;
    value = (static_cast<uint32_t>(s) << 4) | ((v >> (s - 1)) & 0x0F);
  }
  return static_cast<uint8_t>(value ^ 0xD5);
}

// Sign-magnitude: x >= 0 gets its magnitude's code, -x the same code with
// bit 7 clear; -32768 is coded from the magnitude 32768.
template <uint8_t (*CodeOfMagnitude)(uint32_t)>
constexpr G711CodeTable MakeTable() {
  G711CodeTable t{};
  t.code[0] = CodeOfMagnitude(0);
  for (uint32_t m = 1; m < 32768; ++m) {
    uint8_t c = CodeOfMagnitude(m);
    t.code[m] = c;
    t.code[65536 - m] = c & 0x7F;
  }
  t.code[32768] = CodeOfMagnitude(32768) & 0x7F;
  return t;
}

}  // namespace

constexpr G711CodeTable kMuLawByInput = MakeTable<MuLawOfMagnitude>();
constexpr G711CodeTable kALawByInput = MakeTable<ALawOfMagnitude>();

// Short buffers go by table; longer ones through the widest vector kernel
// the processor has (each gives the table's code for every input).
void EncodeMuLawBuffer(uint8_t* out, const int16_t* in, size_t count) {
  if (count >= 32 && VectorPathAllowed(VectorPath::G711Avx2)) return g711vector::EncodeMuLawAvx2(out, in, count);
  if (count >= 16 && VectorPathAllowed(VectorPath::G711Sse2)) return g711vector::EncodeMuLawSse2(out, in, count);
  const uint8_t* table = kMuLawByInput.code;
  for (size_t i = 0; i < count; ++i) out[i] = table[static_cast<uint16_t>(in[i])];
}

}  // namespace talkline
