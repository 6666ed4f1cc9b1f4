// Where notices go when the host has set no notice handler: the platform's
// own means. One implementation per platform (system_notice_posix.cpp,
// system_notice_win32.cpp). Texts are UTF-8.
#pragma once

#include <string>

namespace talkline {

// True when debug lines go somewhere without a handler (the debugger output
// stream on Windows); false when they are dropped.
bool SystemDebugLinesOn();

// A modal message box without an owner window and with an OK button, with
// the error icon or none; returns once it is closed.
void SystemMessageBox(const std::string& caption, const std::string& text, bool errorIcon);

// One debugger output line.
void SystemDebugLine(const std::string& text);

// One standard-output line.
void SystemStdoutLine(const std::string& text);

}  // namespace talkline
