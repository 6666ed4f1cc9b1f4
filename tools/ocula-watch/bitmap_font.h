// A small 5 x 7 pixel font for captions drawn into RGB24 pictures (the
// timeline chart and the banner of the annotated video). Covers digits,
// letters (lower case is drawn as upper case) and common punctuation;
// other characters are drawn as a box.
#pragma once

#include <cstdint>
#include <string_view>

namespace ocula_watch {

struct Rgb {
  uint8_t r, g, b;
};

// An RGB24 picture owned by someone else: width x height pixels, stride bytes per row.
struct Canvas {
  uint8_t* pixels;
  int width;
  int height;
  int stride;

  void Put(int x, int y, Rgb c) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = pixels + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void FillRect(int x, int y, int w, int h, Rgb c) const;
};

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // glyph plus one column of spacing

// Draws text with its top-left corner at (x, y), every font pixel a scale x scale square.
void DrawText(const Canvas& canvas, int x, int y, std::string_view text, Rgb color, int scale = 1);

// Width in pixels that DrawText needs for text.
int TextWidth(std::string_view text, int scale = 1);

}  // namespace ocula_watch
