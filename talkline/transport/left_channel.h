// The left channel of a captured packet (16-bit little-endian stereo frames,
// left sample first), as both senders take it: its samples, or its G.711
// codes. A trailing part frame is not read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

// Number of whole frames in size bytes.
inline size_t StereoFrames(size_t size) { return size / 4; }

// out[f] = the left sample of frame f, for f < frames.
void LeftChannel(const uint8_t* stereo, size_t frames, int16_t* out);

// out[f] = the A-law (aLaw) or mu-law code of the left sample of frame f.
void LeftChannelToG711(const uint8_t* stereo, size_t frames, bool aLaw, uint8_t* out);

}  // namespace talkline
