// "-" for standard input or standard output wherever a tool reads or writes
// a file.
#pragma once

#include <cstdio>
#include <string>

namespace camtalk_tools {

inline bool IsStdStream(const std::string& path) { return path == "-"; }

// The name for messages: "standard input" or "standard output" for "-".
std::string StreamName(const std::string& path, bool writing);

// fopen, with "-" giving stdin (mode "r...") or stdout (mode "w..." or "a...").
std::FILE* OpenStream(const std::string& path, const char* mode);

// fclose; standard input and output are only flushed, never closed. 0 on success.
int CloseStream(std::FILE* f);

// For readers that must seek: copies standard input to its end into a new
// temporary file and gives its path (the caller removes it).
bool SpoolStdin(std::string* path, std::string* error);

}  // namespace camtalk_tools
