#include "tools/ocula-watch/watch_events.h"

#include "tools/ocula-watch/input_url.h"
#include "tools/ocula-watch/json_text.h"
#include "tools/ocula-watch/wall_clock.h"

namespace ocula_watch {

namespace {

JsonObject Head(EventKind kind, const EventStamp& at) {
  JsonObject o;
  o.Text("event", EventKindName(kind)).Text("camera", at.camera).Text("time", IsoTime(at.wall)).Number("t", at.t, 3);
  return o;
}

WatchEvent Made(EventKind kind, const EventStamp& at, const JsonObject& o, std::string reason = "") {
  return WatchEvent{kind, at.camera, std::move(reason), o.str()};
}

}  // namespace

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::MotionStart: return "motion_start";
    case EventKind::MotionEnd: return "motion_end";
    case EventKind::TamperStart: return "tamper_start";
    case EventKind::TamperEnd: return "tamper_end";
    case EventKind::SceneChange: return "scene_change";
    case EventKind::StreamLost: return "stream_lost";
    case EventKind::StreamBack: return "stream_back";
    case EventKind::StreamEnd: return "stream_end";
  }
  return "?";
}

std::string BoxesJson(const std::vector<Box>& boxes) {
  std::string s = "[";
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (i) s += ',';
    s += "[" + std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.width) + "," +
         std::to_string(b.height) + "]";
  }
  return s + "]";
}

WatchEvent MotionStartEvent(const EventStamp& at, const MotionFrame& first) {
  JsonObject o = Head(EventKind::MotionStart, at);
  o.Int("frame", first.frame).Int("objects", static_cast<int64_t>(first.boxes.size())).Raw("boxes", BoxesJson(first.boxes));
  return Made(EventKind::MotionStart, at, o);
}

WatchEvent MotionEndEvent(const EventStamp& at, const MotionEpisode& episode) {
  const MotionFrame& b = episode.busiest();
  JsonObject busiest;
  busiest.Number("t", b.t, 3)
      .Int("frame", b.frame)
      .Int("objects", static_cast<int64_t>(b.boxes.size()))
      .Int("pixels", b.pixels)
      .Raw("boxes", BoxesJson(b.boxes));
  JsonObject o = Head(EventKind::MotionEnd, at);
  o.Int("frame", at.frame)
      .Number("start", episode.first().t, 3)
      .Number("duration", episode.lastMotion() - episode.first().t, 3)
      .Int("peakObjects", static_cast<int64_t>(episode.peakObjects()))
      .Raw("busiest", busiest.str());
  return Made(EventKind::MotionEnd, at, o);
}

WatchEvent TamperStartEvent(const EventStamp& at, const std::string& reason, double blurExtent, int meanGray) {
  JsonObject o = Head(EventKind::TamperStart, at);
  o.Text("reason", reason).Number("blurExtent", blurExtent, 4).Int("meanGray", meanGray);
  return Made(EventKind::TamperStart, at, o, reason);
}

WatchEvent TamperEndEvent(const EventStamp& at, const std::string& reason, double startT) {
  JsonObject o = Head(EventKind::TamperEnd, at);
  o.Text("reason", reason).Number("start", startT, 3).Number("duration", at.t - startT, 3);
  return Made(EventKind::TamperEnd, at, o, reason);
}

WatchEvent SceneChangeEvent(const EventStamp& at, double sceneRatio) {
  JsonObject o = Head(EventKind::SceneChange, at);
  o.Number("sceneRatio", sceneRatio, 4);
  return Made(EventKind::SceneChange, at, o);
}

WatchEvent StreamLostEvent(const EventStamp& at, const std::string& reason) {
  JsonObject o = Head(EventKind::StreamLost, at);
  o.Text("reason", reason);
  return Made(EventKind::StreamLost, at, o, reason);
}

WatchEvent StreamBackEvent(const EventStamp& at, int width, int height, double fps, double downSeconds) {
  JsonObject o = Head(EventKind::StreamBack, at);
  o.Int("width", width).Int("height", height);
  if (fps > 0)
    o.Number("fps", fps, 2);
  else
    o.Null("fps");
  o.Number("down", downSeconds, 1);
  return Made(EventKind::StreamBack, at, o);
}

WatchEvent StreamEndEvent(const EventStamp& at, long frames) {
  JsonObject o = Head(EventKind::StreamEnd, at);
  o.Int("frames", frames);
  return Made(EventKind::StreamEnd, at, o);
}

std::string RunLine(const RunDescription& run) {
  std::string cameras = "[";
  for (size_t i = 0; i < run.cameras.size(); ++i) {
    const RunCamera& c = run.cameras[i];
    JsonObject o;
    o.Text("camera", c.name).Text("input", RedactedInput(c.input)).Bool("live", c.live);
    if (c.width > 0) {
      o.Int("width", c.width).Int("height", c.height);
    } else {
      o.Null("width").Null("height");
    }
    if (c.fps > 0)
      o.Number("fps", c.fps, 2);
    else
      o.Null("fps");
    o.Bool("motion", c.motion).Bool("tamper", c.tamper);
    if (i) cameras += ',';
    cameras += o.str();
  }
  cameras += "]";
  JsonObject o;
  o.Text("event", "run")
      .Text("time", IsoTime(run.wall))
      .Text("version", run.version)
      .Bool("motion", run.motion)
      .Bool("tamper", run.tamper)
      .Int("tamperConfirm", run.tamperConfirm)
      .Number("stallTimeout", run.stallTimeout, 1)
      .Raw("cameras", cameras);
  return o.str();
}

}  // namespace ocula_watch
