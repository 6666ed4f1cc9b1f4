#include "tools/ocula-watch/watch_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ocula_watch {

const char kWatchUsage[] =
    "usage: ocula-watch INPUT [--motion] [--tamper] [--events FILE.jsonl] [--annotate OUT.mp4]\n"
    "                   [--timeline OUT.png] [--frames N]\n"
    "\n"
    "Runs ocula's motion and tamper detection over a video file or stream URL that FFmpeg reads.\n"
    "  --motion            motion detection on every frame, scaled to 320x240\n"
    "  --tamper            tamper detection (dark, blurred, scene change) on channel 0 at the\n"
    "                      input's size, paced by the video's timestamps (one analysis a second)\n"
    "                      (neither: both)\n"
    "  --events FILE       one JSON object per line: every analysed tamper call and every\n"
    "                      motion frame with moving objects\n"
    "  --annotate OUT      video with the moving objects painted red and a banner while the\n"
    "                      view is judged tampered (H.264, or MPEG-4 part 2 without libx264)\n"
    "  --timeline OUT.png  picture of motion pixels, blur extent, scene ratio and tamper\n"
    "                      decisions over time\n"
    "  --frames N          stop after N frames\n"
    "Ctrl-C stops early and still finishes the outputs. Exit status: 0 done, 1 failed, 2 usage.\n";

namespace {

bool TakeValue(int argc, char** argv, int* i, std::string* value, std::string* error) {
  if (*i + 1 >= argc || argv[*i + 1][0] == '\0') {
    *error = std::string(argv[*i]) + " needs a value";
    return false;
  }
  *value = argv[++*i];
  return true;
}

}  // namespace

bool ParseWatchOptions(int argc, char** argv, WatchOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      o->help = true;
    } else if (a == "--motion") {
      o->motion = true;
    } else if (a == "--tamper") {
      o->tamper = true;
    } else if (a == "--events") {
      if (!TakeValue(argc, argv, &i, &o->eventsPath, error)) return false;
    } else if (a == "--annotate") {
      if (!TakeValue(argc, argv, &i, &o->annotatePath, error)) return false;
    } else if (a == "--timeline") {
      if (!TakeValue(argc, argv, &i, &o->timelinePath, error)) return false;
    } else if (a == "--frames") {
      std::string v;
      if (!TakeValue(argc, argv, &i, &v, error)) return false;
      char* end = nullptr;
      errno = 0;
      long n = std::strtol(v.c_str(), &end, 10);
      if (errno != 0 || *end != '\0' || n <= 0) {
        *error = "--frames needs a positive whole number, not '" + v + "'";
        return false;
      }
      o->maxFrames = n;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "unknown option " + a;
      return false;
    } else if (o->input.empty()) {
      o->input = a;
    } else {
      *error = "only one INPUT, got '" + o->input + "' and '" + a + "'";
      return false;
    }
  }
  if (o->help) return true;
  if (o->input.empty()) {
    *error = "no INPUT given";
    return false;
  }
  if (!o->motion && !o->tamper) o->motion = o->tamper = true;
  return true;
}

}  // namespace ocula_watch
