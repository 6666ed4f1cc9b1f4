#include "ocula/platform/tick_source.h"

#include <mutex>

#include "ocula.h"
#include "ocula/platform/system_defaults.h"

namespace ocula {
namespace {

std::mutex g_tickLock;
ocula_tick_source g_tick = nullptr;
void* g_tickContext = nullptr;

}  // namespace

uint32_t CurrentTick() {
  ocula_tick_source tick;
  void* context;
  {
    std::lock_guard<std::mutex> hold(g_tickLock);
    tick = g_tick;
    context = g_tickContext;
  }
  return tick ? static_cast<uint32_t>(tick(context)) : SystemTick();
}

}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_SetTickSource(ocula_tick_source tick, void* context) {
  std::lock_guard<std::mutex> hold(ocula::g_tickLock);
  ocula::g_tick = tick;
  ocula::g_tickContext = tick ? context : nullptr;
  return 1;
}
