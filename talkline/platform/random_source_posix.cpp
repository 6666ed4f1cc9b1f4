// Linux: getrandom(2) from the kernel's pool, without waiting for it to be
// seeded (GRND_NONBLOCK: early in boot it fails instead of blocking).
#include "talkline/platform/random_source.h"

#include <sys/random.h>

#include <cerrno>

namespace talkline {

bool FillRandomBytes(uint8_t* out, size_t size) noexcept {
  if (out == nullptr) return size == 0;
  size_t filled = 0;
  while (filled < size) {
    // Requests above 256 bytes may return short; loop until all are there.
    const ssize_t got = getrandom(out + filled, size - filled, GRND_NONBLOCK);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;  // EAGAIN (pool not ready), ENOSYS, ...
    }
    if (got == 0) return false;
    filled += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace talkline
