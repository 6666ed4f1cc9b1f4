// MQTT through a real broker (mosquitto on a loopback port): the events and
// the retained states under the prefix, "online" and "offline" on the
// availability topic, the last will of a client that dies, reconnection to a
// broker that restarts, and the --mqtt URL.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "tools/ocula-watch/mqtt_publisher.h"
#include "e2e/support/mosquitto_broker.h"

namespace ocula_watch {
namespace {

using e2e::MosquittoBroker;
using e2e::Retained;
using e2e::Subscriber;

MqttTarget Local(int port, const std::string& prefix = "site/cams") {
  MqttTarget t;
  t.host = "127.0.0.1";
  t.port = port;
  t.prefix = prefix;
  return t;
}

// Only the camera and the video time are set; the other fields keep their defaults, and the checks
// below compare no more than the start of an event's JSON.
EventStamp At(const std::string& camera, double t) {
  EventStamp s;
  s.camera = camera;
  s.t = t;
  return s;
}

// Takes its argument by value, so the caller's list keeps its order. Used where the order of
// arrival is not part of the check.
std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// One run from connection to clean close, seen twice: by a subscriber that is there from the start
// and gets every message in order, and afterwards by a new one that gets only what the broker
// retained.
TEST(MqttPublisher, EventsAndRetainedStatesUnderThePrefix) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.Start());
  Subscriber live;
  // online, 4 states, run, 5 events with 4 state changes, offline
  ASSERT_TRUE(live.Start(broker.port(), "site/cams/#", 16, 20));

  StopFlag stop;
  std::string error;
  {
    // The inner scope destroys the publisher before the received lines are examined.
    MqttPublisher mqtt;
    ASSERT_TRUE(mqtt.Connect(Local(broker.port()), {"gate", "yard"}, &stop, 10, &error)) << error;
    mqtt.PublishRun("{\"event\":\"run\"}");
    // The episode is fed by hand beside the publisher because the motion_end event is built from a
    // whole episode, not from a single frame.
    MotionEpisode episode;
    MotionFrame f{1.0, 25, 500, {{1, 2, 3, 4}}};
    episode.Feed(f);
    mqtt.Publish(MotionStartEvent(At("gate", 1.0), f));
    mqtt.Publish(TamperStartEvent(At("yard", 2.0), "dark", 1.0, 4));
    // A lost stream has an event but no state topic, which is why five events bring only four
    // state changes.
    mqtt.Publish(StreamLostEvent(At("yard", 3.0), "no video for 5.0 s"));
    // Ends the episode at once, without waiting for the quiet time, before its end event is built.
    episode.Finish();
    mqtt.Publish(MotionEndEvent(At("gate", 1.0), episode));
    mqtt.Publish(TamperStartEvent(At("gate", 4.0), "blurred", 0.9, 100));
    ASSERT_TRUE(mqtt.Close(5, &error)) << error;
    // After a successful Close nothing may be outstanding: each message handed over has been
    // confirmed.
    EXPECT_EQ(mqtt.published(), mqtt.confirmed());
  }
  std::vector<std::string> got = live.Lines();
  ASSERT_EQ(got.size(), 16u);
  EXPECT_EQ(got.front(), "site/cams/availability online");
  EXPECT_EQ(got.back(), "site/cams/availability offline");
  // Both states of both cameras are announced right after "online", before any event, so a
  // subscriber never has to guess a starting value. Their order among themselves is left open,
  // hence the sorting.
  std::vector<std::string> states(got.begin() + 1, got.begin() + 5);
  EXPECT_EQ(Sorted(states), (std::vector<std::string>{"site/cams/gate/motion OFF", "site/cams/gate/tamper OFF",
                                                      "site/cams/yard/motion OFF", "site/cams/yard/tamper OFF"}));
  // What remains is the run, five events and four state changes, 1 + 5 + 4 = 10. Here the order
  // matters: an event comes before the state change it causes.
  std::vector<std::string> rest(got.begin() + 5, got.end() - 1);
  ASSERT_EQ(rest.size(), 10u);
  EXPECT_EQ(rest[0], "site/cams/run {\"event\":\"run\"}");
  // Only the start of the payload is compared, which fixes the topic, the kind of event and the
  // camera but not the remaining fields.
  EXPECT_EQ(rest[1].rfind("site/cams/gate/events {\"event\":\"motion_start\",\"camera\":\"gate\"", 0), 0u) << rest[1];
  EXPECT_EQ(rest[2], "site/cams/gate/motion ON");
  EXPECT_EQ(rest[3].rfind("site/cams/yard/events {\"event\":\"tamper_start\"", 0), 0u) << rest[3];
  EXPECT_EQ(rest[4], "site/cams/yard/tamper dark");
  EXPECT_EQ(rest[5].rfind("site/cams/yard/events {\"event\":\"stream_lost\"", 0), 0u) << rest[5];
  EXPECT_EQ(rest[6].rfind("site/cams/gate/events {\"event\":\"motion_end\"", 0), 0u) << rest[6];
  EXPECT_EQ(rest[7], "site/cams/gate/motion OFF");
  EXPECT_EQ(rest[8].rfind("site/cams/gate/events {\"event\":\"tamper_start\"", 0), 0u) << rest[8];
  EXPECT_EQ(rest[9], "site/cams/gate/tamper blurred");
  // "online" and "offline" are the availability topic's words only.
  for (size_t i = 1; i + 1 < got.size(); ++i) {
    EXPECT_EQ(got[i].find("online"), std::string::npos) << got[i];
    EXPECT_EQ(got[i].find("offline"), std::string::npos) << got[i];
  }

  // Each topic keeps its last value: gate's motion went ON and then OFF, so OFF stays, while both
  // tampers never ended and keep their reason. The run is retained; the events are not, so a late
  // subscriber does not take an old event for a new one.
  EXPECT_EQ(Sorted(Retained(broker.port(), "site/cams/#")),
            (std::vector<std::string>{"site/cams/availability offline", "site/cams/gate/motion OFF",
                                      "site/cams/gate/tamper blurred", "site/cams/run {\"event\":\"run\"}",
                                      "site/cams/yard/motion OFF", "site/cams/yard/tamper dark"}));
}

// A run that dies without its clean exit: the broker publishes the will.
TEST(MqttPublisher, TheLastWillSaysOfflineWhenTheRunDies) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.Start());
  // The subscriber is in place before the fork, so it sees "online" and then the will as separate
  // messages rather than just the last retained one.
  Subscriber live;
  ASSERT_TRUE(live.Start(broker.port(), "w/availability", 2, 20));
  // The publisher needs a process of its own, since its connection has to break by that process
  // ending.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    StopFlag stop;
    std::string error;
    auto* mqtt = new MqttPublisher();  // never closed: the process ends under it
    // The child reports through its exit status: 3 means it never connected, and the parent's
    // check of the status then fails.
    if (!mqtt->Connect(Local(broker.port(), "w"), {"gate"}, &stop, 10, &error)) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // "online" is on its way
    // _exit runs no destructors or exit handlers, so no MQTT disconnect is sent. The socket just
    // closes, and that makes the broker publish the will.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(live.Lines(), (std::vector<std::string>{"w/availability online", "w/availability offline"}));
  // The will is itself retained: a subscriber that comes after the death still reads "offline".
  EXPECT_EQ(Retained(broker.port(), "w/availability"), std::vector<std::string>{"w/availability offline"});
}

TEST(MqttPublisher, ABrokerThatRestartsIsReconnectedAndToldTheStatesAgain) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.Start());
  StopFlag stop;
  std::string error;
  MqttPublisher mqtt;
  ASSERT_TRUE(mqtt.Connect(Local(broker.port(), "r"), {"gate"}, &stop, 10, &error)) << error;
  MotionFrame f{1.0, 25, 500, {{1, 2, 3, 4}}};
  // Moves motion away from its initial OFF, so the check below can tell the current state from the
  // starting one.
  mqtt.Publish(MotionStartEvent(At("gate", 1.0), f));
  broker.Stop();  // without persistence: the retained states are gone with it
  // The publisher knows only the port it was given at Connect, so the broker has to come back on
  // the same one.
  ASSERT_TRUE(broker.Start());
  Subscriber live;
  // The new broker starts empty, so these three messages can only come from the reconnected
  // publisher, whether they arrive live or as retained ones. The earlier motion_start event is not
  // sent again.
  ASSERT_TRUE(live.Start(broker.port(), "r/#", 3, 40));
  std::vector<std::string> got = live.Lines();  // after the reconnection (1, 2 ... s)
  EXPECT_EQ(Sorted(got), (std::vector<std::string>{"r/availability online", "r/gate/motion ON", "r/gate/tamper OFF"}))
      << "got " << got.size() << " messages";
  EXPECT_TRUE(mqtt.Close(5, &error)) << error;
}

TEST(MqttPublisher, NoBrokerIsAClearError) {
  // Nothing listens on this port, so Connect has to give up, return false and name the host and
  // port it tried.
  int port = e2e::FreePort(false);
  StopFlag stop;
  std::string error;
  MqttPublisher mqtt;
  EXPECT_FALSE(mqtt.Connect(Local(port), {"gate"}, &stop, 1.5, &error));
  EXPECT_NE(error.find("no answer from the MQTT broker 127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
}

// The rows that parse also fix the defaults, port 1883 and prefix "ocula", and the trimming:
// "[::1]" loses its brackets and "/p/" both slashes. In the error rows host, port, prefix and user
// are placeholders that are not compared.
TEST(MqttUrl, HostPortPrefixAndErrors) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* prefix;
    const char* user;
    const char* error;  // part of the error, or "" when it parses
  } cases[] = {
      {"mqtt://broker.local", "broker.local", 1883, "ocula", "", ""},
      {"mqtt://10.0.0.2:1884/site/cams", "10.0.0.2", 1884, "site/cams", "", ""},
      {"mqtt://[::1]:1885/p/", "::1", 1885, "p", "", ""},
      {"mqtt://watcher:pw@10.0.0.2/p", "10.0.0.2", 1883, "p", "watcher", ""},
      {"mqtts://10.0.0.2/p", "", 0, "", "", "TLS is not supported"},
      {"http://10.0.0.2/p", "", 0, "", "", "takes mqtt://HOST[:PORT]/PREFIX"},
      {"mqtt:///p", "", 0, "", "", "no broker host"},
      {"mqtt://h:0/p", "", 0, "", "", "port must be a number from 1 to 65535"},
      {"mqtt://h:70000", "", 0, "", "", "port must be"},
      {"mqtt://h:/p", "", 0, "", "", "port must be"},
      {"mqtt://h/a/+/b", "", 0, "", "", "may not hold '+', '#'"},
      {"mqtt://h/a/#", "", 0, "", "", "may not hold"},
  };
  for (const auto& c : cases) {
    // A new target for each row, so no value from an earlier URL can make a later one pass.
    MqttTarget t;
    std::string error;
    bool ok = ParseMqttUrl(c.url, &t, &error);
    if (*c.error) {
      EXPECT_FALSE(ok) << c.url;
      EXPECT_NE(error.find(c.error), std::string::npos) << c.url << ": " << error;
      // After an error the target's contents are left unchecked; only the message counts.
      continue;
    }
    ASSERT_TRUE(ok) << c.url << ": " << error;
    EXPECT_EQ(t.host, c.host) << c.url;
    EXPECT_EQ(t.port, c.port) << c.url;
    EXPECT_EQ(t.prefix, c.prefix) << c.url;
    EXPECT_EQ(t.user, c.user) << c.url;
  }
}

}  // namespace
}  // namespace ocula_watch
