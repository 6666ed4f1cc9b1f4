// The events of a run, each as one line of JSON (the events stream and the
// MQTT messages carry the same lines). Every event names its camera, its
// kind, the camera's video time `t` (seconds since the camera's first frame,
// continuing across reconnections) and the wall-clock `time` (ISO 8601, UTC):
//   {"event":"motion_start","camera":"gate","time":"2026-12-24T07:30:05.123Z","t":12.340,"frame":308,
//    "objects":1,"boxes":[[120,80,40,96]]}
// Kinds and their own members:
//   motion_start  frame, objects, boxes (the first moving frame)
//   motion_end    frame, start, duration, peakObjects, busiest {t, frame, objects, pixels, boxes};
//                 t is the last frame with objects
//   tamper_start  reason ("dark" or "blurred"), blurExtent, meanGray
//   tamper_end    reason (that of the start), start, duration
//   scene_change  sceneRatio
//   stream_lost   reason (why the input stopped or cannot be opened yet)
//   stream_back   width, height, fps (null when unknown), down (seconds without frames)
//   stream_end    frames (a file's end: the camera is done)
// Boxes are [x, y, width, height] in the input's pixels.
// The first line of a run describes it (RunLine).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "tools/ocula-watch/motion_episode.h"

namespace ocula_watch {

enum class EventKind { MotionStart, MotionEnd, TamperStart, TamperEnd, SceneChange, StreamLost, StreamBack, StreamEnd };

const char* EventKindName(EventKind kind);

struct WatchEvent {
  EventKind kind;
  std::string camera;
  std::string reason;  // tamper_start, tamper_end, stream_lost
  std::string json;    // the whole line, without its newline
};

// Where and when an event happened.
struct EventStamp {
  std::string camera;
  double t = 0;
  long frame = 0;
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
};

WatchEvent MotionStartEvent(const EventStamp& at, const MotionFrame& first);
WatchEvent MotionEndEvent(const EventStamp& at, const MotionEpisode& episode);
WatchEvent TamperStartEvent(const EventStamp& at, const std::string& reason, double blurExtent, int meanGray);
WatchEvent TamperEndEvent(const EventStamp& at, const std::string& reason, double startT);
WatchEvent SceneChangeEvent(const EventStamp& at, double sceneRatio);
WatchEvent StreamLostEvent(const EventStamp& at, const std::string& reason);
WatchEvent StreamBackEvent(const EventStamp& at, int width, int height, double fps, double downSeconds);
WatchEvent StreamEndEvent(const EventStamp& at, long frames);

// The run's first line:
//   {"event":"run","time":"...","version":"0.1.0","motion":true,"tamper":true,"tamperConfirm":1,
//    "stallTimeout":5.0,"cameras":[{"camera":"gate","input":"rtsp://user:***@10.0.0.5/stream",
//    "live":true,"width":1280,"height":720,"fps":25.00}, ...]}
// (width, height and fps are null for an input not streaming yet; inputs
// show no password).
struct RunCamera {
  std::string name;
  std::string input;
  bool live = false;
  int width = 0;  // 0: not known yet
  int height = 0;
  double fps = 0;  // 0: unknown
  bool motion = true;
  bool tamper = true;
};

struct RunDescription {
  std::string version;
  bool motion = true;
  bool tamper = true;
  int tamperConfirm = 1;
  double stallTimeout = 5;
  std::vector<RunCamera> cameras;
  std::chrono::system_clock::time_point wall = std::chrono::system_clock::now();
};

std::string RunLine(const RunDescription& run);

// "[[x,y,w,h],...]"
std::string BoxesJson(const std::vector<Box>& boxes);

}  // namespace ocula_watch
