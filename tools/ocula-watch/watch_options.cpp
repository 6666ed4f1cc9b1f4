#include "tools/ocula-watch/watch_options.h"

#include <vector>

#include "tools/common/command_line.h"
#include "tools/common/number_text.h"
#include "tools/ocula-watch/camera_list.h"

namespace ocula_watch {

using camtalk_tools::GivenOption;
using camtalk_tools::OptionRule;
using camtalk_tools::ValueKind;

const char kWatchUsage[] =
    "Usage: ocula-watch [OPTION]... INPUT...\n"
    "  or:  ocula-watch --cameras FILE [OPTION]... [INPUT]...\n"
    "Runs ocula's motion and tamper detection over video files and camera streams that FFmpeg\n"
    "reads, one decoding thread per camera, and reports what it finds as it happens.\n"
    "\n"
    "  INPUT                a file, - (standard input) or a stream URL (rtsp://, udp://, http://...);\n"
    "                       NAME=INPUT names the camera, else the name is the file's base name\n"
    "                       without its extension or the URL's host:port\n"
    "  --cameras FILE       cameras from a TOML file: one [[camera]] table each, with url and\n"
    "                       optionally name, mask (an image, black where motion is ignored),\n"
    "                       motion, tamper, tamper_confirm and stall_timeout\n"
    "  --motion             motion detection on every frame, scaled to 320x240\n"
    "  --tamper             tamper detection (too dark, blurred, scene change) once a second of\n"
    "                       video, on one channel per camera (at most 65 cameras)\n"
    "                       (neither: both)\n"
    "  --tamper-confirm N   report a tamper only after N analyses in a row agree, and its end\n"
    "                       after N clear ones (default 1)\n"
    "  --stall-timeout S    a live stream without video for S seconds (default 5) is reported\n"
    "                       lost and reopened after 1, 2, 4 ... 30 s until the run ends; so is\n"
    "                       one not streaming yet\n"
    "  --events FILE        one JSON line per event as it happens (- for standard output, which\n"
    "                       then carries nothing else)\n"
    "  --mqtt URL           publish the events to mqtt://HOST[:PORT]/PREFIX (QoS 1)\n"
    "  --annotate OUT       the video with the moving objects boxed, the camera's name and a\n"
    "                       banner while the view is judged tampered (several cameras: OUT with\n"
    "                       -NAME before its extension)\n"
    "  --timeline OUT.png   motion pixels, blur extent, share of sharp edges, scene ratio and\n"
    "                       the tamper decisions over time, with the thresholds the rules use\n"
    "                       (several cameras: as --annotate)\n"
    "  --frames N           stop each camera after N frames\n" CAMTALK_STANDARD_OPTIONS_HELP
    "\n"
    "Events: one JSON object per line; each has \"event\", \"camera\", \"time\" (wall clock,\n"
    "ISO 8601, UTC) and \"t\" (the camera's video time in seconds), and by kind:\n"
    "  run           the first line: version, motion, tamper, tamperConfirm, stallTimeout and\n"
    "                cameras [{camera, input, live, width, height, fps, motion, tamper}]\n"
    "                (no camera or t; null sizes for a stream not there yet)\n"
    "  motion_start  frame, objects, boxes [[x, y, width, height], ...] in the input's pixels\n"
    "  motion_end    frame, start, duration, peakObjects, busiest {t, frame, objects, pixels,\n"
    "                boxes} (t: the last frame with motion)\n"
    "  tamper_start  reason (dark or blurred), blurExtent, meanGray\n"
    "  tamper_end    reason, start, duration\n"
    "  scene_change  sceneRatio\n"
    "  stream_lost   reason\n"
    "  stream_back   width, height, fps, down (seconds without video)\n"
    "  stream_end    frames (a file ended)\n"
    "MQTT topics under PREFIX: availability (online, or offline on exit and as the last will;\n"
    "retained), run (retained), NAME/events, NAME/motion (ON or OFF, retained), NAME/tamper\n"
    "(dark, blurred or OFF, retained).\n"
    "\n"
    "A file's end ends its camera; the run ends when every camera has ended. SIGINT and SIGTERM\n"
    "end the run within a second and still finish the outputs. The summary goes to standard\n"
    "output (to standard error with --events -).\n"
    "\n"
    "Exit status:\n"
    "  0  the run ended (every input ended, or SIGINT or SIGTERM)\n"
    "  1  an input, an output or the MQTT broker failed\n"
    "  2  the command line or the cameras file was refused\n";

namespace {

const std::vector<OptionRule> kOptions = {
    {"cameras", 0, ValueKind::Required},        {"motion", 0, ValueKind::None},
    {"tamper", 0, ValueKind::None},             {"tamper-confirm", 0, ValueKind::Required},
    {"stall-timeout", 0, ValueKind::Required},  {"events", 0, ValueKind::Required},
    {"mqtt", 0, ValueKind::Required},           {"annotate", 0, ValueKind::Required},
    {"timeline", 0, ValueKind::Required},       {"frames", 0, ValueKind::Required},
};

bool Apply(const GivenOption& g, WatchOptions* o, std::string* error) {
  const std::string& v = g.value;
  if (g.name == "motion") {
    o->motion = true;
  } else if (g.name == "tamper") {
    o->tamper = true;
  } else if (g.name == "tamper-confirm") {
    long n = 0;
    if (!camtalk_tools::ParseWhole(v, 1, kMaxTamperConfirm, &n)) {
      *error = "--tamper-confirm takes a whole number from 1 to " + std::to_string(kMaxTamperConfirm) + ", not '" + v + "'";
      return false;
    }
    o->tamperConfirm = static_cast<int>(n);
  } else if (g.name == "stall-timeout") {
    if (!camtalk_tools::ParseDecimal(v, 0.1, kMaxStallTimeout, &o->stallTimeout)) {
      *error = "--stall-timeout takes seconds from 0.1 to 3600, not '" + v + "'";
      return false;
    }
  } else if (g.name == "mqtt") {
    o->mqttUrl = v;
  } else if (g.name == "frames") {
    if (!camtalk_tools::ParseWhole(v, 1, 0x7FFFFFFF, &o->maxFrames)) {
      *error = "--frames needs a positive whole number, not '" + v + "'";
      return false;
    }
  } else {
    std::string* path = g.name == "events"     ? &o->eventsPath
                        : g.name == "annotate" ? &o->annotatePath
                        : g.name == "cameras"  ? &o->camerasFile
                                               : &o->timelinePath;
    if (v.empty()) {
      *error = "--" + g.name + " needs a file name";
      return false;
    }
    *path = v;
  }
  return true;
}

}  // namespace

bool ParseWatchOptions(int argc, char** argv, WatchOptions* o, std::string* error) {
  camtalk_tools::CommandLine line;
  if (!camtalk_tools::ParseCommandLine(argc, argv, 1, kOptions, &line, error)) return false;
  o->help = line.help;
  o->version = line.version;
  o->quiet = line.quiet;
  o->verbose = line.verbose;
  for (const GivenOption& g : line.options)
    if (!Apply(g, o, error)) return false;
  o->inputs = line.operands;
  if (o->help || o->version) return true;
  if (o->inputs.empty() && o->camerasFile.empty()) {
    *error = "no INPUT given (a file or stream URL, or --cameras FILE)";
    return false;
  }
  if (!o->motion && !o->tamper) o->motion = o->tamper = true;
  if (o->annotatePath == "-" || o->timelinePath == "-") {
    *error = "--annotate and --timeline write files; only --events writes to standard output (-)";
    return false;
  }
  return true;
}

}  // namespace ocula_watch
