// Linux: message boxes go to standard error as "caption: text", debug lines
// are dropped, standard-output lines go to standard output.
#include <cstdio>

#include "talkline/platform/system_notice.h"

namespace talkline {

bool SystemDebugLinesOn() { return false; }

void SystemMessageBox(const std::string& caption, const std::string& text, bool) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

void SystemDebugLine(const std::string&) {}

void SystemStdoutLine(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);  // one line, ended once
  std::fflush(stdout);
}

}  // namespace talkline
