/*
 * Prints the capture sources in groups, each as the argument that selects it beside a description.
 * ALSA sources arrive through a library callback and sound server sources from ListServerSources;
 * both are turned into the same entry type so that one printer can align them. Counting devices
 * reuses the ALSA collection.
 */
#include "tools/talkline-talk/device_list.h"

#include <cstdio>
#include <string>
#include <vector>

#include "talkline.h"
#include "tools/talkline-talk/sound_server_sources.h"

namespace talkline_talk {

namespace {

struct Entry {
  std::string use;  // the command-line argument that selects it
  std::string description;
};

std::vector<Entry> AlsaEntries() {
  struct Collect {
    // The callback gets its vector through the context pointer. "default" becomes a bare "--mic",
    // "alsa:hw:0" becomes "--mic hw:0", and other sources are skipped. Null strings are replaced,
    // as std::string cannot be built from one.
    static void Found(const char* source, const char* description, void* context) {
      std::string s = source ? source : "";
      std::string use = s == "default" ? "--mic" : s.rfind("alsa:", 0) == 0 ? "--mic " + s.substr(5) : "";
      if (!use.empty()) static_cast<std::vector<Entry>*>(context)->push_back({use, description ? description : ""});
    }
  };
  std::vector<Entry> found;
  AudioRecord_ListCaptureSources(&Collect::Found, &found);
  return found;
}

// Takes two passes, since the longest argument must be known before the first line is padded.
void PrintEntries(const std::vector<Entry>& entries) {
  size_t width = 0;
  for (const auto& e : entries) width = std::max(width, e.use.size());
  for (const auto& e : entries) std::printf("  %-*s  %s\n", static_cast<int>(width), e.use.c_str(), e.description.c_str());
}

}  // namespace

int CountAlsaDevices() {
  int n = 0;
  // A bare "--mic" is the default entry, not a device.
  for (const auto& e : AlsaEntries())
    if (e.use != "--mic") ++n;
  return n;
}

int ListDevices() {
  std::vector<Entry> alsa = AlsaEntries();
  std::printf("capture sources (ALSA):\n");
  if (alsa.empty())
    std::printf("  (none: ALSA lists no capture device and its default PCM does not open)\n");
  else
    PrintEntries(alsa);

  std::vector<ServerSource> server = ListServerSources();
  // Without sound server sources the whole group is left out, heading included.
  if (!server.empty()) {
    std::printf("sound server sources (PulseAudio or PipeWire, through ALSA's pulse PCM):\n");
    std::vector<Entry> entries;
    for (const auto& s : server)
      entries.push_back({"--mic pulse:DEVICE=" + s.name, s.description + (s.monitor ? " (what is played)" : "")});
    PrintEntries(entries);
  }
  std::printf("other sources:\n");
  PrintEntries({{"--input FILE.wav", "a WAV file, 8000 Hz 16-bit (- for standard input)"},
                {"--tone HZ", "a generated tone"}});
  return 0;
}

}  // namespace talkline_talk
