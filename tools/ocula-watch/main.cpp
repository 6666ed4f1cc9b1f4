// ocula-watch: runs libocula's motion and tamper detection over video files
// and camera streams, as a camera client would over decoded camera frames,
// and reports what it finds as events as it happens (a JSON lines stream,
// MQTT), with an annotated video and a timeline picture per camera.
#include <string>

#include "tools/common/command_line.h"
#include "tools/ocula-watch/watch_options.h"
#include "tools/ocula-watch/watch_run.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
  ocula_watch::WatchOptions opt;
  std::string error;
  if (!ocula_watch::ParseWatchOptions(argc, argv, &opt, &error)) return camtalk_tools::UsageError("ocula-watch", error);
  if (opt.help) {
    std::fputs(ocula_watch::kWatchUsage, stdout);
    return 0;
  }
  if (opt.version) return camtalk_tools::PrintVersion("ocula-watch");
  av_log_set_level(opt.verbose ? AV_LOG_WARNING : AV_LOG_ERROR);
  return ocula_watch::RunWatch(opt);
}
