// Out of memory in Packet::Append and PacketQueue::Push. This program
// replaces the global allocation functions (all throwing and nothrow forms)
// so that a test can make the next allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

#include <chrono>
#include <thread>

#include "support/counting_packet.h"
#include "talkline.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/worker_threads.h"

namespace {

std::atomic<bool> g_failAllocations{false};
// With g_failAllocations clear: allocations to let through, then how many to fail.
std::atomic<int> g_passBeforeFailing{0};
std::atomic<int> g_failCount{0};

void* Allocate(std::size_t size) noexcept {
  if (g_failAllocations.load()) return nullptr;
  if (g_failCount.load() > 0) {
    if (g_passBeforeFailing.fetch_sub(1) <= 0) {
      g_failCount.fetch_sub(1);
      return nullptr;
    }
  }
  return std::malloc(size ? size : 1);
}

// Lets `pass` allocations through, then fails the next one.
void FailOneAllocationAfter(int pass) {
  g_passBeforeFailing = pass;
  g_failCount = 1;
}
void StopFailing() { g_failCount = 0; }

// Kept out of line so the compiler does not pair this free with an inlined
// operator new and warn.
__attribute__((noinline)) void Release(void* p) noexcept { std::free(p); }

// Fails every allocation for as long as it lives.
struct OutOfMemory {
  OutOfMemory() { g_failAllocations = true; }
  ~OutOfMemory() { g_failAllocations = false; }
};

}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace talkline {
namespace {

using testing::DestructionLog;
using testing::IdOf;
using testing::MakeCounting;

char* volatile g_escape;  // keeps the compiler from eliding a new/delete pair

TEST(OutOfMemory, InjectionWorks) {
  int* nothrow;
  bool threw = false;
  {
    OutOfMemory oom;
    nothrow = new (std::nothrow) int;
    try {
      g_escape = new char[16];
      delete[] g_escape;
    } catch (const std::bad_alloc&) {
      threw = true;
    }
  }
  EXPECT_EQ(nothrow, nullptr);
  EXPECT_TRUE(threw);
}

TEST(OutOfMemory, AppendLeavesThePacketUnchanged) {
  for (uint32_t held : {0u, 1024u, 2048u}) {
    Packet p;
    for (uint32_t i = 0; i < held; ++i) p.Append(static_cast<uint8_t>(i + 3));
    uint8_t* store = p.bytes;
    uint32_t capacity = p.capacity;
    bool threw = false;
    {
      OutOfMemory oom;
      try {
        p.Append(0xAB);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_TRUE(threw) << held << " bytes held";
    EXPECT_EQ(p.bytes, store);
    EXPECT_EQ(p.size, held);
    EXPECT_EQ(p.capacity, capacity);
    for (uint32_t i = 0; i < held; ++i) ASSERT_EQ(p.bytes[i], static_cast<uint8_t>(i + 3));
    // Memory is back: the packet goes on growing as before.
    p.Append(0xAB);
    EXPECT_EQ(p.size, held + 1);
    EXPECT_EQ(p.bytes[held], 0xAB);
  }
}

TEST(OutOfMemory, PushDestroysThePacketAndLeavesTheQueue) {
  struct Case {
    int queued;  // packets queued before the failing push; 0 and 10 need a new block
  };
  for (Case c : {Case{0}, Case{10}, Case{20}}) {
    DestructionLog log;
    PacketQueue q;
    for (int id = 0; id < c.queued; ++id) q.Push(MakeCounting(id, log));
    int blocks = q.BlockCount();
    std::unique_ptr<Packet> victim = MakeCounting(1000, log);
    bool threw = false;
    {
      OutOfMemory oom;
      try {
        q.Push(std::move(victim));
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    }
    EXPECT_TRUE(threw) << c.queued << " queued";
    EXPECT_EQ(log.Times(1000), 1) << "the packet of a failed push is destroyed once";
    EXPECT_EQ(q.Count(), c.queued);
    EXPECT_EQ(q.BlockCount(), blocks);
    // The queue still works and holds exactly what it held.
    q.Push(MakeCounting(2000, log));
    for (int id = 0; id < c.queued; ++id) ASSERT_EQ(IdOf(q.Pop()), id);
    EXPECT_EQ(IdOf(q.Pop()), 2000);
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_EQ(q.BlockCount(), 0);
  }
}

TEST(OutOfMemory, PushWithAFreeNodeNeedsNoMemory) {
  DestructionLog log;
  PacketQueue q;
  q.Push(MakeCounting(0, log));  // one block: nine nodes still free
  std::unique_ptr<Packet> second = MakeCounting(1, log);
  {
    OutOfMemory oom;
    q.Push(std::move(second));
  }
  EXPECT_EQ(q.Count(), 2);
  EXPECT_EQ(log.Total(), 0);
}

std::atomic<bool> g_workerRan{false};
uint32_t MarkRun(void*) {
  g_workerRan = true;
  return 0;
}

// Allocation-free record of the debug lines.
char g_lastDebug[256];
std::atomic<int> g_debugLines{0};
void KeepDebugLine(int kind, const char*, const char* text, void*) {
  if (kind != TALKLINE_NOTICE_DEBUG) return;
  std::snprintf(g_lastDebug, sizeof g_lastDebug, "%s", text);
  g_debugLines.fetch_add(1);
}

// A worker thread that cannot be created, whichever of its allocations
// fails: the start raises a debug line, counts no live worker, and the next
// start works.
TEST(OutOfMemory, WorkerThatCannotBeCreated) {
  AudioRecord_SetNoticeHandler(KeepDebugLine, nullptr);
  for (int pass : {0, 1}) {
    g_debugLines = 0;
    g_workerRan = false;
    FailOneAllocationAfter(pass);
    StartWorker(MarkRun, "test");
    bool failed = g_failCount.load() == 0;
    StopFailing();
    ASSERT_TRUE(failed || pass > 0) << "starting a thread allocates nothing?";
    if (!failed) {  // this many allocations are not needed to start a thread
      EXPECT_TRUE(WaitForWorkers(10000));
      continue;
    }
    EXPECT_EQ(g_liveWorkers.load(), 0) << "after failing allocation " << pass;
    EXPECT_FALSE(TalkRuns());
    EXPECT_EQ(g_debugLines.load(), 1);
    EXPECT_NE(std::strstr(g_lastDebug, "Cannot start the test thread"), nullptr) << g_lastDebug;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(g_workerRan);
  }
  StartWorker(MarkRun, "test");
  EXPECT_TRUE(WaitForWorkers(10000));
  EXPECT_TRUE(g_workerRan);
  AudioRecord_SetNoticeHandler(nullptr, nullptr);
}

}  // namespace
}  // namespace talkline
