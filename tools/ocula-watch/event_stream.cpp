/*
 * Writes newline-ended lines to a file descriptor under a mutex and remembers the first write
 * error. Open comes first; after a failure Write refuses further lines, and Close reports the
 * stored error.
 */
#include "tools/ocula-watch/event_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ocula_watch {

EventStream::~EventStream() {
  if (fd_ > STDOUT_FILENO) ::close(fd_);
}

bool EventStream::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      *error = "cannot create " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  path_ = path;
  return true;
}

bool EventStream::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0 || failure_ != 0) return false;
  std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure_ = n < 0 ? errno : EIO;
      return false;
    }
    // A write may take only part of the text: if 10 of 25 bytes went out, the next turn sends the
    // other 15.
    done += static_cast<size_t>(n);
  }
  return true;
}

bool EventStream::Close(std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) return true;
  int failure = failure_;
  // An earlier write error wins over a close error, as it is nearer the cause.
  if (fd_ > STDOUT_FILENO && ::close(fd_) != 0 && failure == 0) failure = errno;
  fd_ = -1;
  if (failure != 0) {
    *error = "cannot write the events to " + std::string(path_ == "-" ? "standard output" : path_) + ": " +
             std::strerror(failure);
    return false;
  }
  return true;
}

}  // namespace ocula_watch
