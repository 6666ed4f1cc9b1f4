// A Packet that records its own destruction, to prove each packet handed to
// a queue is destroyed exactly once, whoever ends up owning it.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "talkline/talk/packet.h"

namespace talkline::testing {

// Allocation-free, so a packet can die while memory is failing.
class DestructionLog {
 public:
  static constexpr int kMaxId = 4096;
  void Record(int id) {
    if (id >= 0 && id < kMaxId) times_[id].fetch_add(1);
    else outOfRange_.fetch_add(1);
  }
  // How often packet id was destroyed.
  int Times(int id) const { return times_[id].load(); }
  int Total() const {
    int n = outOfRange_.load();
    for (const auto& t : times_) n += t.load();
    return n;
  }

 private:
  std::array<std::atomic<int>, kMaxId> times_{};
  std::atomic<int> outOfRange_{0};
};

class CountingPacket : public Packet {
 public:
  CountingPacket(int id, DestructionLog& log) : id_(id), log_(log) {}
  ~CountingPacket() override { log_.Record(id_); }
  int id() const { return id_; }

 private:
  int id_;
  DestructionLog& log_;
};

inline std::unique_ptr<Packet> MakeCounting(int id, DestructionLog& log) {
  return std::make_unique<CountingPacket>(id, log);
}

inline int IdOf(const std::unique_ptr<Packet>& p) { return static_cast<const CountingPacket&>(*p).id(); }

}  // namespace talkline::testing
