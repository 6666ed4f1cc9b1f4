// The RTSP connection to the camera: one TCP socket (IPv4 or IPv6, a host
// name resolved), sends that are whole or fail within a bound, and the
// camera's bytes read into answers, its own requests and interleaved
// frames. Every wait watches the stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talkline/transport/rtsp_incoming.h"
#include "talkline/transport/rtsp_url.h"
#include "talkline/transport/socket_services.h"

namespace talkline {

// False once the talk has been stopped.
using KeepGoing = bool (*)();

enum class RtspIo {
  Ok,
  Stopped,   // the stop call came first
  TimedOut,  // the bound ran out
  Closed,    // the camera closed the connection
  Failed,    // a socket error (LastSocketError tells which)
  Bad,       // the camera sent bytes that are no RTSP
};

class RtspConnection {
 public:
  RtspConnection() = default;
  RtspConnection(const RtspConnection&) = delete;
  RtspConnection& operator=(const RtspConnection&) = delete;
  ~RtspConnection() { Close(); }

  // Resolves the URL's host (within kLookupTimeoutMs) and connects within
  // timeoutMs. *resolverError is the resolver's code when the name could
  // not be resolved (then Failed; after the look-up's bound, TimedOut with
  // *lookupTimedOut set).
  RtspIo Connect(const RtspUrl& url, uint32_t timeoutMs, KeepGoing keepGoing, int* resolverError,
                 bool* lookupTimedOut);

  // Sends every byte within timeoutMs. A stop (or the bound) that comes
  // when part of the bytes is out closes the connection: nothing more can
  // follow a cut frame on it.
  RtspIo SendAll(const void* data, size_t size, uint32_t timeoutMs, KeepGoing keepGoing);

  // Send waits of at most about 10 ms from here on (for the last request
  // at the stop); false when the connection is closed.
  bool ShortenSendWaits();

  // Reads what the camera has sent, waiting at most waitUs for it, and
  // takes the items: interleaved frames and the camera's requests are
  // dropped; answers are kept, the last one for AwaitAnswer.
  RtspIo Drain(long waitUs);

  // Waits up to timeoutMs for the answer carrying cseq (others dropped).
  RtspIo AwaitAnswer(long cseq, uint32_t timeoutMs, KeepGoing keepGoing, RtspMessage* answer);

  // The answers that came while no one waited (keep-alives): those with an
  // error status, with their CSeq, are reported once.
  bool TakeLateAnswer(RtspMessage* answer);

  void Close();
  bool open() const { return socket_.open; }
  SocketHandle socket() const { return socket_; }
  int family() const { return family_; }  // of the camera's address
  uint64_t framesDropped() const { return framesDropped_; }
  uint64_t requestsDropped() const { return requestsDropped_; }

 private:
  RtspIo ReadOnce(long waitUs);

  SocketHandle socket_;
  int family_ = 0;
  RtspIncoming incoming_;
  bool haveLate_ = false;
  RtspMessage late_;
  long awaited_ = -1;  // the CSeq AwaitAnswer waits for: its answer is never overwritten
  uint64_t framesDropped_ = 0;
  uint64_t requestsDropped_ = 0;
};

}  // namespace talkline
