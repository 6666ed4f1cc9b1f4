// Windows: debug lines go to the debugger output stream as narrow text;
// the tick is GetTickCount.
#include <windows.h>

#include "ocula/platform/system_defaults.h"

namespace ocula {

bool SystemDebugOutputOn() { return true; }

void WriteSystemDebugOutput(const char* line) { OutputDebugStringA(line); }

uint32_t SystemTick() { return static_cast<uint32_t>(GetTickCount()); }

}  // namespace ocula
