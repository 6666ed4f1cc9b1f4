// Start/stop cycles of both transports with random delays: after every
// stop both worker threads must end, the thread count must come back to
// where it was, and resident memory, sampled every 100 cycles, must stay
// flat. A few cycles of each kind run with the tests; ./dev soak sets
// CAMTALK_SOAK_UDP and CAMTALK_SOAK_HTTP (1000 and 200) and reads the
// "soak" lines each case prints.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "include/talkline.h"
#include "talkline/support/stalling_camera_posix.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int Cycles(const char* variable) {
  const char* n = std::getenv(variable);
  return n && std::atoi(n) > 0 ? std::atoi(n) : 3;
}

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

long ResidentKb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Takes the UDP talk's datagrams and drops them.
class UdpSink {
 public:
  UdpSink() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      char buffer[2048];
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) ::recv(fd_, buffer, sizeof buffer, 0);
      }
    });
  }
  ~UdpSink() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs `cycles` talks started by `start`, each stopped after a random delay.
void Soak(const char* name, int cycles, const std::function<void()>& start, const std::function<void()>& stop,
          int peerThreads) {
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delayMs(0, 400);
  const int baseline = ThreadCount();
  std::vector<long> rss;
  std::chrono::milliseconds longest{0};
  for (int cycle = 0; cycle < cycles; ++cycle) {
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    const auto stopped = Clock::now();
    stop();
    ASSERT_TRUE(WaitForWorkers(20000)) << name << " cycle " << cycle << ": the threads did not end";
    longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped));
    ASSERT_EQ(AreAllThreadsStop(), 1) << name << " cycle " << cycle;
    // The peer's threads for the talk's connection go once it has closed.
    const auto until = Clock::now() + 2s;
    while (ThreadCount() > baseline + peerThreads && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_LE(ThreadCount(), baseline + peerThreads) << name << " cycle " << cycle << ": a thread was left";
    if ((cycle + 1) % 100 == 0 || cycle + 1 == cycles) rss.push_back(ResidentKb());
  }
  // Flat: after the first sample (allocator and sanitizer pools warmed up)
  // resident memory grows by no more than 8 MB however many cycles run.
  if (rss.size() >= 2) {
    EXPECT_LE(rss.back() - rss.front(), 8 * 1024) << name << ": resident memory grew";
  }
  std::string samples;
  for (long kb : rss) samples += " " + std::to_string(kb / 1024);
  std::printf("soak %s: %d cycles, longest stop to threads ended %lld ms, threads back to %d, resident MB every 100:%s\n",
              name, cycles, static_cast<long long>(longest.count()), baseline, samples.c_str());
}

TEST(Soak, UdpStartStopCycles) {
  UdpSink sink;
  ASSERT_NE(sink.Port(), 0);
  Soak("udp", Cycles("CAMTALK_SOAK_UDP"),
       [&] { AudioRecord_SendClient(1, "127.0.0.1", sink.Port(), 0, 0, 0, nullptr); },
       [] { AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr); }, 0);
}

TEST(Soak, HttpStartStopCycles) {
  talkline_test::StallingCamera camera({talkline_test::StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0}});
  ASSERT_TRUE(camera.Listening());
  Soak("http", Cycles("CAMTALK_SOAK_HTTP"),
       [&] { AudioRecord_SendClient2(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret"); },
       [] { AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr); }, 0);
}

}  // namespace
}  // namespace talkline
