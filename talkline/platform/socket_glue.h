// The platform's Berkeley-style sockets, reduced to the primitives the talk
// transports need. One implementation per platform (posix_sockets.cpp, and a
// Winsock one for Windows). Nothing above this header names a system type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talkline {
namespace sockglue {

// A platform socket. `open` tells a real handle apart from "none", so no
// handle value (0 included) is ever mistaken for a result code.
struct NativeSocket {
  uintptr_t value = 0;
  bool open = false;
};

// Opaque list of resolved addresses (getaddrinfo's result).
struct AddressList;

void Startup();  // socket library start-up; nothing to do on POSIX
void Cleanup();

// The calling thread's code of the last failed socket call.
int LastError();
// True when code means a receive or send time-out expired.
bool IsTimeout(int code);
// The runtime library's message text for code.
std::string ErrorText(int code);

// IPv4 stream socket, protocol 0. A write to a closed connection never
// raises a signal in the process.
NativeSocket OpenTcp4();
// Datagram UDP socket of a resolved address's family.
NativeSocket OpenDatagram(int family);

// SO_SNDTIMEO / SO_RCVTIMEO in milliseconds; 0 on success, -1 on failure.
int SetSendTimeoutMs(NativeSocket s, uint32_t ms);
int SetRecvTimeoutMs(NativeSocket s, uint32_t ms);

// Dotted IPv4 text (as inet_addr reads it, no name lookup) to an address
// in network byte order; false when the text is no such address.
bool ParseIpv4(const char* text, uint32_t* networkOrder);

// Blocking connect to the IPv4 address of host (converted by ParseIpv4, no
// name lookup) and port; 0 or -1. A host that is no address fails with the
// platform's "invalid argument" code.
int ConnectIpv4(NativeSocket s, const char* host, uint16_t port);

// The same connect, bounded: it waits at most timeoutMs for the peer, and
// gives up within about 20 ms once keepWaiting (when given) returns false.
// No send or receive time-out of the socket bears on it. 0 or -1; after a
// time-out LastError is the platform's "timed out" code, after a give-up its
// "cancelled" (POSIX) or "interrupted" (Winsock) code. The socket is blocking
// again afterwards.
int ConnectIpv4Within(NativeSocket s, const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)());

// Stream (TCP) socket of a resolved address's family.
NativeSocket OpenStream(int family);

// The bounded connect of ConnectIpv4Within, to the first address of a
// resolved list (IPv4 or IPv6, a scope kept).
int ConnectFirstWithin(NativeSocket s, const AddressList* list, uint32_t timeoutMs, bool (*keepWaiting)());

// Binds a socket of family to the wildcard address and port (0: one the
// system picks); the port bound, or -1.
int BindPort(NativeSocket s, int family, uint16_t port);

// One send of the whole buffer, flags 0 apart from signal suppression; the
// count written or -1.
long Send(NativeSocket s, const void* data, size_t length);
// One datagram to the first address of the list; the count sent or -1.
long SendTo(NativeSocket s, const void* data, size_t length, const AddressList* to);

// Read readiness of one socket within timeoutUs: >0 readable, 0 not, -1 error.
int WaitReadable(NativeSocket s, long timeoutUs);

// recv with flags 0: the count read, 0 when the peer closed, -1 on error.
long Recv(NativeSocket s, void* buffer, size_t length);

void Close(NativeSocket s);

// getaddrinfo(host, port as decimal text, no hints): 0 on success with
// *list set (free it with FreeAddresses), else the resolver's code. An IPv6
// address with a scope the resolver does not read by name ("::1%lo") is read
// as the address with that interface's index.
int Resolve(const char* host, uint16_t port, AddressList** list);

// How a bounded look-up ended.
enum class LookupEnd {
  Found,     // *list is set
  Failed,    // the resolver's code says why
  Stopped,   // keepWaiting returned false first
  TimedOut,  // the bound ran out first
};

// The look-up of Resolve, bounded by timeoutMs and given up within about
// 20 ms once keepWaiting (when given) returns false. A numeric address is
// read at once, without a query and without a thread. A name goes to the
// system's asynchronous resolver on glibc; elsewhere (Windows included) the
// name is looked up with the blocking getaddrinfo, whose time-out is the
// system resolver's own. *resolverCode is the resolver's code after Failed,
// its "try again" code (EAI_AGAIN) after TimedOut, else 0.
LookupEnd ResolveWithin(const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)(), AddressList** list,
                        int* resolverCode);
void FreeAddresses(AddressList* list);
// Family of the first entry of a resolved list.
int FirstFamily(const AddressList* list);
// Text of the first entry's address and port ("1.2.3.4:5", "[::1]:5").
std::string FirstAddressText(const AddressList* list);

}  // namespace sockglue
}  // namespace talkline
