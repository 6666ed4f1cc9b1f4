// One camera of a run, on its own thread: reads its input (a file to its end,
// a live stream until the run stops), runs its tamper channel and its motion
// detector, turns what they find into events as it happens, and writes its
// annotated video and timeline.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/ocula-watch/camera_list.h"
#include "tools/ocula-watch/event_outputs.h"
#include "tools/ocula-watch/live_input.h"
#include "tools/ocula-watch/watch_events.h"

namespace ocula_watch {

struct CameraPlan {
  CameraConfig config;  // name, input, mask
  int channel = 0;      // the tamper channel
  bool motion = true;
  bool tamper = true;
  int tamperConfirm = 1;
  double stallTimeout = 5;
  long maxFrames = 0;  // 0: all
  std::string annotatePath;  // "" for none
  std::string timelinePath;
  bool notices = true;  // stream lost and back on standard error
  bool progress = false;  // a progress bar on standard error (one file camera)
};

// What the camera found, for the run's summary.
struct CameraReport {
  long frames = 0;
  double lastTime = 0;
  long motionFrames = 0;
  long motionEpisodes = 0;
  size_t mostObjects = 0;
  double busiestTime = 0;
  int busiestPixels = 0;
  long analyses = 0;
  long tamperedAnalyses = 0;
  long tamperEvents = 0;
  int tamperWidth = 0;
  int tamperHeight = 0;
  std::string tamperedSpans;  // "20.0-30.0 s (blurred), ..."
  std::vector<double> sceneChanges;
  long losses = 0;
  std::string encoder;  // of the annotated video
  std::string error;    // why the camera failed; "" when it did not
};

class CameraWatch {
 public:
  CameraWatch(CameraPlan plan, EventOutputs* out, StopFlag* stop);
  ~CameraWatch();
  CameraWatch(const CameraWatch&) = delete;
  CameraWatch& operator=(const CameraWatch&) = delete;

  // The first opening, before the run line: false when the camera cannot
  // run at all (a file that cannot be opened, a mask that cannot be read),
  // with *error. A live stream that is not there yet is fine: Run reports
  // it lost first.
  bool Begin(std::string* error);
  // The camera's entry in the run line.
  RunCamera Description() const;
  // Frames until the input ends or fails, --frames is reached or the run stops.
  void Run();

  const CameraPlan& plan() const { return plan_; }
  const CameraReport& report() const { return report_; }

 private:
  struct State;
  bool OpenWriter(int width, int height, double fps, std::string* error);

  CameraPlan plan_;
  EventOutputs* out_;
  StopFlag* stop_;
  CameraReport report_;
  std::unique_ptr<State> state_;
};

}  // namespace ocula_watch
