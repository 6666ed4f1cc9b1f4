// Debug output of ocula: one narrow line per call, to the host's handler
// when one is registered, else to the system's debug output (dropped where
// the system has none).
#pragma once

namespace ocula {

// Writes one formatted debug line (printf rules) through the debug handler.
void DebugOutput(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when a line would go anywhere (lets callers skip formatting).
bool DebugOutputWanted();

}  // namespace ocula
