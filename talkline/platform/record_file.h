// Opening a diagnostic recording file by its UTF-16 name, with the mode
// "w+b" (created, or emptied if it exists; binary). One implementation per
// platform: record_file_posix.cpp (UTF-8 name), record_file_win32.cpp (wide).
#pragma once

#include <cstdio>
#include <string>

namespace talkline {

// Null when the file cannot be opened.
std::FILE* OpenRecordFile(const std::u16string& name);

// The platform's path separator between a directory and a file name.
char16_t NativePathSeparator();

}  // namespace talkline
