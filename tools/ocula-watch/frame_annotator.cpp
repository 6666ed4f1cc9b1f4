/*
 * Paints over an RGB picture in place, in layers: tinted object pixels, box outlines, the top
 * banner, then the caption, so that later layers cover earlier ones. Flags and boxes arrive in
 * motion-picture coordinates and are scaled to the picture by integer division. Line thickness and
 * text size follow the picture's height, and text is then shrunk to fit its width.
 */
#include "tools/ocula-watch/frame_annotator.h"

#include <algorithm>
#include <cstdio>

#include "tools/ocula-watch/bitmap_font.h"
#include "tools/ocula-watch/motion_detector.h"

namespace ocula_watch {

namespace {

constexpr Rgb kObjectRed{255, 0, 0};

// Half the object colour over the picture: what moved stays visible.
void Tint(uint8_t* p) {
  // The sum is computed as int, so it cannot overflow a byte: a grey of 100 becomes 177 in red and
  // 50 in green and blue.
  p[0] = static_cast<uint8_t>((p[0] + kObjectRed.r) / 2);
  p[1] = static_cast<uint8_t>((p[1] + kObjectRed.g) / 2);
  p[2] = static_cast<uint8_t>((p[2] + kObjectRed.b) / 2);
}

void Outline(const Canvas& c, int x0, int y0, int x1, int y1, int thickness) {
  c.FillRect(x0, y0, x1 - x0, thickness, kObjectRed);
  // x1 and y1 lie just outside the box, so the bottom and right bars step back by their thickness.
  c.FillRect(x0, y1 - thickness, x1 - x0, thickness, kObjectRed);
  c.FillRect(x0, y0, thickness, y1 - y0, kObjectRed);
  c.FillRect(x1 - thickness, y0, thickness, y1 - y0, kObjectRed);
}

}  // namespace

void AnnotateFrame(Picture* rgb, const std::vector<uint8_t>& objects, const std::vector<Box>& boxes,
                   const BannerState& banner, const std::string& camera, double seconds) {
  Canvas c{rgb->bytes.data(), rgb->width, rgb->height, rgb->stride()};
  // A height of 720 gives scale 4; below 160 the division gives 0, hence the floor of 1.
  int scale = std::max(1, rgb->height / 160);
  // A mask of another size, or an empty one, is skipped, which keeps the lookups below in bounds.
  if (objects.size() == static_cast<size_t>(kMotionWidth) * kMotionHeight) {
    for (int y = 0; y < rgb->height; ++y) {
      // In a 720-row picture, row 360 reads mask row 360 * 240 / 720 = 120.
      const uint8_t* row = &objects[static_cast<size_t>(y * kMotionHeight / rgb->height) * kMotionWidth];
      uint8_t* out = rgb->bytes.data() + static_cast<size_t>(y) * rgb->stride();
      for (int x = 0; x < rgb->width; ++x)
        if (row[x * kMotionWidth / rgb->width]) Tint(out + static_cast<size_t>(x) * 3);
    }
  }
  for (const Box& b : boxes) {
    int x0 = b.x * rgb->width / kMotionWidth, y0 = b.y * rgb->height / kMotionHeight;
    // The far edges are scaled, not the width and height, so boxes that touch in the motion
    // picture still touch here.
    int x1 = (b.x + b.width) * rgb->width / kMotionWidth, y1 = (b.y + b.height) * rgb->height / kMotionHeight;
    Outline(c, x0, y0, x1, y1, std::max(1, scale));
  }
  if (banner.tampered || banner.sceneChange) {
    const char* text = banner.tampered ? (banner.dark ? "TAMPERED: TOO DARK" : "TAMPERED: BLURRED") : "SCENE CHANGE";
    if (banner.tampered && banner.sceneChange) text = banner.dark ? "TAMPERED: TOO DARK + SCENE CHANGE" : "TAMPERED: BLURRED + SCENE CHANGE";
    Rgb fill = banner.tampered ? Rgb{200, 20, 20} : Rgb{235, 135, 0};
    int bannerHeight = kGlyphHeight * scale + 6 * scale;
    c.FillRect(0, 0, rgb->width, bannerHeight, fill);
    int scaleText = scale;
    while (scaleText > 1 && TextWidth(text, scaleText) > rgb->width - 8) --scaleText;
    // Text too wide even at scale 1 starts at column 4 instead of a negative one.
    DrawText(c, std::max(4, (rgb->width - TextWidth(text, scaleText)) / 2), 3 * scale, text, {255, 255, 255}, scaleText);
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.1f S", seconds);
  std::string caption = camera.empty() ? stamp : camera + "  " + stamp;
  int captionScale = scale;
  while (captionScale > 1 && TextWidth(caption, captionScale) > rgb->width - 8) --captionScale;
  int w = TextWidth(caption, captionScale);
  int x = 4 * scale, y = rgb->height - (kGlyphHeight + 4) * scale;
  c.FillRect(x - 2 * scale, y - 2 * scale, w + 4 * scale, (kGlyphHeight + 4) * scale, {0, 0, 0});
  DrawText(c, x, y, caption, {255, 255, 255}, captionScale);
}

}  // namespace ocula_watch
