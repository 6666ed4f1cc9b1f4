// Two-level differences of three gray frames.
#pragma once

#include <cstdint>

#include "ocula/motion/bit_plane.h"

namespace ocula {

// older: set where |oldest - previous| >= olderThreshold; newer: set where
// |previous - newest| >= newerThreshold. The frames hold older.width x
// older.height bytes, rows back to back; both planes have that size.
void BinarisedDifferences(const unsigned char* oldest, const unsigned char* previous, const unsigned char* newest,
                          int32_t olderThreshold, int32_t newerThreshold, BitPlane older, BitPlane newer);

}  // namespace ocula
