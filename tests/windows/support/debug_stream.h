// Captures what the process writes to the debugger output stream
// (OutputDebugStringA/W), through a vectored exception handler: without a
// debugger attached, both raise a debug-print exception carrying the text.
#pragma once

#include <string>
#include <vector>

namespace camtalk_test {

class DebugStreamCapture {
 public:
  DebugStreamCapture();
  ~DebugStreamCapture();
  DebugStreamCapture(const DebugStreamCapture&) = delete;
  DebugStreamCapture& operator=(const DebugStreamCapture&) = delete;

  // The lines written so far, in order, as narrow text.
  std::vector<std::string> Lines() const;

 private:
  void* handler_;
};

}  // namespace camtalk_test
