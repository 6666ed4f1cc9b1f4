// Gray conversion of three-byte and two-byte (RGB565) pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ocula/tamper/gray_conversion.h"
#include "support/vector_paths.h"

namespace {

using ocula::ConvertToGray;
using ocula::GrayLevel;
using ocula::GrayLevel565;

// Holds the gray conversion to a weighted sum of the three bytes in double precision, truncated to
// an integer. Fixed cases pin single pixels, and the sweeps compare whole frames or every RGB565
// value with this reference. The volatile steps store each product and sum as a double, so the
// compiler cannot fuse or reorder them; a last-bit difference near a whole number would change the
// truncated level. Green and red are added first and blue last.
uint8_t Reference(uint8_t b0, uint8_t b1, uint8_t b2) {
  volatile double green = b1 * 0.587;
  volatile double red = b0 * 0.299;
  volatile double sum = green + red;
  volatile double blue = b2 * 0.114;
  volatile double level = sum + blue;
  return static_cast<uint8_t>(static_cast<int>(level));
}

struct GrayCase {
  uint8_t b0, b1, b2;
  uint8_t gray;
};

// The weights add up to 1, yet the double sum can land just under a whole number: (1,1,1) must
// give 0 and (2,2,2) gives 1, while (60,60,60) stays 60. For (100,50,20) the sum is 29.9 + 29.35 +
// 2.28 = 61.53, so 61.
TEST(GrayConversion, ThreeBytePixelsTruncate) {
  const GrayCase cases[] = {
      {255, 255, 255, 255}, {1, 1, 1, 0},     {0, 255, 0, 149}, {255, 0, 0, 76},
      {0, 0, 255, 29},      {0, 0, 0, 0},     {60, 60, 60, 60}, {2, 2, 2, 1},
      {30, 30, 30, 30},     {29, 29, 29, 29}, {100, 50, 20, 61},
  };
  for (const GrayCase& c : cases) {
    EXPECT_EQ(GrayLevel(c.b0, c.b1, c.b2), c.gray) << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
    uint8_t out = 0xAA;
    const uint8_t pixel[] = {c.b0, c.b1, c.b2};
    ConvertToGray(pixel, 1, false, &out);
    EXPECT_EQ(out, c.gray);
  }
}

// Every colour, converted in whole frames (so that any blockwise conversion
// sees every pixel at every position of its blocks), matches the plain
// double-precision formula.
TEST(GrayConversion, EveryThreeBytePixelMatchesTheDoubleFormula) {
  constexpr size_t kPixels = 65536 + 7;  // one b0 plane, plus an odd tail
  std::vector<uint8_t> frame(kPixels * 3);
  std::vector<uint8_t> gray(kPixels);
  for (bool portable : vector_paths::ForcePortableSettings()) {
    SCOPED_TRACE(vector_paths::PathName(portable));
    vector_paths::ScopedPath path(portable);
    for (int b0 = 0; b0 < 256; ++b0) {
      for (size_t i = 0; i < kPixels; ++i) {
        // 40503 is odd, so multiplying modulo 65536 visits each b1, b2 pair once in the first
        // 65536 pixels; the seven tail pixels repeat the first seven pairs.
        const unsigned v = static_cast<unsigned>((i * 40503u) & 0xFFFF);  // a permutation of b1, b2
        frame[3 * i] = static_cast<uint8_t>(b0);
        frame[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        frame[3 * i + 2] = static_cast<uint8_t>(v);
      }
      ConvertToGray(frame.data(), kPixels, false, gray.data());
      for (size_t i = 0; i < kPixels; ++i) {
        const uint8_t expected = Reference(frame[3 * i], frame[3 * i + 1], frame[3 * i + 2]);
        if (gray[i] != expected) {
          // FAIL leaves the test at the first wrong pixel, so a broken conversion does not print
          // millions of messages.
          FAIL() << "pixel (" << int(frame[3 * i]) << "," << int(frame[3 * i + 1]) << "," << int(frame[3 * i + 2])
                 << ") gave " << int(gray[i]) << ", expected " << int(expected);
        }
      }
    }
  }
}

TEST(GrayConversion, FramesOfEveryShortLengthConvertWholly) {
  // Uniform gray pixels are the hard case for any integer shortcut.
  for (bool portable : vector_paths::ForcePortableSettings()) {
    SCOPED_TRACE(vector_paths::PathName(portable));
    vector_paths::ScopedPath path(portable);
    for (size_t pixels = 0; pixels < 80; ++pixels) {
      std::vector<uint8_t> frame(pixels * 3);
      // All three bytes of pixel i hold i, so each pixel is uniform gray.
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i / 3);
      // The extra byte is a guard: the levels written here stay below 80, so a write past the end
      // cannot pass for 0xEE. With zero pixels the guard is the only byte.
      std::vector<uint8_t> gray(pixels + 1, 0xEE);
      ConvertToGray(frame.data(), pixels, false, gray.data());
      for (size_t i = 0; i < pixels; ++i) ASSERT_EQ(gray[i], Reference(uint8_t(i), uint8_t(i), uint8_t(i))) << pixels;
      EXPECT_EQ(gray[pixels], 0xEE) << "wrote past " << pixels << " pixels";
    }
  }
}

struct Rgb565Case {
  uint16_t value;
  uint8_t gray;
};

TEST(GrayConversion, TwoBytePixelsAreLittleEndianRgb565) {
  const Rgb565Case cases[] = {
      {0xFFFF, 255},  // white: every field widens to 255
      {0x0000, 0},
      {0x07E0, 149},  // green 63 -> 255
      {0xF800, 76},   // red 31 -> 255
      {0x001F, 29},   // blue 31 -> 255
      {0x8410, GrayLevel(132, 130, 132)},  // r 16 -> 132, g 32 -> 130, b 16 -> 132
      {0x0861, GrayLevel(8, 12, 8)},       // r 1 -> 8, g 3 -> 12, b 1 -> 8
  };
  for (const Rgb565Case& c : cases) {
    EXPECT_EQ(GrayLevel565(c.value), c.gray) << std::hex << c.value;
    // The low byte comes first in memory; swapped bytes would turn 0x07E0 into 0xE007.
    const uint8_t bytes[] = {static_cast<uint8_t>(c.value & 0xFF), static_cast<uint8_t>(c.value >> 8)};
    uint8_t out = 0;
    ConvertToGray(bytes, 1, true, &out);
    EXPECT_EQ(out, c.gray) << std::hex << c.value;
  }
}

TEST(GrayConversion, EveryRgb565ValueUsesTheWidenedFields) {
  for (unsigned value = 0; value < 65536; ++value) {
    const unsigned r = value >> 11, g = (value >> 5) & 63, b = value & 31;
    // Widening repeats a field's top bits in its low bits, so the maximum reaches 255: 31 gives
    // 248 | 7 and 63 gives 252 | 3.
    const uint8_t expected = Reference(uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2));
    ASSERT_EQ(GrayLevel565(static_cast<uint16_t>(value)), expected) << value;
  }
}

}  // namespace
