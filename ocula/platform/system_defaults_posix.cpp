// Linux: no system debug stream (lines without a handler are dropped); the
// tick is the steady clock in milliseconds.
#include <chrono>

#include "ocula/platform/system_defaults.h"

namespace ocula {

bool SystemDebugOutputOn() { return false; }

void WriteSystemDebugOutput(const char*) {}

uint32_t SystemTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace ocula
