// Packet and PacketQueue speed with talk-sized packets (3200 bytes, one
// 100 ms capture cycle of 8 kHz 16-bit stereo), filled byte by byte by
// Append as the capture engine fills them.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "talkline/talk/packet_queue.h"

namespace {

using talkline::Packet;
using talkline::PacketQueue;

constexpr uint32_t kPacketBytes = 3200;

std::unique_ptr<Packet> FilledPacket() {
  auto p = std::make_unique<Packet>();
  for (uint32_t i = 0; i < kPacketBytes; ++i) p->Append(static_cast<uint8_t>(i));
  return p;
}

void BM_FillPacket(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<Packet> p = FilledPacket();
    benchmark::DoNotOptimize(p->bytes);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketBytes);
}
BENCHMARK(BM_FillPacket);

// A sender that keeps up: the queue holds one packet at a time, so every
// push allocates a node block and every pop releases it.
void BM_PushPop(benchmark::State& state) {
  PacketQueue q;
  std::unique_ptr<Packet> p = FilledPacket();
  for (auto _ : state) {
    q.Push(std::move(p));
    p = q.Pop();
    benchmark::DoNotOptimize(p.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushPop);

// A sender that falls behind by state.range(0) packets, then catches up.
void BM_PushPopBurst(benchmark::State& state) {
  const int burst = static_cast<int>(state.range(0));
  PacketQueue q;
  std::vector<std::unique_ptr<Packet>> packets;
  for (int i = 0; i < burst; ++i) packets.push_back(FilledPacket());
  for (auto _ : state) {
    for (auto& p : packets) q.Push(std::move(p));
    for (auto& p : packets) p = q.Pop();
    benchmark::DoNotOptimize(packets.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * burst);
}
BENCHMARK(BM_PushPopBurst)->Arg(10)->Arg(100);

// The whole life of one packet in a talk: made, filled, pushed, popped, freed.
void BM_PacketLife(benchmark::State& state) {
  PacketQueue q;
  for (auto _ : state) {
    q.Push(FilledPacket());
    std::unique_ptr<Packet> p = q.Pop();
    benchmark::DoNotOptimize(p->bytes);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPacketBytes);
}
BENCHMARK(BM_PacketLife);

}  // namespace

BENCHMARK_MAIN();
