/*
 * Sends each text line to the stream first and to MQTT second, raising the stop flag when a stream
 * write fails.
 */
#include "tools/ocula-watch/event_outputs.h"

namespace ocula_watch {

void EventOutputs::Line(const std::string& line) {
  if (stream_ && stream_->isOpen() && !stream_->Write(line)) stop_->Raise();
}

void EventOutputs::Run(const std::string& runLine) {
  Line(runLine);
  if (mqtt_) mqtt_->PublishRun(runLine);
}

void EventOutputs::Emit(const WatchEvent& event) {
  Line(event.json);
  if (mqtt_) mqtt_->Publish(event);
}

}  // namespace ocula_watch
