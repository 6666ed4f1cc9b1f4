// Windows Sockets 2 behind the socket glue.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "talkline/platform/address_list.h"
#include "talkline/platform/socket_glue.h"

namespace talkline {
namespace sockglue {
namespace {

SOCKET Sock(NativeSocket s) { return static_cast<SOCKET>(s.value); }

// INVALID_SOCKET gives back a default NativeSocket. Only a real handle sets open, which Close goes
// by.
NativeSocket Wrap(SOCKET sock) {
  NativeSocket s;
  if (sock != INVALID_SOCKET) {
    s.value = static_cast<uintptr_t>(sock);
    s.open = true;
  }
  return s;
}

// Winsock takes int lengths, so a longer buffer is cut to INT_MAX. The count returned by the send
// or receive tells how much was moved.
int Clamp(size_t length) { return length > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length); }

// Windows takes these timeouts as a DWORD of milliseconds, not as a timeval, and 0 means no
// timeout.
int SetTimeout(NativeSocket s, int option, uint32_t ms) {
  DWORD value = ms;
  return setsockopt(Sock(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0 ? 0 : -1;
}

}  // namespace

// Socket calls fail until WSAStartup has run, so this comes before the other socket functions
// here.
void Startup() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void Cleanup() { WSACleanup(); }

int LastError() { return WSAGetLastError(); }

bool IsTimeout(int code) { return code == WSAETIMEDOUT || code == WSAEWOULDBLOCK; }

std::string ErrorText(int code) {
  const char* text = std::strerror(code);
  return text ? std::string(text) : std::string();
}

NativeSocket OpenTcp4() { return Wrap(::socket(AF_INET, SOCK_STREAM, 0)); }

NativeSocket OpenDatagram(int family) { return Wrap(::socket(family, SOCK_DGRAM, IPPROTO_UDP)); }

int SetSendTimeoutMs(NativeSocket s, uint32_t ms) { return SetTimeout(s, SO_SNDTIMEO, ms); }
int SetRecvTimeoutMs(NativeSocket s, uint32_t ms) { return SetTimeout(s, SO_RCVTIMEO, ms); }

// Takes a numeric address only and looks up no names. Null, empty text, blanks and control
// characters are refused before inet_addr sees them, and *networkOrder is written only on success.
bool ParseIpv4(const char* text, uint32_t* networkOrder) {
  if (!text || !*text) return false;
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7F) return false;
  unsigned long a = inet_addr(text);
  if (a == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0) return false;
  *networkOrder = static_cast<uint32_t>(a);
  return true;
}

int ConnectIpv4(NativeSocket s, const char* host, uint16_t port) {
  uint32_t address = 0;
  if (!ParseIpv4(host, &address)) {
    // No socket call has failed at this point, so the code is set by hand for LastError to report.
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return ::connect(Sock(s), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 ? 0 : -1;
}

namespace {

// The bounded connect to one address.
int ConnectAddressWithin(NativeSocket s, const sockaddr* to, int length, uint32_t timeoutMs, bool (*keepWaiting)()) {
  // Longest single wait in select, so that keepWaiting is asked again about every 20 ms while the
  // connect is pending.
  constexpr DWORD kStopPollMs = 20;
  const SOCKET sock = Sock(s);
  u_long nonBlocking = 1;
  if (ioctlsocket(sock, FIONBIO, &nonBlocking) != 0) return -1;
  int error = 0;
  if (::connect(sock, to, length) != 0) error = WSAGetLastError();
  // On a non-blocking socket this code means that the connect is under way. With 0 or another
  // error the outcome is already known and the loop is skipped.
  if (error == WSAEWOULDBLOCK) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
      // Asked before the deadline is checked, so a stop wins over a timeout. Without a callback
      // only the deadline ends the wait.
      if (keepWaiting && !keepWaiting()) {
        error = WSAEINTR;
        break;
      }
      const ULONGLONG now = GetTickCount64();
      if (now >= deadline) {
        error = WSAETIMEDOUT;
        break;
      }
      // The last wait is cut to the time left: a timeout of 50 ms gives waits of about 20, 20 and
      // 10 ms.
      const DWORD wait = static_cast<DWORD>(deadline - now < kStopPollMs ? deadline - now : kStopPollMs);
      fd_set writable, failed;
      // select overwrites the sets with its result, so they are built anew in each round.
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(sock, &writable);
      FD_SET(sock, &failed);
      timeval tv{};
      tv.tv_usec = static_cast<long>(wait * 1000);
      const int rc = ::select(0, nullptr, &writable, &failed, &tv);
      if (rc == SOCKET_ERROR) {
        error = WSAGetLastError();
        break;
      }
      if (rc > 0) {
        error = 0;
        // Winsock reports a failed connect in the exception set and a finished one in the writable
        // set. SO_ERROR holds the reason; if it gives none, the connect counts as refused.
        if (FD_ISSET(sock, &failed)) {
          int code = 0;
          int codeLength = sizeof code;
          error = getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &codeLength) == 0 && code
                      ? code
                      : WSAECONNREFUSED;
        }
        break;
      }
    }
  }
  // Reached on success, failure, timeout and stop alike, so the socket goes back to blocking mode
  // for later sends and receives.
  u_long blocking = 0;
  ioctlsocket(sock, FIONBIO, &blocking);
  if (error == 0) return 0;
  // Set after the mode change, since that call may replace the thread's last error.
  WSASetLastError(error);
  return -1;
}

}  // namespace

int ConnectIpv4Within(NativeSocket s, const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)()) {
  uint32_t address = 0;
  if (!ParseIpv4(host, &address)) {
    WSASetLastError(WSAEINVAL);
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return ConnectAddressWithin(s, reinterpret_cast<const sockaddr*>(&to), sizeof to, timeoutMs, keepWaiting);
}

// Binds to the wildcard address, which the zeroed structure stands for, and returns the bound port
// in host order or -1.
int BindPort(NativeSocket s, int family, uint16_t port) {
  sockaddr_storage a{};
  int length = 0;
  if (family == AF_INET6) {
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_family = AF_INET6;
    reinterpret_cast<sockaddr_in6*>(&a)->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    reinterpret_cast<sockaddr_in*>(&a)->sin_family = AF_INET;
    reinterpret_cast<sockaddr_in*>(&a)->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  }
  if (::bind(Sock(s), reinterpret_cast<sockaddr*>(&a), length) != 0) return -1;
  // The port is read back because with port 0 the system picks one. The length is reset to the
  // full storage, as getsockname takes it as the room available.
  length = sizeof a;
  if (::getsockname(Sock(s), reinterpret_cast<sockaddr*>(&a), &length) != 0) return -1;
  return family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

NativeSocket OpenStream(int family) { return Wrap(::socket(family, SOCK_STREAM, 0)); }

// Tries only the first address of the list; later entries are not used as a fallback.
int ConnectFirstWithin(NativeSocket s, const AddressList* list, uint32_t timeoutMs, bool (*keepWaiting)()) {
  if (!list || !list->info) {
    WSASetLastError(WSAEDESTADDRREQ);
    return -1;
  }
  return ConnectAddressWithin(s, list->info->ai_addr, static_cast<int>(list->info->ai_addrlen), timeoutMs, keepWaiting);
}

long Send(NativeSocket s, const void* data, size_t length) {
  int n = ::send(Sock(s), static_cast<const char*>(data), Clamp(length), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long SendTo(NativeSocket s, const void* data, size_t length, const AddressList* to) {
  if (!to || !to->info) {
    WSASetLastError(WSAEDESTADDRREQ);
    return -1;
  }
  int n = ::sendto(Sock(s), static_cast<const char*>(data), Clamp(length), 0, to->info->ai_addr,
                   static_cast<int>(to->info->ai_addrlen));
  return n == SOCKET_ERROR ? -1 : n;
}

// Returns 1 when a receive would not block, 0 on timeout and -1 on error. A timeout of 1500000 is
// split into 1 s and 500000 us.
int WaitReadable(NativeSocket s, long timeoutUs) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(Sock(s), &set);
  timeval tv{};
  tv.tv_sec = timeoutUs / 1000000;
  tv.tv_usec = timeoutUs % 1000000;
  int rc = ::select(0, &set, nullptr, nullptr, &tv);
  return rc == SOCKET_ERROR ? -1 : rc;
}

// On a stream, 0 means that the peer has closed its side. A receive timeout comes back as -1 with
// a code that IsTimeout accepts.
long Recv(NativeSocket s, void* buffer, size_t length) {
  int n = ::recv(Sock(s), static_cast<char*>(buffer), Clamp(length), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void Close(NativeSocket s) {
  if (s.open) ::closesocket(Sock(s));
}

}  // namespace sockglue
}  // namespace talkline
