/*
 * Takes the first frame VideoReader decodes from the image, scales it to RGB at the asked size,
 * and reduces each pixel to a gray level cut into 0 or 1. *mask stays untouched until reading and
 * conversion have succeeded; an image with nothing to watch fails after it has been filled.
 */
#include "tools/ocula-watch/mask_image.h"

#include "tools/ocula-watch/frame_scaler.h"
#include "tools/ocula-watch/video_reader.h"

namespace ocula_watch {

bool LoadMaskImage(const std::string& path, int width, int height, std::vector<uint8_t>* mask, std::string* error) {
  VideoReader reader;
  std::string why;
  if (!reader.Open(path, &why)) {
    *error = "cannot read the mask image: " + why;
    return false;
  }
  const AVFrame* frame = nullptr;
  double t = 0;
  if (reader.Next(&frame, &t, &why) != 1) {
    *error = "cannot read the mask image " + path + (why.empty() ? "" : ": " + why);
    return false;
  }
  FrameScaler scaler(width, height, PixelOrder::Rgb);
  Picture rgb;
  if (!scaler.Convert(frame, &rgb)) {
    *error = "cannot convert the mask image " + path;
    return false;
  }
  mask->assign(static_cast<size_t>(width) * height, 0);
  size_t watched = 0;
  for (size_t i = 0; i < mask->size(); ++i) {
    const uint8_t* p = &rgb.bytes[i * 3];
    // Weights in thousandths keep this in integers: pure green gives 255 * 587 / 1000 = 149 and is
    // watched, pure red gives 76 and is ignored.
    unsigned gray = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
    (*mask)[i] = gray >= 128 ? 1 : 0;
    watched += (*mask)[i];
  }
  if (watched == 0) {
    *error = "the mask image " + path + " ignores the whole picture (it is black everywhere)";
    return false;
  }
  return true;
}

}  // namespace ocula_watch
