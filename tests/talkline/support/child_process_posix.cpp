/*
 * Starts a program with both of its outputs on pipes, buffers what it prints and ends it with a
 * signal. Start comes first; ReadLine and Stop then pull bytes through Fill, and text read past
 * one newline waits in out_ for the next call. A positive pid_ means a child still has to be
 * reaped, which Stop and the destructor test.
 */
#include "talkline/support/child_process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace talkline_test {

ChildProcess::~ChildProcess() {
  if (pid_ > 0) Stop(SIGKILL, 5000);
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::Start(const std::vector<std::string>& argv) {
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends out of the child; the copies made by dup2 at 1 and 2 lack
  // the flag and survive.
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  if (pipe2(err, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With a write end still open here, the read ends would not report end of output after the child
  // exits.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool ChildProcess::Fill(int fd, std::string* into, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[4096];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into->append(buffer, static_cast<size_t>(n));
  return true;
}

bool ChildProcess::ReadLine(std::string* line, int timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = out_.find('\n');
    if (nl != std::string::npos) {
      *line = out_.substr(0, nl);
      out_.erase(0, nl + 1);
      return true;
    }
    // Recomputed each round, so several partial reads share one deadline.
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
    if (left <= 0 || !Fill(outFd_, &out_, left)) return false;
  }
}

int ChildProcess::Stop(int sig, int timeoutMs) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = -1;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // The child has been reaped, so a zero timeout is enough to collect what it left in the pipes.
  while (Fill(outFd_, &out_, 0)) {
  }
  while (Fill(errFd_, &err_, 0)) {
  }
  return status;
}

}  // namespace talkline_test
