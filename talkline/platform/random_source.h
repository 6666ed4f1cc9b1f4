// Random bytes from the operating system's random source, for values a peer
// must not be able to guess or repeat (RTP sequence, timestamp and SSRC
// start values, Digest client nonces). Never seeded from the clock.
// One implementation per platform: random_source_posix.cpp (getrandom on
// Linux), random_source_win32.cpp (RtlGenRandom).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

// Fills size bytes at out. Returns false when the system cannot supply them
// (no random source, or it is not yet ready); the bytes are then
// unspecified and must not be used. Never blocks waiting for entropy and
// never throws. A null out is accepted only with size 0.
bool FillRandomBytes(uint8_t* out, size_t size) noexcept;

}  // namespace talkline
