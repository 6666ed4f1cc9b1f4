/*
 * Publishes events and camera states through a client that runs on libmosquitto's own thread.
 * Connect fills the state maps, starts that thread and polls connack_, which OnConnect sets from
 * the other side. Publish changes a state and sends it under mutex_, so that Announce can repeat
 * the current states after a reconnect. Close sends the last message, waits for the confirmation
 * counter to catch up, then stops the thread; Connect has to come before any publishing.
 */
#include "tools/ocula-watch/mqtt_publisher.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ocula_watch {

namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;

// Library setup is process-wide, so it runs once however many publishers are made, and cleanup
// waits for process exit because another publisher may still be using the library.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    mosquitto_lib_init();
    std::atexit([] { mosquitto_lib_cleanup(); });
  });
}

// '+' and '#' are MQTT wildcards, which a topic being published to may not contain. A slash at
// either end would add an empty topic level.
bool ValidPrefix(const std::string& p) {
  if (p.empty() || p.front() == '/' || p.back() == '/') return false;
  for (char c : p)
    if (c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

}  // namespace

// Parts absent from the URL leave the matching fields of *t alone, so a default-built target keeps
// its port 1883 and prefix "ocula". On failure *t may already be partly filled.
bool ParseMqttUrl(const std::string& url, MqttTarget* t, std::string* error) {
  const std::string scheme = "mqtt://";
  if (url.rfind(scheme, 0) != 0) {
    *error = "--mqtt takes mqtt://HOST[:PORT]/PREFIX" +
             std::string(url.rfind("mqtts://", 0) == 0 ? " (TLS is not supported)" : "");
    return false;
  }
  size_t start = scheme.size();
  size_t slash = url.find('/', start);
  std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  std::string prefix = slash == std::string::npos ? "" : url.substr(slash + 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The last '@' ends the login and the first ':' splits it, so a password may contain both
  // characters. It cannot contain '/', because the first slash has already ended the authority.
  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string user = authority.substr(0, at);
    size_t colon = user.find(':');
    t->user = user.substr(0, colon);
    if (colon != std::string::npos) t->password = user.substr(colon + 1);
    authority = authority.substr(at + 1);
  }
  std::string port;
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      *error = "--mqtt: an IPv6 address needs its closing ']'";
      return false;
    }
    t->host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') {
        *error = "--mqtt: unexpected text after the host";
        return false;
      }
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.find(':');
    t->host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (t->host.empty()) {
    *error = "--mqtt: no broker host in " + url;
    return false;
  }
  // The second test catches a colon with nothing after it: "host:" is an error, not a request for
  // the default port. Reading authority[0] is valid because a non-empty host implies a non-empty
  // authority.
  if (!port.empty() || (authority.find(':') != std::string::npos && authority[0] != '[')) {
    char* end = nullptr;
    long p = std::strtol(port.c_str(), &end, 10);
    // The test on *end rejects trailing text, so "18x" fails although strtol reads 18 from it.
    if (port.empty() || *end != '\0' || p < 1 || p > 65535) {
      *error = "--mqtt: the port must be a number from 1 to 65535, not '" + port + "'";
      return false;
    }
    t->port = static_cast<int>(p);
  }
  if (!prefix.empty()) {
    if (!ValidPrefix(prefix)) {
      *error = "--mqtt: the topic prefix '" + prefix + "' may not hold '+', '#', control characters or '//' at its ends";
      return false;
    }
    t->prefix = prefix;
  }
  return true;
}

MqttPublisher::MqttPublisher() { InitLibrary(); }

MqttPublisher::~MqttPublisher() {
  if (!client_) return;
  std::string ignored;
  // Returns at once if the loop was not started or is already stopped. Otherwise it stops the
  // thread, which must happen before the client it uses is destroyed.
  Close(2, &ignored);  // an early return of the run still says "offline"
  mosquitto_destroy(client_);
}

// Runs on the client's thread after each connection attempt the broker answers, reconnects
// included. connack_ is stored before Announce, so Connect may return while the announcement is
// still being sent.
void MqttPublisher::OnConnect(mosquitto*, void* opaque, int rc) {
  auto* self = static_cast<MqttPublisher*>(opaque);
  self->connack_.store(rc);
  if (rc == 0) self->Announce();
}

// For QoS 1 this fires when the broker has acknowledged a message, which is what Close waits for.
void MqttPublisher::OnPublish(mosquitto*, void* opaque, int) {
  static_cast<MqttPublisher*>(opaque)->confirmed_.fetch_add(1);
}

void MqttPublisher::Send(const std::string& topic, const std::string& payload, bool retain) {
  int rc = mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), kQos,
                             retain);
  // Counted after the library call, so the client's thread may confirm a message before it is
  // counted here and confirmed_ can briefly be ahead.
  if (rc == MOSQ_ERR_SUCCESS)
    published_.fetch_add(1);
  else
    refused_.fetch_add(1);
}

void MqttPublisher::Announce() {
  // Holds off Publish while the maps are read and sent, so an old state cannot go out after a
  // newer one.
  std::lock_guard<std::mutex> lock(mutex_);
  Send(prefix_ + "/availability", "online", true);
  for (const auto& [camera, state] : motion_) Send(prefix_ + "/" + camera + "/motion", state, true);
  for (const auto& [camera, state] : tamper_) Send(prefix_ + "/" + camera + "/tamper", state, true);
}

bool MqttPublisher::Connect(const MqttTarget& target, const std::vector<std::string>& cameras, const StopFlag* stop,
                            double limitSeconds, std::string* error) {
  prefix_ = target.prefix;
  // Filled before the client's thread exists, so no lock is needed and the first Announce finds
  // the listed cameras.
  for (const auto& c : cameras) {
    motion_[c] = "OFF";
    tamper_[c] = "OFF";
  }
  char host[256] = {};
  // The last byte stays zero, which terminates the name even if it is cut short.
  gethostname(host, sizeof host - 1);
  // Host and process number keep two runs apart: a broker disconnects the existing client when
  // another connects with the same id.
  std::string id = "ocula-watch-" + std::string(host) + "-" + std::to_string(getpid());
  if (id.size() > 23 * 4) id.resize(23 * 4);
  client_ = mosquitto_new(id.c_str(), true, this);
  if (!client_) {
    *error = "cannot make an MQTT client (out of memory)";
    return false;
  }
  mosquitto_connect_callback_set(client_, &MqttPublisher::OnConnect);
  mosquitto_publish_callback_set(client_, &MqttPublisher::OnPublish);
  mosquitto_reconnect_delay_set(client_, 1, 30, true);
  // The will travels inside the connect request, so it must be set before connecting; 7 is the
  // length of "offline".
  std::string will = prefix_ + "/availability";
  if (mosquitto_will_set(client_, will.c_str(), 7, "offline", kQos, true) != MOSQ_ERR_SUCCESS ||
      (!target.user.empty() &&
       mosquitto_username_pw_set(client_, target.user.c_str(),
                                 target.password.empty() ? nullptr : target.password.c_str()) != MOSQ_ERR_SUCCESS)) {
    *error = "cannot set up the MQTT client";
    return false;
  }
  std::string where = target.host + ":" + std::to_string(target.port);
  if (mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS) {
    *error = "cannot start the MQTT client's thread";
    return false;
  }
  looping_ = true;
  // A broker that is not there yet is tried again by the client's thread.
  int rc = mosquitto_connect_async(client_, target.host.c_str(), target.port, kKeepAliveSeconds);
  // Bad parameters or a failed name lookup end the attempt. Other errors are left to the thread's
  // retries, and their text is kept for the timeout message.
  if (rc == MOSQ_ERR_INVAL || rc == MOSQ_ERR_EAI) {
    *error = "cannot reach the MQTT broker " + where + ": " + mosquitto_strerror(rc);
    return false;
  }
  std::string firstFailure = rc == MOSQ_ERR_SUCCESS ? "" : std::string(" (") + mosquitto_strerror(rc) + ")";
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  // -1 means no answer yet, 0 accepted, and a positive code is a refusal that ends the wait.
  // Returns from this loop leave the thread running; the destructor stops it.
  while (connack_.load() != 0) {
    int answer = connack_.load();
    if (answer > 0) {
      *error = "the MQTT broker " + where + " refused the connection: " + mosquitto_connack_string(answer);
      return false;
    }
    if (stop->raised()) {
      *error = "stopped while connecting to the MQTT broker " + where;
      return false;
    }
    if (std::chrono::steady_clock::now() > until) {
      *error = "no answer from the MQTT broker " + where + firstFailure;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void MqttPublisher::PublishRun(const std::string& runLine) {
  std::lock_guard<std::mutex> lock(mutex_);
  Send(prefix_ + "/run", runLine, true);
}

void MqttPublisher::Publish(const WatchEvent& e) {
  // One lock covers both the state change and its message, keeping the retained value in step with
  // the map when camera threads and Announce overlap.
  std::lock_guard<std::mutex> lock(mutex_);
  std::string base = prefix_ + "/" + e.camera;
  Send(base + "/events", e.json, false);
  switch (e.kind) {
    case EventKind::MotionStart:
    case EventKind::MotionEnd:
      motion_[e.camera] = e.kind == EventKind::MotionStart ? "ON" : "OFF";
      Send(base + "/motion", motion_[e.camera], true);
      break;
    case EventKind::TamperStart:
    case EventKind::TamperEnd:
      tamper_[e.camera] = e.kind == EventKind::TamperStart ? e.reason : "OFF";
      Send(base + "/tamper", tamper_[e.camera], true);
      break;
    default:
      break;
  }
}

bool MqttPublisher::Close(double limitSeconds, std::string* error) {
  if (!client_ || !looping_) return true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Send(prefix_ + "/availability", "offline", true);
  }
  // The lock is released before this wait: a reconnect calls Announce on the client's thread,
  // which would block on mutex_ and could then deliver no confirmations.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
  while (confirmed_.load() < published_.load() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Disconnecting first lets the network loop finish; stopping it without force joins the thread
  // and would otherwise keep waiting.
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  looping_ = false;
  // With 10 queued, 8 confirmed and 1 refused, the error reports 3 of 11 messages.
  long unconfirmed = published_.load() - confirmed_.load();
  long refused = refused_.load();
  if (unconfirmed > 0 || refused > 0) {
    *error = "MQTT: " + std::to_string(unconfirmed + refused) + " of " + std::to_string(published_.load() + refused) +
             " messages were not confirmed by the broker";
    return false;
  }
  return true;
}

}  // namespace ocula_watch
