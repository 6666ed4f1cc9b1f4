// The capture sources of a PulseAudio or PipeWire sound server, as
// `pactl list sources` reports them (when pactl is installed and a server
// runs). The talk reaches each through ALSA's pulse PCM: --mic pulse:DEVICE=NAME.
#pragma once

#include <string>
#include <vector>

namespace talkline_talk {

struct ServerSource {
  std::string name;         // the server's source name
  std::string description;  // what desktop settings show
  bool monitor = false;     // the monitor of an output (what is played), not a microphone
};

// Parses the text of `LC_ALL=C pactl list sources`.
std::vector<ServerSource> ParsePactlSources(const std::string& text);

// Runs pactl (at most a few seconds); empty when there is no pactl or no server.
std::vector<ServerSource> ListServerSources();

}  // namespace talkline_talk
