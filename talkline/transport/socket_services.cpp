/*
 * Passes the transports' socket calls on to sockglue and answers -1 itself when a call that needs
 * a socket gets a handle that is not open. A caller can therefore carry a failed open through the
 * next steps and test the result there. ResolvedAddress owns the address list of its last look-up.
 * The usual order is to resolve, open a socket of Family(), then connect or send, since all of
 * these use the same first entry.
 */
#include "talkline/transport/socket_services.h"

namespace talkline {

void SocketStartup() { sockglue::Startup(); }
void SocketCleanup() { sockglue::Cleanup(); }

int LastSocketError() { return sockglue::LastError(); }
bool IsSocketTimeout(int code) { return sockglue::IsTimeout(code); }
std::string SocketErrorText(int code) { return sockglue::ErrorText(code); }

SocketHandle OpenTcpSocket() { return sockglue::OpenTcp4(); }
SocketHandle OpenUdpSocket(int family) { return sockglue::OpenDatagram(family); }
SocketHandle OpenStreamSocket(int family) { return sockglue::OpenStream(family); }

// The -1 for a handle that is not open comes before any socket call, here and in the functions
// below, so LastSocketError says nothing about it.
int BindLocalPort(SocketHandle s, int family, uint16_t port) {
  return s.open ? sockglue::BindPort(s, family, port) : -1;
}

int PollReadableWithin(SocketHandle s, long timeoutUs) { return s.open ? sockglue::WaitReadable(s, timeoutUs) : -1; }

long RecvSome(SocketHandle s, void* buffer, size_t length) { return s.open ? sockglue::Recv(s, buffer, length) : -1; }

int SetSendTimeout(SocketHandle s, uint32_t ms) { return s.open ? sockglue::SetSendTimeoutMs(s, ms) : -1; }
int SetRecvTimeout(SocketHandle s, uint32_t ms) { return s.open ? sockglue::SetRecvTimeoutMs(s, ms) : -1; }

int ConnectTcp(SocketHandle s, const char* host, uint16_t port) {
  return s.open ? sockglue::ConnectIpv4(s, host, port) : -1;
}

int ConnectTcpWithin(SocketHandle s, const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)()) {
  return s.open ? sockglue::ConnectIpv4Within(s, host, port, timeoutMs, keepWaiting) : -1;
}

// The count may be below length; sending the rest is up to the caller.
long SendBytes(SocketHandle s, const void* data, size_t length) {
  return s.open ? sockglue::Send(s, data, length) : -1;
}

int PollReadable(SocketHandle s) { return s.open ? sockglue::WaitReadable(s, kReadPollUs) : -1; }

int RecvOneOrClosed(SocketHandle s, uint8_t* byte) {
  if (!s.open) return -1;
  long n = sockglue::Recv(s, byte, 1);
  // Zero (closed) and negative (error) results pass through unchanged.
  return n > 0 ? 1 : static_cast<int>(n);
}

// The handle is taken by reference and reset, so a second call on it does nothing. Copies of the
// handle held elsewhere are not reset.
void CloseSocket(SocketHandle& s) {
  if (s.open) sockglue::Close(s);
  s = SocketHandle{};
}

ResolvedAddress::~ResolvedAddress() { sockglue::FreeAddresses(list_); }

int ResolvedAddress::Resolve(const char* host, uint16_t port) {
  int code = 0;
  // With no keepWaiting callback, only the time-out can cut this look-up short.
  const LookupEnd end = ResolveWithin(host, port, kLookupTimeoutMs, nullptr, &code);
  return end == LookupEnd::Found ? 0 : code;
}

LookupEnd ResolvedAddress::ResolveWithin(const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)(),
                                         int* resolverCode) {
  // The old list is freed first, so one object can resolve again. Setting the pointer to null
  // keeps the destructor from freeing that list twice if the new look-up stores nothing.
  sockglue::FreeAddresses(list_);
  list_ = nullptr;
  return sockglue::ResolveWithin(host, port, timeoutMs, keepWaiting, &list_, resolverCode);
}

int ResolvedAddress::Family() const { return sockglue::FirstFamily(list_); }

std::string ResolvedAddress::Text() const { return sockglue::FirstAddressText(list_); }

int ResolvedAddress::ConnectWithin(SocketHandle s, uint32_t timeoutMs, bool (*keepWaiting)()) const {
  return s.open ? sockglue::ConnectFirstWithin(s, list_, timeoutMs, keepWaiting) : -1;
}

long ResolvedAddress::SendTo(SocketHandle s, const void* data, size_t length) const {
  return s.open ? sockglue::SendTo(s, data, length, list_) : -1;
}

}  // namespace talkline
