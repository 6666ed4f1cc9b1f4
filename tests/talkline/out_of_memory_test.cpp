// Out of memory in Packet::Append and PacketQueue::Push. This program
// replaces the global allocation functions (all throwing and nothrow forms)
// so that a test can make the next allocations fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/counting_packet.h"
#include "talkline/capture/packet_queue.h"

namespace {

std::atomic<bool> g_failAllocations{false};

void* Allocate(std::size_t size) noexcept {
  if (g_failAllocations.load()) return nullptr;
  return std::malloc(size ? size : 1);
}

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

}  // namespace
}  // namespace talkline
