// --list-devices: the capture sources of this machine, each with the
// --mic argument that talks from it.
#pragma once

namespace talkline_talk {

// Prints the list on standard output; returns the exit status (0).
int ListDevices();

// The ALSA capture devices the library lists (not counting "default").
int CountAlsaDevices();

}  // namespace talkline_talk
