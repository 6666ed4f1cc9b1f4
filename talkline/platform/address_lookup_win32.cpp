// The bounded look-up on Windows. A numeric address is read at once; a name
// is looked up with the blocking getaddrinfo, bounded only by the system
// resolver's own time-out: Winsock offers no asynchronous look-up that all
// supported versions have and that can be cancelled cleanly. The stop is
// looked at before the query goes out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "talkline/platform/address_list.h"
#include "talkline/platform/socket_glue.h"

namespace talkline {
namespace sockglue {

LookupEnd ResolveWithin(const char* host, uint16_t port, uint32_t, bool (*keepWaiting)(), AddressList** list,
                        int* resolverCode) {
  *list = nullptr;
  *resolverCode = 0;
  if (!host) {
    *resolverCode = EAI_NONAME;
    return LookupEnd::Failed;
  }
  const PortText portText = PortAsText(port);
  addrinfo* info = nullptr;
  if (ResolveNumeric(host, portText.text, &info) == 0) {
    *list = ListOf(info);
    return LookupEnd::Found;
  }
  if (keepWaiting && !keepWaiting()) return LookupEnd::Stopped;
  const int rc = Resolve(host, port, list);
  if (rc != 0) {
    *resolverCode = rc;
    return LookupEnd::Failed;
  }
  return LookupEnd::Found;
}

}  // namespace sockglue
}  // namespace talkline
