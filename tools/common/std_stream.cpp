/*
 * Lets "-" stand for the standard streams in opening, naming and closing, and copies standard
 * input to a temporary file where seeking is needed. SpoolStdin reads descriptor 0 directly, so
 * input already buffered in stdin would be missing from the copy.
 */
#include "tools/common/std_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace camtalk_tools {

std::string StreamName(const std::string& path, bool writing) {
  if (!IsStdStream(path)) return path;
  return writing ? "standard output" : "standard input";
}

std::FILE* OpenStream(const std::string& path, const char* mode) {
  if (IsStdStream(path)) return mode[0] == 'r' ? stdin : stdout;
  return std::fopen(path.c_str(), mode);
}

int CloseStream(std::FILE* f) {
  if (!f) return EOF;
  if (f == stdin) return 0;
  // ferror catches a write that failed earlier, even if this last flush succeeds.
  if (f == stdout || f == stderr) return std::fflush(f) == 0 && !std::ferror(f) ? 0 : EOF;
  return std::fclose(f);
}

bool SpoolStdin(std::string* path, std::string* error) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/camtalk-stdin.XXXXXX";
  // mkstemp replaces the X's in name itself, so name is the real path from here on.
  int fd = mkstemp(&name[0]);
  if (fd < 0) {
    *error = "cannot make a temporary file for standard input: " + std::string(std::strerror(errno));
    return false;
  }
  char block[65536];
  for (;;) {
    ssize_t got = read(0, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = "cannot read standard input: " + std::string(std::strerror(errno));
      break;
    }
    if (got == 0) {
      // close can still report a failed write, so the path is handed out only after it succeeds.
      if (close(fd) == 0) {
        *path = name;
        return true;
      }
      // Keeps the cleanup below from closing the descriptor a second time.
      fd = -1;
      *error = "cannot write the temporary file " + name;
      break;
    }
    // write may take fewer bytes than asked, so the rest is offered again.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(fd, block + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        *error = "cannot write the temporary file " + name + ": " + std::strerror(errno);
        close(fd);
        unlink(name.c_str());
        return false;
      }
      done += put;
    }
  }
  if (fd >= 0) close(fd);
  unlink(name.c_str());
  return false;
}

}  // namespace camtalk_tools
