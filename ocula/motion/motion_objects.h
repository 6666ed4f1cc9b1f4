// Moving objects: the size filter, its debug report for the process-wide
// detector, and the marking of the objects' pixels in the caller's frame.
#pragma once

#include <cstdint>

#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_labelling.h"

namespace ocula {

constexpr int32_t kMinObjectPixels = 301;  // 300 pixels is not enough

// Keeps the labels 1 to counters - 1 of at least minPixels pixels as
// objects and sets the count of every other one of them to 0. Returns the
// number of objects.
int KeepMotionObjects(int32_t* counts, int32_t counters, int32_t minPixels);

// The process-wide detector's filter: KeepMotionObjects with 100 counters
// and 301 pixels, writing the debug lines "\n", then "CC:%d " for each
// object in label order, then "\n", "Object count:%d\n" and "\n", one line
// per write. Returns the number of objects.
int FilterMotionObjects(int32_t counts[kLabelCounters]);

// Bounding boxes of the first objects in label order, gathered while marking.
struct ObjectBoxes {
  struct Box {
    int32_t left, top, right, bottom;  // inclusive
  };
  const int32_t* indexOfLabel;  // per label below counters: its object's index, or -1
  Box* boxes;                   // `capacity` boxes, set to empty (left > right) before marking
  int32_t capacity;
};

// Visits every set mask pixel whose label is an object, that is a label
// below `counters` whose count is above 0. Paints it pure red in `frame`
// (width x height pixels of three bytes: 0, 0, 255 in BGR order, 255, 0, 0
// in RGB order) unless frame is null, and widens its object's box when
// boxes is not null. Labels from `counters` up are never objects. Returns 1
// when such a pixel was found (and painted), else 0.
int32_t MarkMotionObjects(unsigned char* frame, BitPlane mask, const int32_t* labels, const int32_t* counts,
                          int32_t counters = kLabelCounters, bool rgbOrder = false, ObjectBoxes* boxes = nullptr);

}  // namespace ocula
