// What a Linux user can do about a library message that names Windows
// ("... ( VISTA or Win7 ).", "WSA error code=32"). The library's texts stay
// as they are; the tool prints the hint next to them.
#pragma once

#include <string>

namespace talkline_talk {

// The hint for a message box or debug line, "" when the text needs none.
// alsaDevices: the ALSA capture devices the machine lists.
std::string LinuxHint(const std::string& text, int alsaDevices);

}  // namespace talkline_talk
