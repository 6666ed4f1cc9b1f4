// The motion mask of three gray frames: the pixels that changed both between
// the two older frames and between the two newer ones, cleaned and widened
// by a fixed sequence of neighbourhood operations.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ocula/motion/bit_plane.h"

namespace ocula {

// The working planes of one detector, all of the frames' size. Only the
// borders of spreadOlder and spreadNewer, which are never written, must be
// 0 before the first use (they stay so); the rest is working storage of one
// call, written whole before it is read. The mask ends up in `motion`.
struct MotionPlanes {
  BitPlane olderDiff;    // oldest vs previous frame, then the pixels changed in both
  BitPlane newerDiff;    // previous vs newest frame, then the spread of the first dilation
  BitPlane spreadOlder;  // CrossSpread outputs
  BitPlane spreadNewer;
  BitPlane motion;       // the mask
  BitPlane work;         // the first dilation
};

// Builds the mask of the frames (width x height bytes each, the planes'
// size) into planes.motion. The thresholds are the smallest changes of the
// older and the newer difference that count. When `changed` is not null it
// receives the number of pixels whose newer difference reaches its
// threshold, counting only the set pixels of `watched` when that is not null.
void ProduceMotionMask(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                       int32_t olderThreshold, int32_t newerThreshold, const MotionPlanes& planes,
                       const BitPlane* watched, std::size_t* changed);

}  // namespace ocula
