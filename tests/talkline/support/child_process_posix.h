// A tool run as a child process for the tests: no shell, standard output
// read line by line, standard error collected, ended with a signal.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace talkline_test {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();  // kills a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Start(const std::vector<std::string>& argv);
  // The next line of standard output (without its newline); false on end of
  // output or when none came within timeoutMs.
  bool ReadLine(std::string* line, int timeoutMs = 10000);
  // Sends sig, waits for the exit and collects what is left of both
  // outputs; the exit status as waitpid gives it, -1 on failure.
  int Stop(int sig, int timeoutMs = 10000);
  const std::string& Stdout() const { return out_; }  // after Stop: what followed the lines read
  const std::string& Stderr() const { return err_; }

 private:
  bool Fill(int fd, std::string* into, int timeoutMs);
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_, err_;
};

}  // namespace talkline_test
