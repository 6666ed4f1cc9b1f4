// The bounded look-up on POSIX. A numeric address is read at once. A name
// goes, on glibc, to its asynchronous resolver (getaddrinfo_a), which works
// in helper threads of its own; the caller waits in short slices, watching
// the stop and the bound, and cancels the request when it gives up. A
// request a helper thread is already working on cannot be cancelled: its
// memory stays glibc's until the helper has finished with it, so it is
// kept on a process-wide list (reachable, never freed under glibc) and
// freed by a later look-up once gai_error says it is done. Without glibc the
// name is looked up with the blocking getaddrinfo. (The ThreadSanitizer
// build has a look-up of its own, below.)
#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "talkline/platform/address_list.h"
#include "talkline/platform/socket_glue.h"

namespace talkline {
namespace sockglue {
namespace {

#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__)

constexpr long kSliceMs = 20;

// One request handed to glibc: every field it points at lives here.
struct PendingLookup {
  std::string host;
  PortText port{};
  addrinfo hints{};
  gaicb request{};
};

void Release(PendingLookup* p) {
  if (p->request.ar_result) ::freeaddrinfo(p->request.ar_result);
  delete p;
}

// The requests given up while glibc still worked on them. Never destroyed:
// a helper thread may outlive every static destructor.
std::mutex& AbandonedLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::vector<PendingLookup*>& Abandoned() {
  static std::vector<PendingLookup*>* list = new std::vector<PendingLookup*>;
  return *list;
}

void Abandon(PendingLookup* p) {
  std::lock_guard<std::mutex> hold(AbandonedLock());
  Abandoned().push_back(p);
}

// Frees the abandoned requests glibc has finished with.
void SweepAbandoned() {
  std::lock_guard<std::mutex> hold(AbandonedLock());
  std::vector<PendingLookup*>& list = Abandoned();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](PendingLookup* p) {
                              if (::gai_error(&p->request) == EAI_INPROGRESS) return false;
                              Release(p);
                              return true;
                            }),
             list.end());
}

LookupEnd LookUpName(const char* host, const PortText& port, uint32_t timeoutMs, bool (*keepWaiting)(),
                     AddressList** list, int* resolverCode) {
  using Clock = std::chrono::steady_clock;
  SweepAbandoned();
  std::unique_ptr<PendingLookup> p(new PendingLookup);
  p->host = host;
  p->port = port;
  p->hints.ai_flags = AI_V4MAPPED | AI_ADDRCONFIG;  // getaddrinfo's choice without hints
  p->request.ar_name = p->host.c_str();
  p->request.ar_service = p->port.text;
  p->request.ar_request = &p->hints;
  gaicb* requests[1] = {&p->request};
  const int queued = ::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
  if (queued != 0) {
    if (::gai_error(&p->request) == EAI_INPROGRESS) Abandon(p.release());
    *resolverCode = queued;
    return LookupEnd::Failed;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  LookupEnd end;
  for (;;) {
    const int state = ::gai_error(&p->request);
    if (state != EAI_INPROGRESS) {
      if (state == 0 && p->request.ar_result) {
        *list = ListOf(p->request.ar_result);
        p->request.ar_result = nullptr;
        return LookupEnd::Found;
      }
      *resolverCode = state == 0 ? EAI_NONAME : state;
      Release(p.release());
      return LookupEnd::Failed;
    }
    if (keepWaiting && !keepWaiting()) {
      end = LookupEnd::Stopped;
      break;
    }
    const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      end = LookupEnd::TimedOut;
      *resolverCode = EAI_AGAIN;
      break;
    }
    const long slice = static_cast<long>(std::min<long long>(left, kSliceMs));
    timespec wait{0, slice * 1000000L};
    const gaicb* waitFor[1] = {&p->request};
    ::gai_suspend(waitFor, 1, &wait);  // any outcome: the request's state is read again
  }
  ::gai_cancel(&p->request);
  if (::gai_error(&p->request) == EAI_INPROGRESS) {
    Abandon(p.release());
  } else {
    Release(p.release());
  }
  return end;
}

#elif defined(__SANITIZE_THREAD__)

// ThreadSanitizer cannot follow glibc's resolver threads (glibc starts them
// unseen, and their first allocation crashes the sanitizer), so the
// ThreadSanitizer build looks a name up in a detached thread of its own,
// with the same slices, stop and bound; a look-up given up finishes there
// and frees its own result.
struct SharedLookup {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
  int rc = 0;
  addrinfo* info = nullptr;
  std::string host;
  PortText port{};
};

LookupEnd LookUpName(const char* host, const PortText& port, uint32_t timeoutMs, bool (*keepWaiting)(),
                     AddressList** list, int* resolverCode) {
  using Clock = std::chrono::steady_clock;
  auto shared = std::make_shared<SharedLookup>();
  shared->host = host;
  shared->port = port;
  std::thread([shared] {
    addrinfo* info = nullptr;
    const int rc = ::getaddrinfo(shared->host.c_str(), shared->port.text, nullptr, &info);
    std::lock_guard<std::mutex> hold(shared->lock);
    if (shared->abandoned) {
      if (info) ::freeaddrinfo(info);
    } else {
      shared->rc = rc;
      shared->info = info;
    }
    shared->done = true;
    shared->finished.notify_all();
  }).detach();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> hold(shared->lock);
  for (;;) {
    if (shared->done) {
      if (shared->rc == 0 && shared->info) {
        *list = ListOf(shared->info);
        return LookupEnd::Found;
      }
      if (shared->info) ::freeaddrinfo(shared->info);
      *resolverCode = shared->rc != 0 ? shared->rc : EAI_NONAME;
      return LookupEnd::Failed;
    }
    LookupEnd end = LookupEnd::Found;
    if (keepWaiting && !keepWaiting()) {
      end = LookupEnd::Stopped;
    } else if (Clock::now() >= deadline) {
      end = LookupEnd::TimedOut;
      *resolverCode = EAI_AGAIN;
    }
    if (end != LookupEnd::Found) {
      shared->abandoned = true;
      return end;
    }
    shared->finished.wait_for(hold, std::chrono::milliseconds(20));
  }
}

#else

LookupEnd LookUpName(const char* host, const PortText& port, uint32_t, bool (*)(), AddressList** list,
                     int* resolverCode) {
  addrinfo* info = nullptr;
  const int rc = ::getaddrinfo(host, port.text, nullptr, &info);
  if (rc != 0 || !info) {
    if (info) ::freeaddrinfo(info);
    *resolverCode = rc != 0 ? rc : EAI_NONAME;
    return LookupEnd::Failed;
  }
  *list = ListOf(info);
  return LookupEnd::Found;
}

#endif

}  // namespace

LookupEnd ResolveWithin(const char* host, uint16_t port, uint32_t timeoutMs, bool (*keepWaiting)(), AddressList** list,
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
  return LookUpName(host, portText, timeoutMs, keepWaiting, list, resolverCode);
}

}  // namespace sockglue
}  // namespace talkline
