/*
 * Routes formatted lines to the host's handler or the system's output through one shared sink,
 * whose atomic flag tells without locking whether a handler is set, while its mutex guards the
 * pair itself.
 */
#include "ocula/platform/debug_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "ocula.h"
#include "ocula/platform/export_guard.h"
#include "ocula/platform/system_defaults.h"

namespace ocula {
namespace {

struct DebugSink {
  std::mutex lock;  // keeps handler and context paired
  ocula_debug_handler handler = nullptr;
  void* context = nullptr;
  std::atomic<bool> set{false};
};

DebugSink& Sink() {
  static DebugSink sink;
  return sink;
}

int32_t SetDebugHandler(ocula_debug_handler handler, void* context) {
  DebugSink& sink = Sink();
  std::lock_guard<std::mutex> hold(sink.lock);
  sink.handler = handler;
  sink.context = handler ? context : nullptr;
  sink.set.store(handler != nullptr, std::memory_order_release);
  return 1;
}

}  // namespace

bool DebugOutputWanted() { return Sink().set.load(std::memory_order_acquire) || SystemDebugOutputOn(); }

void DebugOutput(const char* format, ...) {
  DebugSink& sink = Sink();
  if (!DebugOutputWanted()) return;
  // A longer line is cut to 511 characters plus the terminating null.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // Held through the handler call, so lines arrive one at a time and a replaced handler is no
  // longer running once the setter returns. The handler is tested again because it may have
  // changed since the flag was read.
  std::lock_guard<std::mutex> hold(sink.lock);
  if (sink.handler)
    sink.handler(line, sink.context);
  else
    WriteSystemDebugOutput(line);
}

}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_SetDebugHandler(ocula_debug_handler handler, void* context) {
  return ocula::GuardedExport(-1, [&] { return ocula::SetDebugHandler(handler, context); });
}
