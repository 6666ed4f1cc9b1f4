// Debug output of ocula: one narrow line per call, to the host's handler
// when one is registered, dropped otherwise.
#pragma once

namespace ocula {

// Writes one formatted debug line (printf rules) through the debug handler.
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when a handler is registered (lets callers skip formatting).
bool DebugOutputWanted();

}  // namespace ocula
