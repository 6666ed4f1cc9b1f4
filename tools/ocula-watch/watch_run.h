// One run of ocula-watch over its cameras: the camera list, the outputs
// (events stream, MQTT), one thread per camera, the summary.
#pragma once

#include "tools/ocula-watch/watch_options.h"

namespace ocula_watch {

// Returns the exit status: 0 done (or stopped by a signal), 1 a camera or an
// output failed, 2 the cameras file or the camera list was refused.
int RunWatch(const WatchOptions& options);

// An output's path for one camera of several: "-NAME" before the extension
// (out.mp4 -> out-gate.mp4); the path itself for a run of one camera.
std::string CameraOutputPath(const std::string& path, const std::string& camera, bool severalCameras);

}  // namespace ocula_watch
