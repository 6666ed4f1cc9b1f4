// Moving objects: the size filter with its debug report, and the marking of
// the objects' pixels in the caller's frame.
#pragma once

#include <cstdint>

#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_labelling.h"

namespace ocula {

constexpr int32_t kMinObjectPixels = 301;  // 300 pixels is not enough

// Keeps the labels 1 to 99 of more than 300 pixels as objects and sets the
// count of every other one of them to 0. Writes the debug lines "\n", then
// "CC:%d " for each object in label order, then "\n", "Object count:%d\n"
// and "\n", one line per write. Returns the number of objects.
int FilterMotionObjects(int32_t counts[kLabelCounters]);

// Paints every set mask pixel whose label is an object, that is a label
// below 100 whose count is above 0, pure red (0, 0, 255) in the 320 x 240
// colour frame. Labels from 100 up are never painted. Returns 1 when a pixel
// was painted, else 0.
int32_t MarkMotionObjects(unsigned char* frame, const BitPlane& mask, const int32_t* labels,
                          const int32_t counts[kLabelCounters]);

}  // namespace ocula
