// Where a run's events go: the events stream and MQTT, either or both. The
// camera threads emit through it at once. A stream that cannot be written
// (a full disk, a reader that left) stops the run.
#pragma once

#include <string>

#include "tools/ocula-watch/event_stream.h"
#include "tools/ocula-watch/mqtt_publisher.h"
#include "tools/ocula-watch/stop_flag.h"
#include "tools/ocula-watch/watch_events.h"

namespace ocula_watch {

class EventOutputs {
 public:
  // Either may be null.
  EventOutputs(EventStream* stream, MqttPublisher* mqtt, StopFlag* stop) : stream_(stream), mqtt_(mqtt), stop_(stop) {}

  void Run(const std::string& runLine);
  void Emit(const WatchEvent& event);

 private:
  void Line(const std::string& line);

  EventStream* stream_;
  MqttPublisher* mqtt_;
  StopFlag* stop_;
};

}  // namespace ocula_watch
