// Runs the tools as child processes for the end-to-end tests: a command line
// as a list of arguments (no shell), its output captured, a time limit.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  int exitCode = -1;     // the exit status, or 128 + signal number
  bool timedOut = false;
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs args[0] (a path, or a name looked up on PATH) with args, optional text on standard input and extra
// environment variables; kills it (SIGKILL) after the time limit.
RunResult Execute(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(60),
              const std::map<std::string, std::string>& env = {}, const std::string& input = "");

// A child that runs in the background (a camera emulator) until Stop.
class Background {
 public:
  Background() = default;
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Starts args; its output goes to files that Stop reads back.
  bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
  // Waits until standard output or error contains text (true) or the time runs out.
  bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit);
  // True while the child runs.
  bool Running();
  // Waits up to limit for the child to end by itself; then sends `signal`, waits, and kills it at last.
  RunResult Stop(int signal, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Standard output and error so far.
  std::string Output() const;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string outPath_, errPath_;
};

// The path of a tool in build/bin.
std::string Tool(const std::string& name);

// A fresh directory under the build tree, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A TCP or UDP port on 127.0.0.1 that was free a moment ago.
int FreePort(bool udp);

}  // namespace e2e
