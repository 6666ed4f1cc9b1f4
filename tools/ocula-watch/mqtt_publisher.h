// The events over MQTT, through libmosquitto: `--mqtt mqtt://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX`.
//   PREFIX/availability   "online" (retained) while connected; "offline" (retained)
//                         on a clean exit, and as the last will when the run dies
//                         or loses the broker
//   PREFIX/run            the run's first line (retained)
//   PREFIX/NAME/events    every event of camera NAME, one JSON line each (QoS 1)
//   PREFIX/NAME/motion    "ON" or "OFF" (retained)
//   PREFIX/NAME/tamper    "dark" or "blurred" while tampered, else "OFF" (retained)
// Everything goes with QoS 1. Publishing never blocks a camera: messages wait
// in libmosquitto's queue while the broker is away, and the client reconnects
// after 1, 2, 4 ... 30 s, then announces itself and the cameras' states again.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tools/ocula-watch/stop_flag.h"
#include "tools/ocula-watch/watch_events.h"

struct mosquitto;

namespace ocula_watch {

struct MqttTarget {
  std::string host;
  int port = 1883;
  std::string user;      // "" for none
  std::string password;  // never shown
  std::string prefix = "ocula";
};

// Parses --mqtt's URL; false with *error.
bool ParseMqttUrl(const std::string& url, MqttTarget* target, std::string* error);

class MqttPublisher {
 public:
  MqttPublisher();
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Connects with the last will set, waiting up to limitSeconds for the
  // broker's answer (watching *stop), then publishes "online" and every
  // camera's motion and tamper state as OFF. False with *error.
  bool Connect(const MqttTarget& target, const std::vector<std::string>& cameras, const StopFlag* stop,
               double limitSeconds, std::string* error);

  void PublishRun(const std::string& runLine);
  // Thread-safe: the camera threads publish their own events.
  void Publish(const WatchEvent& event);

  // Publishes "offline", waits up to limitSeconds for the broker to take
  // every message, and disconnects (so the will is not sent). False with
  // *error when messages were left unconfirmed or could not be queued.
  bool Close(double limitSeconds, std::string* error);

  long published() const { return published_.load(); }
  long confirmed() const { return confirmed_.load(); }

 private:
  static void OnConnect(mosquitto* m, void* self, int rc);
  static void OnPublish(mosquitto* m, void* self, int mid);
  void Send(const std::string& topic, const std::string& payload, bool retain);
  void Announce();  // "online" and the states, after every connection

  mosquitto* client_ = nullptr;
  std::string prefix_;
  bool looping_ = false;
  std::atomic<int> connack_{-1};  // the broker's answer to the last connection (0: accepted)
  std::atomic<long> published_{0};
  std::atomic<long> confirmed_{0};
  std::atomic<long> refused_{0};  // messages libmosquitto would not queue
  std::mutex mutex_;
  std::map<std::string, std::string> motion_, tamper_;  // camera -> retained state
};

}  // namespace ocula_watch
