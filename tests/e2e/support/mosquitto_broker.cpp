/*
 * Runs a mosquitto broker and its command-line subscriber as Background children and recognises
 * readiness by text in their output. A test starts the broker, starts a Subscriber on its port,
 * publishes, then calls Lines to end the subscriber and collect its messages. Retained instead
 * runs a short-lived subscriber to completion through Execute.
 */
#include "e2e/support/mosquitto_broker.h"

#include <signal.h>

#include <chrono>
#include <sstream>

namespace e2e {

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The port is picked once here, so a Stop followed by Start brings the broker back where clients
// expect it.
MosquittoBroker::MosquittoBroker() : port_(e2e::FreePort(false)) {}

bool MosquittoBroker::Start() {
  std::string conf = dir_.File("mosquitto.conf");
  e2e::WriteFile(conf, "listener " + std::to_string(port_) + " 127.0.0.1\n"
                       "allow_anonymous true\n"
                       "persistence false\n"
                       "log_dest stderr\n"
                       "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n");
  // Assigning the new object destroys an earlier Background, which kills and reaps a broker still
  // holding the port before the next one starts.
  process_ = std::make_unique<e2e::Background>();
  if (!process_->Start({"mosquitto", "-c", conf})) return false;
  if (!process_->WaitForOutput("running", std::chrono::seconds(10))) return false;
  // Running means listening; a first client confirms it.
  return true;
}

void MosquittoBroker::Stop() {
  if (process_) process_->Stop(SIGTERM, std::chrono::milliseconds(0));
  process_.reset();
}

bool Subscriber::Start(int port, const std::string& topic, int count, int seconds) {
  // -d: its debug lines say when the broker confirmed the subscription.
  if (!process_.Start({"stdbuf", "-oL", "mosquitto_sub", "-d", "-h", "127.0.0.1", "-p", std::to_string(port), "-q", "1", "-v", "-t",
                       topic, "-C", std::to_string(count), "-W", std::to_string(seconds)}))
    return false;
  // Once the subscription is confirmed, a message published after Start returns cannot be missed
  // for coming too early.
  return process_.WaitForOutput("received SUBACK", std::chrono::seconds(10));
}

std::vector<std::string> Subscriber::Lines(std::chrono::milliseconds wait) {
  e2e::RunResult r = process_.Stop(SIGTERM, wait);
  std::vector<std::string> lines;
  for (auto& l : SplitLines(r.out))
    if (l.rfind("Client ", 0) != 0 && l.rfind("Subscribed ", 0) != 0) lines.push_back(l);
  return lines;
}

std::vector<std::string> Retained(int port, const std::string& topic) {
  e2e::RunResult r = e2e::Execute({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port), "-v", "-t", topic,
                                   "--retained-only", "-W", "2"},
                                  std::chrono::seconds(20));
  return SplitLines(r.out);
}

}  // namespace e2e
