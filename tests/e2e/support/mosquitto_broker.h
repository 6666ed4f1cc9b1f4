// A real MQTT broker for the tests: Debian's mosquitto on a free loopback
// port with a configuration of its own, and mosquitto_sub as the subscriber.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/support/process.h"

namespace e2e {

class MosquittoBroker {
 public:
  MosquittoBroker();
  // Starts (or starts again, on the same port) the broker; false when it did not come up.
  bool Start();
  void Stop();
  int port() const { return port_; }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<Background> process_;
};

// mosquitto_sub -v on `topic` until it got `count` messages or `seconds`
// passed: the lines "TOPIC PAYLOAD".
class Subscriber {
 public:
  bool Start(int port, const std::string& topic, int count, int seconds);
  // Waits up to `wait` for the subscriber to end by itself (its count or its
  // time reached), then ends it; its lines.
  std::vector<std::string> Lines(std::chrono::milliseconds wait = std::chrono::seconds(30));

 private:
  Background process_;
};

// The retained messages under `topic` ("TOPIC PAYLOAD" lines).
std::vector<std::string> Retained(int port, const std::string& topic);

}  // namespace e2e
