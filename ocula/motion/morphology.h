// The two neighbourhood operations that clean and widen the motion masks.
// Border pixels are those of the first and last row and column. Source and
// target are planes of one size, and must be different planes.
#pragma once

#include "ocula/motion/bit_plane.h"

namespace ocula {

// Every interior target pixel becomes set when any of the four source pixels
// above, below, left and right of it is set, clear otherwise; the source
// pixel itself is not consulted. The target's border is left as it was.
void CrossSpread(BitPlane source, BitPlane target);

// Every set interior source pixel sets the 3 x 3 block of target pixels
// centred on it (border pixels of the target included). Never clears a
// target pixel; border pixels of the source are never centres.
void BoxDilate(BitPlane source, BitPlane target);

}  // namespace ocula
