// The notice sink: every message box, debug line and standard-output line
// of talkline goes through here, to the host's handler when one is set.
// None of these functions throws: a notice that cannot be formatted (out of
// memory) is dropped.
#pragma once

#include <string>

#include "talkline.h"

namespace talkline {

enum class NoticeKind : int {
  ErrorBox = 0,  // modal message box with the error icon
  Box = 1,       // modal message box without an icon
  Debug = 2,     // debugger output line
  Stdout = 3,    // standard-output line
};

// Raises one notice. For message boxes this returns once the handler has
// returned, as a modal box returns once the user has closed it.
void Notice(NoticeKind kind, const std::string& caption, const std::string& text);

// Routes every notice to handler with context (null: the system's own
// output). Throws std::system_error when the sink's lock fails.
void SetNoticeHandler(talkline_notice_handler handler, void* context);

void ShowMessageBox(const std::string& caption, const std::string& text, bool errorIcon);

// printf-formatted debug line (dropped cheaply when no handler is set).
void DebugLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf-formatted standard-output line.
void StdoutLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace talkline
