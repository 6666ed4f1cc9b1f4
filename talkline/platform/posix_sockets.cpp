// POSIX sockets behind the socket glue. SIGPIPE is kept away with
// MSG_NOSIGNAL on every send (SO_NOSIGPIPE on the socket where the platform
// offers that instead).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "talkline/platform/address_list.h"
#include "talkline/platform/socket_glue.h"

#ifndef MSG_NOSIGNAL
// Where the flag is missing it adds nothing to the send calls, and suppression then rests on the
// SO_NOSIGPIPE option that Wrap sets.
#define MSG_NOSIGNAL 0
#endif

namespace talkline {
namespace sockglue {
namespace {

int Fd(NativeSocket s) { return static_cast<int>(s.value); }

// A failed socket() gives a NativeSocket with open false, and errno stays as socket() left it for
// LastError. Descriptor 0 counts as a real handle, hence the test for >= 0.
NativeSocket Wrap(int fd) {
  NativeSocket s;
  if (fd >= 0) {
    s.value = static_cast<uintptr_t>(fd);
    s.open = true;
#ifdef SO_NOSIGPIPE
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  }
  return s;
}

// The time is split because tv_usec must stay below one million: 1500 ms becomes 1 s and 500000
// us. A value of 0 ms means no time-out at all to the system, not an immediate one.
int SetTimeout(NativeSocket s, int option, uint32_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return setsockopt(Fd(s), SOL_SOCKET, option, &tv, sizeof tv) == 0 ? 0 : -1;
}

}  // namespace

void Startup() {}
void Cleanup() {}

// Valid only until the next call that touches errno, so read it straight after the failure.
int LastError() { return errno; }

// An expired SO_RCVTIMEO or SO_SNDTIMEO shows up as EAGAIN or EWOULDBLOCK; ETIMEDOUT is what the
// bounded connect sets itself.
bool IsTimeout(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == ETIMEDOUT; }

std::string ErrorText(int code) {
  char buffer[256];
  buffer[0] = '\0';
  // The GNU and the XSI strerror_r differ in their result; both fill or point.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
#else
  if (strerror_r(code, buffer, sizeof buffer) != 0) std::snprintf(buffer, sizeof buffer, "Unknown error %d", code);
  return std::string(buffer);
#endif
}

NativeSocket OpenTcp4() { return Wrap(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

NativeSocket OpenDatagram(int family) { return Wrap(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)); }

int SetSendTimeoutMs(NativeSocket s, uint32_t ms) { return SetTimeout(s, SO_SNDTIMEO, ms); }
int SetRecvTimeoutMs(NativeSocket s, uint32_t ms) { return SetTimeout(s, SO_RCVTIMEO, ms); }

bool ParseIpv4(const char* text, uint32_t* networkOrder) {
  if (!text) return false;
  // inet_aton stops at the first white space and takes the rest as
  // trailing junk; the host text is also written into the request header,
  // so any white space or control byte makes it no address at all.
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;
  in_addr a{};
  if (inet_aton(text, &a) == 0) return false;
  *networkOrder = a.s_addr;
  return true;
}

int ConnectIpv4(NativeSocket s, const char* host, uint16_t port) {
  uint32_t address = 0;
  if (!ParseIpv4(host, &address)) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  int rc;
  do {
    rc = ::connect(Fd(s), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (rc < 0 && errno == EINTR);
  return rc < 0 ? -1 : 0;
}

namespace {

// The bounded connect to one address.
int ConnectAddressWithin(NativeSocket s, const sockaddr* to, socklen_t length, uint32_t timeoutMs,
                         bool (*keepWaiting)()) {
  using Clock = std::chrono::steady_clock;
  // Longest single sleep in poll, and so the bound on how late a false keepWaiting is noticed.
  constexpr int kStopPollMs = 20;
  const int fd = Fd(s);
  // The old flags are kept so that the socket can be put back as it was after the non-blocking
  // connect.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return -1;
  int error = 0;
  if (::connect(fd, to, length) != 0) error = errno;
  // In both cases the connection attempt goes on in the background, so its end is awaited below.
  // Any other code, or 0 for a connect that finished at once, is already the result.
  if (error == EINPROGRESS || error == EINTR) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      // Asked before the deadline is looked at, so a give-up wins over a time-out and keepWaiting
      // runs at least once even with timeoutMs 0.
      if (keepWaiting && !keepWaiting()) {
        error = ECANCELED;
        break;
      }
      // Rounded down to whole milliseconds: less than 1 ms left counts as expired, which also
      // keeps poll from spinning with a zero wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        error = ETIMEDOUT;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      // With 50 ms left and no event, the waits are about 20, 20 and 10 ms. A signal only ends the
      // current slice, and the loop then works out the remaining time anew.
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kStopPollMs)));
      if (rc < 0 && errno != EINTR) {
        error = errno;
        break;
      }
      if (rc > 0) {
        socklen_t errorLength = sizeof error;
        // Writability says only that the attempt has ended, not how. SO_ERROR holds the outcome
        // and overwrites error with 0 on success or with the failure code, such as ECONNREFUSED.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0) error = errno;
        break;
      }
    }
  }
  // Runs on every outcome of the wait. This call may change errno, so the saved code is put back
  // after it. The socket stays open even on failure, and closing it is left to the caller.
  fcntl(fd, F_SETFL, flags);
  if (error == 0) return 0;
  errno = error;
  return -1;
}

}  // namespace

int ConnectIpv4Within(NativeSocket s, const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)()) {
  uint32_t address = 0;
  if (!ParseIpv4(host, &address)) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return ConnectAddressWithin(s, reinterpret_cast<const sockaddr*>(&to), sizeof to, timeoutMs, keepWaiting);
}

int BindPort(NativeSocket s, int family, uint16_t port) {
  // Zeroed storage leaves the address part at the wildcard of either family, so only family and
  // port need filling in.
  sockaddr_storage a{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_family = AF_INET6;
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    reinterpret_cast<sockaddr_in*>(&a)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&a)->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  if (::bind(Fd(s), reinterpret_cast<sockaddr*>(&a), length) != 0) return -1;
  length = sizeof a;
  // Reads the address back because port 0 lets the system choose. The result lies in 0 to 65535,
  // so -1 stays distinct as the failure value.
  if (::getsockname(Fd(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return -1;
  return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

NativeSocket OpenStream(int family) { return Wrap(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

// Only the first entry is tried; later addresses in the list are not a fallback. The socket must
// have been opened for that entry's family.
int ConnectFirstWithin(NativeSocket s, const AddressList* list, uint32_t timeoutMs, bool (*keepWaiting)()) {
  if (!list || !list->info) {
    errno = EDESTADDRREQ;
    return -1;
  }
  return ConnectAddressWithin(s, list->info->ai_addr, list->info->ai_addrlen, timeoutMs, keepWaiting);
}

long Send(NativeSocket s, const void* data, size_t length) {
  ssize_t n;
  do {
    // Repeated only when a signal came before any byte was taken. A count below length is returned
    // as it is, so the caller must compare it.
    n = ::send(Fd(s), data, length, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<long>(n);
}

long SendTo(NativeSocket s, const void* data, size_t length, const AddressList* to) {
  if (!to || !to->info) {
    errno = EDESTADDRREQ;
    return -1;
  }
  ssize_t n = ::sendto(Fd(s), data, length, MSG_NOSIGNAL, to->info->ai_addr, to->info->ai_addrlen);
  return n < 0 ? -1 : static_cast<long>(n);
}

int WaitReadable(NativeSocket s, long timeoutUs) {
  int fd = Fd(s);
  if (fd >= FD_SETSIZE) {  // select cannot watch it; report it as broken
    errno = EBADF;
    return -1;
  }
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fd, &set);
  timeval tv{};
  // 1500000 us becomes 1 s and 500000 us.
  tv.tv_sec = timeoutUs / 1000000;
  tv.tv_usec = timeoutUs % 1000000;
  int rc = ::select(fd + 1, &set, nullptr, nullptr, &tv);
  // A signal is reported as "not readable", so a 0 may come before the full time has passed. A
  // peer's close counts as readable, and Recv then returns 0.
  if (rc < 0 && errno == EINTR) return 0;
  return rc;
}

long Recv(NativeSocket s, void* buffer, size_t length) {
  ssize_t n;
  do {
    n = ::recv(Fd(s), buffer, length, 0);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : static_cast<long>(n);
}

void Close(NativeSocket s) {
  // The handle comes by value, so the caller's copy still says open. It must not be closed again,
  // as the system may have given the number to another file.
  if (s.open) ::close(Fd(s));
}

}  // namespace sockglue
}  // namespace talkline
