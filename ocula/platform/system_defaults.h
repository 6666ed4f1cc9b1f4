// What the operating system gives ocula when the host supplies nothing:
// where debug lines go without a debug handler, and the millisecond tick.
// One implementation per platform (system_defaults_posix.cpp, _win32.cpp).
#pragma once

#include <cstdint>

namespace ocula {

// True when debug lines go somewhere without a handler (the debugger
// output stream on Windows); false when they are dropped.
bool SystemDebugOutputOn();

// Writes one finished narrow debug line to the system's debug output.
void WriteSystemDebugOutput(const char* line);

// The system's millisecond tick counter, unsigned 32 bits, wrapping.
uint32_t SystemTick();

}  // namespace ocula
