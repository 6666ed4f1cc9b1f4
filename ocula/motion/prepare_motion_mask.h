// Frame preparation of the motion detector: colour frame to smoothed gray
// frame, then the three-frame differencing into the caller's mask.
#pragma once

namespace ocula {

// frame: 320 x 240 pixels of three bytes (230,400 bytes); mask: 76,800 bytes.
// Smooths the frame, converts it to gray (16..235), sets the first four bytes
// of mask to 0 and advances the detector. On the calls that produce a mask
// every byte of it is written; on the first four calls of the process mask
// keeps what the caller put there, apart from its first four bytes.
void PrepareMotionMask(const unsigned char* frame, unsigned char* mask);

}  // namespace ocula
