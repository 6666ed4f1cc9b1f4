// Name and address look-up for the socket glue, the same on POSIX and
// Windows: getaddrinfo, numeric addresses read without a query, and the
// text of the first address found. The bounded look-up of names is one per
// platform (address_lookup_posix.cpp, address_lookup_win32.cpp).
#include "talkline/platform/address_list.h"

#if !defined(_WIN32)
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "talkline/platform/socket_glue.h"

namespace talkline {
namespace sockglue {
namespace {

#if !defined(_WIN32)
// An IPv6 address with a scope that the resolver does not take by name
// ("::1%lo": glibc reads interface names only on link-local addresses): the
// address read as a number, the scope as an interface name or an index.
int ResolveScoped(const char* host, const char* percent, const char* portText, addrinfo** info) {
  const std::string address(host, static_cast<size_t>(percent - host));
  const char* scope = percent + 1;
  unsigned long index = 0;
  if (*scope >= '0' && *scope <= '9') {
    char* end = nullptr;
    errno = 0;
    index = std::strtoul(scope, &end, 10);
    if (*end != '\0' || errno != 0 || index > 0xFFFFFFFFul) return EAI_NONAME;
  } else {
    index = if_nametoindex(scope);
  }
  if (index == 0) return EAI_NONAME;
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_flags = AI_NUMERICHOST;
  int rc = ::getaddrinfo(address.c_str(), portText, &hints, info);
  if (rc != 0) return rc;
  for (addrinfo* a = *info; a; a = a->ai_next)
    if (a->ai_family == AF_INET6 && a->ai_addr)
      reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_scope_id = static_cast<uint32_t>(index);
  return 0;
}

#endif

}  // namespace

PortText PortAsText(uint16_t port) {
  PortText p;
  std::snprintf(p.text, sizeof p.text, "%u", static_cast<unsigned>(port));
  return p;
}

int ResolveNumeric(const char* host, const char* portText, addrinfo** info) {
  *info = nullptr;
  if (!host) return EAI_NONAME;
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  int rc = ::getaddrinfo(host, portText, &hints, info);
#if !defined(_WIN32)
  const char* percent = std::strchr(host, '%');
  if (rc != 0 && percent) rc = ResolveScoped(host, percent, portText, info);
#endif
  if (rc == 0 && !*info) rc = EAI_NONAME;
  return rc;
}

AddressList* ListOf(addrinfo* info) { return new AddressList{info}; }

int Resolve(const char* host, uint16_t port, AddressList** list) {
  *list = nullptr;
  if (!host) return EAI_NONAME;
  const PortText portText = PortAsText(port);
  addrinfo* info = nullptr;
  int rc = ::getaddrinfo(host, portText.text, nullptr, &info);
#if !defined(_WIN32)
  const char* percent = std::strchr(host, '%');
  if (rc != 0 && percent) rc = ResolveScoped(host, percent, portText.text, &info);
#endif
  if (rc != 0) return rc;
  if (!info) return EAI_NONAME;
  *list = ListOf(info);
  return 0;
}

void FreeAddresses(AddressList* list) {
  if (!list) return;
  if (list->info) ::freeaddrinfo(list->info);
  delete list;
}

int FirstFamily(const AddressList* list) { return list && list->info ? list->info->ai_family : AF_UNSPEC; }

std::string FirstAddressText(const AddressList* list) {
  if (!list || !list->info) return std::string();
  char host[NI_MAXHOST];
  char serv[NI_MAXSERV];
  if (getnameinfo(list->info->ai_addr, static_cast<socklen_t>(list->info->ai_addrlen), host, sizeof host, serv,
                  sizeof serv, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::string();
  if (list->info->ai_family == AF_INET6) return "[" + std::string(host) + "]:" + serv;
  return std::string(host) + ":" + serv;
}

}  // namespace sockglue
}  // namespace talkline
