#include "ocula/tamper/gray_conversion.h"

#include <array>

namespace ocula {
namespace {

uint8_t Widen5(unsigned field) { return static_cast<uint8_t>((field << 3) | (field >> 2)); }
uint8_t Widen6(unsigned field) { return static_cast<uint8_t>((field << 2) | (field >> 4)); }

// Every RGB565 value has one gray level: a 64 KiB table built on first use.
const std::array<uint8_t, 65536>& Gray565Table() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> levels{};
    for (unsigned value = 0; value < 65536; ++value) {
      levels[value] = GrayLevel(Widen5(value >> 11), Widen6((value >> 5) & 0x3F), Widen5(value & 0x1F));
    }
    return levels;
  }();
  return table;
}

void ConvertThreeBytePixels(const uint8_t* frame, size_t pixels, uint8_t* gray) {
  for (size_t i = 0; i < pixels; ++i, frame += 3) gray[i] = GrayLevel(frame[0], frame[1], frame[2]);
}

void ConvertTwoBytePixels(const uint8_t* frame, size_t pixels, uint8_t* gray) {
  const std::array<uint8_t, 65536>& table = Gray565Table();
  for (size_t i = 0; i < pixels; ++i, frame += 2) gray[i] = table[frame[0] | (frame[1] << 8)];
}

}  // namespace

uint8_t GrayLevel565(uint16_t pixel) { return Gray565Table()[pixel]; }

void ConvertToGray(const uint8_t* frame, size_t pixels, bool twoBytePixels, uint8_t* gray) {
  if (twoBytePixels) {
    ConvertTwoBytePixels(frame, pixels, gray);
  } else {
    ConvertThreeBytePixels(frame, pixels, gray);
  }
}

}  // namespace ocula
