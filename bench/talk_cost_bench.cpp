// What a running talk costs: CPU of the capture and sender threads together
// (getrusage over a 10 s UDP talk from a virtual tone into a local socket),
// allocations per 100 ms capture cycle, and resident memory over 60 s.
// Counters: cpu_percent (of one core, both worker threads), allocs_per_cycle,
// rss_growth_kb (resident memory at the end minus after the first seconds).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "talkline.h"
#include "talkline/talk/talk_status.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
long RssKb() {
  long pages = 0, resident = 0;
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A local UDP socket that drains the talk's datagrams; its own CPU is kept
// apart from the talk's.
struct Receiver {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> datagrams{0};
  double cpu = 0;
  std::thread thread;

  bool Open() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    timeval tv{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    thread = std::thread([this] {
      char buf[65536];
      while (!stop.load()) {
        if (recv(fd, buf, sizeof buf, 0) > 0) datagrams.fetch_add(1);
      }
      cpu = ThreadCpuSeconds();
    });
    return true;
  }
  void Close() {
    stop.store(true);
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
};

void RunTalk(benchmark::State& state, int seconds) {
  for (auto _ : state) {
    if (AudioRecord_SetCaptureSource("tone:440") != 1) {
      state.SkipWithError("no virtual source");
      return;
    }
    SetPlayVol(50);
    Receiver receiver;
    if (!receiver.Open()) {
      state.SkipWithError("no local socket");
      return;
    }
    const double mainStart = ThreadCpuSeconds();
    AudioRecord_SendClient(1, "127.0.0.1", receiver.port, 0, 0, 0, u"");
    // Settle for 2 s, then measure the steady state.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long rssSettled = RssKb();
    const uint64_t allocs0 = g_allocations.load();
    const uint64_t packets0 = talkline::g_talkCounters.packetsCaptured.load();
    const auto t0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds() - (ThreadCpuSeconds() - mainStart);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu1 = ProcessCpuSeconds() - (ThreadCpuSeconds() - mainStart);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const uint64_t packets = talkline::g_talkCounters.packetsCaptured.load() - packets0;
    const uint64_t allocs = g_allocations.load() - allocs0;
    const long rssEnd = RssKb();
    AudioRecord_SendClient(0, nullptr, 0, 0, 0, 0, nullptr);
    while (!AreAllThreadsStop()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    receiver.Close();
    // The receiver ran during the window too; take its share off (it is
    // small, and counted whole, so the talk's figure errs high, never low).
    const double workers = cpu1 - cpu0 - receiver.cpu * (wall / (wall + 2.0));
    state.counters["cpu_percent"] = 100.0 * workers / wall;
    state.counters["allocs_per_cycle"] = packets ? static_cast<double>(allocs) / packets : 0;
    state.counters["packets"] = static_cast<double>(packets);
    state.counters["datagrams"] = static_cast<double>(receiver.datagrams.load());
    state.counters["rss_growth_kb"] = static_cast<double>(rssEnd - rssSettled);
    state.counters["rss_kb"] = static_cast<double>(rssEnd);
  }
}

void BM_TalkCost10s(benchmark::State& state) { RunTalk(state, 10); }
void BM_TalkMemory60s(benchmark::State& state) { RunTalk(state, 60); }

BENCHMARK(BM_TalkCost10s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TalkMemory60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// Counts every allocation of the process (malloc underneath, so the
// deletes free what these return).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

BENCHMARK_MAIN();
