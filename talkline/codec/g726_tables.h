// The G.726 tables of each rate, indexed by code word: inverse quantizer
// outputs (log domain, 1/128 units), scale factor multipliers W (1/512
// units) and speed control values F (1/512 units); the quantizer as one
// look-up table per rate, built at compile time from its decision levels;
// and the inverse quantizer's antilog with DQ's floating form, for all rates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talkline {
namespace g726 {

// The quantizer's normalised log difference DLN (DL - Y/4) lies within
// [-1280, 2047]; the look-up covers [-2048, 2047].
inline constexpr int kDlnOffset = 2048;
inline constexpr int kDlnSpan = 4096;

// Code word by DLN + kDlnOffset, the non-negative differences' half first
// and the negative ones' kDlnSpan further on.
using QuantizeTable = std::array<uint8_t, 2 * kDlnSpan>;

// Interval i counts the decision levels at or below DLN. A non-negative
// difference codes as i, except that interval 0 (below the lowest level)
// codes as all ones; a negative one as all ones minus i.
template <size_t N>
constexpr QuantizeTable MakeQuantizeTable(const int16_t (&levels)[N]) {
  QuantizeTable table{};
  const int allOnes = static_cast<int>(2 * N + 1);
  for (int k = 0; k < kDlnSpan; ++k) {
    const int dln = k - kDlnOffset;
    int i = 0;
    while (i < static_cast<int>(N) && dln >= levels[i]) ++i;
    table[k] = static_cast<uint8_t>(i == 0 ? allOnes : i);
    table[kDlnSpan + k] = static_cast<uint8_t>(allOnes - i);
  }
  return table;
}

// 16 kbit/s: one decision level; code words 0 and 3 inner, 1 and 2 outer.
inline constexpr int16_t kLevels16[] = {261};
inline constexpr int16_t kDqln16[] = {116, 365, 365, 116};
inline constexpr int32_t kWi16[] = {-704, 14048, 14048, -704};
inline constexpr int16_t kFi16[] = {0, 0xE00, 0xE00, 0};

// 24 kbit/s.
inline constexpr int16_t kLevels24[] = {8, 218, 331};
inline constexpr int16_t kDqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
inline constexpr int32_t kWi24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
inline constexpr int16_t kFi24[] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

// 32 kbit/s (W given in 1/16 units, scaled to 1/512).
inline constexpr int16_t kLevels32[] = {-124, 80, 178, 246, 300, 349, 400};
inline constexpr int16_t kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                      425, 373, 323, 273, 213, 135, 4, -2048};
inline constexpr int32_t kWi32[] = {-12 * 32, 18 * 32, 41 * 32, 64 * 32, 112 * 32, 198 * 32, 355 * 32, 1122 * 32,
                                    1122 * 32, 355 * 32, 198 * 32, 112 * 32, 64 * 32, 41 * 32, 18 * 32, -12 * 32};
inline constexpr int16_t kFi32[] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00,
                                    0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

// 40 kbit/s.
inline constexpr int16_t kLevels40[] = {-122, -16, 68, 139, 198, 250, 298, 339,
                                        378, 413, 445, 475, 502, 528, 553};
inline constexpr int16_t kDqln40[] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429,
                                      459, 488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                      395, 358, 318, 274, 224, 169, 104, 28, -66, -2048};
inline constexpr int32_t kWi40[] = {448, 448, 768, 1248, 1280, 1312, 1856, 3200, 4512, 5728, 7008,
                                    8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                                    5728, 4512, 3200, 1856, 1312, 1280, 1248, 768, 448, 448};
inline constexpr int16_t kFi40[] = {0, 0, 0, 0, 0, 0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                                    0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                                    0x200, 0x200, 0x200, 0x200, 0x200, 0, 0, 0, 0, 0};

inline constexpr QuantizeTable kQuantize16 = MakeQuantizeTable(kLevels16);
inline constexpr QuantizeTable kQuantize24 = MakeQuantizeTable(kLevels24);
inline constexpr QuantizeTable kQuantize32 = MakeQuantizeTable(kLevels32);
inline constexpr QuantizeTable kQuantize40 = MakeQuantizeTable(kLevels40);

// What a code word gives: the inverse quantizer's output DQLN and the
// multipliers F and W of the speed control and the scale factor.
struct CodeEntry {
  int16_t dqln;
  int16_t fi;
  int32_t wi;
};

template <size_t N>
constexpr std::array<CodeEntry, N> MakeCodeTable(const int16_t (&dqln)[N], const int32_t (&wi)[N],
                                                 const int16_t (&fi)[N]) {
  std::array<CodeEntry, N> table{};
  for (size_t i = 0; i < N; ++i) table[i] = CodeEntry{dqln[i], fi[i], wi[i]};
  return table;
}

inline constexpr auto kCodes16 = MakeCodeTable(kDqln16, kWi16, kFi16);
inline constexpr auto kCodes24 = MakeCodeTable(kDqln24, kWi24, kFi24);
inline constexpr auto kCodes32 = MakeCodeTable(kDqln32, kWi32, kFi32);
inline constexpr auto kCodes40 = MakeCodeTable(kDqln40, kWi40, kFi40);

// The inverse quantizer's antilog: for DQL = DQLN + Y/4 at or above zero,
// DQ's magnitude (the 7 fraction bits of DQL with their leading one, scaled
// by 2 to the exponent DQL / 128, at most 14) in the low 16 bits and its
// floating form in the high ones. Entry 0 stands for any negative DQL: a
// magnitude of 0, floating form 32. Indexed by (DQL mod 2048) + 1, which
// reads bits 0 to 10 of DQL, as the exponent field does.
inline constexpr int kReconstructSpan = 2049;

constexpr std::array<uint32_t, kReconstructSpan> MakeReconstructTable() {
  std::array<uint32_t, kReconstructSpan> table{};
  table[0] = 0x20u << 16;
  for (int dql = 0; dql < kReconstructSpan - 1; ++dql) {
    int dex = (dql >> 7) & 15;
    if (dex > 14) dex = 14;
    const int dqt = 128 + (dql & 127);
    const int mag = (dqt << 7) >> (14 - dex);  // at least 1
    int exp = 0;
    while ((mag >> exp) != 0) ++exp;
    const int floating = (exp << 6) + ((mag << 6) >> exp);
    table[static_cast<size_t>(dql) + 1] = static_cast<uint32_t>(mag) | (static_cast<uint32_t>(floating) << 16);
  }
  return table;
}

inline constexpr auto kReconstruct = MakeReconstructTable();

// Everything one rate needs, by code word size.
template <int Bits>
struct Rate;

template <>
struct Rate<2> {
  static constexpr const CodeEntry* codes = kCodes16.data();
  static constexpr const uint8_t* quantize = kQuantize16.data();
};
template <>
struct Rate<3> {
  static constexpr const CodeEntry* codes = kCodes24.data();
  static constexpr const uint8_t* quantize = kQuantize24.data();
};
template <>
struct Rate<4> {
  static constexpr const CodeEntry* codes = kCodes32.data();
  static constexpr const uint8_t* quantize = kQuantize32.data();
};
template <>
struct Rate<5> {
  static constexpr const CodeEntry* codes = kCodes40.data();
  static constexpr const uint8_t* quantize = kQuantize40.data();
};

}  // namespace g726
}  // namespace talkline
