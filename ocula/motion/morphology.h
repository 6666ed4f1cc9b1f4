// The neighbourhood operations that clean and widen the motion masks.
// Border pixels are those of the first and last row and column. Source and
// target are planes of one size, and must be different planes.
#pragma once

#include "ocula/motion/bit_plane.h"

namespace ocula {

// Every interior target pixel becomes set when any of the four source pixels
// above, below, left and right of it is set, clear otherwise; the source
// pixel itself is not consulted. The target's border is left as it was.
void CrossSpread(BitPlane source, BitPlane target);

// As CrossSpread, with the target's border taken from the source: the whole
// target is written, so that its prior content does not matter.
void CrossSpreadKeepingBorder(BitPlane source, BitPlane target);

// Every set interior source pixel sets the 3 x 3 block of target pixels
// centred on it (border pixels of the target included). Never clears a
// target pixel; border pixels of the source are never centres.
void BoxDilate(BitPlane source, BitPlane target);

// BoxDilate into a target that was all clear (target = the blocks alone),
// and into a target that held the source (target = source | the blocks).
// Both write the whole target, so that its prior content does not matter.
void BoxDilateOntoClear(BitPlane source, BitPlane target);
void BoxDilateOntoSource(BitPlane source, BitPlane target);

}  // namespace ocula
