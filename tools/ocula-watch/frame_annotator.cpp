#include "tools/ocula-watch/frame_annotator.h"

#include <algorithm>
#include <cstdio>

#include "tools/ocula-watch/bitmap_font.h"
#include "tools/ocula-watch/ocula_session.h"

namespace ocula_watch {

void AnnotateFrame(Picture* rgb, const std::vector<uint8_t>& painted, const BannerState& banner, double seconds) {
  Canvas c{rgb->bytes.data(), rgb->width, rgb->height, rgb->stride()};
  if (painted.size() == static_cast<size_t>(kMotionWidth) * kMotionHeight) {
    for (int y = 0; y < rgb->height; ++y) {
      const uint8_t* row = &painted[static_cast<size_t>(y * kMotionHeight / rgb->height) * kMotionWidth];
      for (int x = 0; x < rgb->width; ++x)
        if (row[x * kMotionWidth / rgb->width]) c.Put(x, y, {255, 0, 0});
    }
  }
  int scale = std::max(1, rgb->height / 160);
  if (banner.tampered || banner.sceneChange) {
    const char* text = banner.tampered ? (banner.dark ? "TAMPERED: TOO DARK" : "TAMPERED: BLURRED") : "SCENE CHANGE";
    if (banner.tampered && banner.sceneChange) text = banner.dark ? "TAMPERED: TOO DARK + SCENE CHANGE" : "TAMPERED: BLURRED + SCENE CHANGE";
    Rgb fill = banner.tampered ? Rgb{200, 20, 20} : Rgb{235, 135, 0};
    int bannerHeight = kGlyphHeight * scale + 6 * scale;
    c.FillRect(0, 0, rgb->width, bannerHeight, fill);
    int scaleText = scale;
    while (scaleText > 1 && TextWidth(text, scaleText) > rgb->width - 8) --scaleText;
    DrawText(c, std::max(4, (rgb->width - TextWidth(text, scaleText)) / 2), 3 * scale, text, {255, 255, 255}, scaleText);
  }
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.1f S", seconds);
  int w = TextWidth(stamp, scale);
  int x = 4 * scale, y = rgb->height - (kGlyphHeight + 4) * scale;
  c.FillRect(x - 2 * scale, y - 2 * scale, w + 4 * scale, (kGlyphHeight + 4) * scale, {0, 0, 0});
  DrawText(c, x, y, stamp, {255, 255, 255}, scale);
}

}  // namespace ocula_watch
