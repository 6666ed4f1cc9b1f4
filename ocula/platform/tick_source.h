// Millisecond tick counter of ocula: unsigned 32 bits with wrap-around, from
// the host's tick source when one is set, else the system's (steady clock;
// GetTickCount on Windows).
#pragma once

#include <cstdint>

namespace ocula {

uint32_t CurrentTick();

}  // namespace ocula
