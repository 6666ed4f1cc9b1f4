#include "ocula/platform/tick_source.h"

#include <atomic>
#include <mutex>

#include "ocula.h"
#include "ocula/platform/export_guard.h"
#include "ocula/platform/system_defaults.h"

namespace ocula {
namespace {

// The host's tick source, read on every offered frame. Reads take no lock:
// a sequence counter (odd while a writer changes the pair) lets a reader
// retry until it has seen the function and its context from the same set.
struct TickBinding {
  std::mutex writeLock;
  std::atomic<uint32_t> sequence{0};
  std::atomic<ocula_tick_source> tick{nullptr};
  std::atomic<void*> context{nullptr};
};

TickBinding g_binding;

int32_t SetTickSource(ocula_tick_source tick, void* context) {
  TickBinding& binding = g_binding;
  std::lock_guard<std::mutex> hold(binding.writeLock);
  const uint32_t sequence = binding.sequence.load(std::memory_order_relaxed);
  // Release stores keep the odd sequence ahead of the pair's new values.
  binding.sequence.store(sequence + 1, std::memory_order_relaxed);
  binding.tick.store(tick, std::memory_order_release);
  binding.context.store(tick ? context : nullptr, std::memory_order_release);
  binding.sequence.store(sequence + 2, std::memory_order_release);
  return 1;
}

}  // namespace

uint32_t CurrentTick() {
  ocula_tick_source tick;
  void* context;
  for (;;) {
    // Acquire loads keep the second sequence read after the pair's reads.
    const uint32_t before = g_binding.sequence.load(std::memory_order_acquire);
    tick = g_binding.tick.load(std::memory_order_acquire);
    context = g_binding.context.load(std::memory_order_acquire);
    if ((before & 1u) == 0 && g_binding.sequence.load(std::memory_order_relaxed) == before) break;
  }
  return tick ? static_cast<uint32_t>(tick(context)) : SystemTick();
}

}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_SetTickSource(ocula_tick_source tick, void* context) {
  return ocula::GuardedExport(-1, [&] { return ocula::SetTickSource(tick, context); });
}
