// One-scan labelling of the motion mask into regions.
#pragma once

#include <cstdint>

#include "ocula/motion/bit_plane.h"
#include "ocula/motion/motion_frame.h"

namespace ocula {

// The process-wide detector: labels 0 to 99 have a pixel counter; labels
// from 100 up have none.
constexpr int kLabelCounters = 100;

// Labels of the last labelling, one per pixel: 1, 2, 3 ... in scan order.
// Static storage shared by the one motion detector.
extern int32_t g_labelPlane[kMotionPixels];

// Labels the set pixels of mask (mask.width x mask.height, labels in the
// same pixel order) in one scan, row by row, each row from the first column.
// A set pixel takes the first nonzero label among its neighbours above,
// below, left, right, above-left, below-left, above-right and below-right
// (outside the frame counts as 0; nothing wraps across rows), or else a new
// label. Labels are never merged. Only the labels of set pixels are written:
// a pixel outside the mask has label 0 whatever labels holds. counts[l]
// receives the number of pixels of label l for l < counters (counts[0]: the
// pixels outside the mask); labels from `counters` up have no counter.
// Returns the number of labels given, which may exceed counters - 1.
int32_t LabelMotionRegions(BitPlane mask, int32_t* labels, int32_t* counts, int32_t counters = kLabelCounters);

}  // namespace ocula
