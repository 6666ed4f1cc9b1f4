#include "tools/ocula-watch/watch_options.h"

#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"

namespace ocula_watch {

using camtalk_tools::GivenOption;
using camtalk_tools::OptionSpec;
using camtalk_tools::ValueKind;

const char kWatchUsage[] =
    "Usage: ocula-watch [OPTION]... INPUT\n"
    "Runs ocula's motion and tamper detection over a video file or stream URL that FFmpeg reads\n"
    "(INPUT - reads standard input).\n"
    "\n"
    "  --motion            motion detection on every frame, scaled to 320x240\n"
    "  --tamper            tamper detection (dark, blurred, scene change) on channel 0 at the\n"
    "                      input's size, paced by the video's timestamps (one analysis a second)\n"
    "                      (neither: both)\n"
    "  --events FILE       one JSON object per line: every analysed tamper call and every\n"
    "                      motion frame with moving objects (- writes them to standard output,\n"
    "                      and the summary goes to standard error)\n"
    "  --annotate OUT      video with the moving objects painted red and a banner while the\n"
    "                      view is judged tampered (H.264, or MPEG-4 part 2 without libx264)\n"
    "  --timeline OUT.png  picture of motion pixels, blur extent, scene ratio and tamper\n"
    "                      decisions over time\n"
    "  --frames N          stop after N frames\n" CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "Ctrl-C stops early and still finishes the outputs.\n"
    "\n"
    "Exit status:\n"
    "  0  the video was analysed and the outputs written\n"
    "  1  the input could not be read or an output could not be written\n"
    "  2  the command line was refused\n";

namespace {

const std::vector<OptionSpec> kSpecs = {
    {"motion", 0, ValueKind::None},        {"tamper", 0, ValueKind::None},
    {"events", 0, ValueKind::Required},    {"annotate", 0, ValueKind::Required},
    {"timeline", 0, ValueKind::Required},  {"frames", 0, ValueKind::Required},
};

bool Apply(const GivenOption& g, WatchOptions* o, std::string* error) {
  if (g.name == "motion") {
    o->motion = true;
  } else if (g.name == "tamper") {
    o->tamper = true;
  } else if (g.name == "frames") {
    if (!camtalk_tools::ParseWhole(g.value, 1, 0x7FFFFFFF, &o->maxFrames)) {
      *error = "--frames needs a positive whole number, not '" + g.value + "'";
      return false;
    }
  } else {
    std::string* path = g.name == "events" ? &o->eventsPath : g.name == "annotate" ? &o->annotatePath : &o->timelinePath;
    if (g.value.empty()) {
      *error = "--" + g.name + " needs a file name";
      return false;
    }
    *path = g.value;
  }
  return true;
}

}  // namespace

bool ParseWatchOptions(int argc, char** argv, WatchOptions* o, std::string* error) {
  camtalk_tools::CommandLine line;
  if (!camtalk_tools::ParseCommandLine(argc, argv, 1, kSpecs, &line, error)) return false;
  o->help = line.help;
  o->version = line.version;
  o->quiet = line.quiet;
  o->verbose = line.verbose;
  for (const GivenOption& g : line.options)
    if (!Apply(g, o, error)) return false;
  if (o->help || o->version) return true;
  if (line.operands.size() > 1) {
    *error = "only one INPUT, got '" + line.operands[0] + "' and '" + line.operands[1] + "'";
    return false;
  }
  if (line.operands.empty()) {
    *error = "no INPUT given";
    return false;
  }
  o->input = line.operands[0];
  if (!o->motion && !o->tamper) o->motion = o->tamper = true;
  if (o->annotatePath == "-" || o->timelinePath == "-") {
    *error = "--annotate and --timeline write files; only --events writes to standard output (-)";
    return false;
  }
  return true;
}

}  // namespace ocula_watch
