/*
 * Runs the RTSP exchange over one TCP socket. Connect must succeed first; it installs the socket
 * and a fresh parser. SendAll writes, Drain reads once and sorts the parsed items, and AwaitAnswer
 * repeats Drain until its answer is there. Drain hands answers over through a single slot, late_
 * with haveLate_, and awaited_ protects the awaited answer in it. A null keepGoing means there is
 * no stop to ask about.
 */
#include "talkline/transport/rtsp_connection.h"

#include <chrono>

namespace talkline {
namespace {

using Clock = std::chrono::steady_clock;

// A send that cannot go at once waits in slices this long, so a stop is
// seen between them.
constexpr uint32_t kSendSliceMs = 20;
constexpr uint32_t kShortSendSliceMs = 10;
constexpr long kWaitSliceUs = 20000;
constexpr size_t kReadChunk = 4096;

// Zero or negative once the deadline is reached, as the callers' <= 0 tests expect.
long MsLeft(Clock::time_point deadline) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

}  // namespace

// The new socket stays in the local s until every step has succeeded, so each failing path after
// the open closes s itself and leaves socket_ alone.
RtspIo RtspConnection::Connect(const RtspUrl& url, uint32_t timeoutMs, KeepGoing keepGoing, int* resolverError,
                               bool* lookupTimedOut) {
  Close();
  *resolverError = 0;
  *lookupTimedOut = false;
  ResolvedAddress address;
  switch (address.ResolveWithin(url.host.c_str(), url.port, kLookupTimeoutMs, keepGoing, resolverError)) {
    case LookupEnd::Found: break;
    case LookupEnd::Stopped: return RtspIo::Stopped;
    case LookupEnd::TimedOut: *lookupTimedOut = true; return RtspIo::TimedOut;
    case LookupEnd::Failed: return RtspIo::Failed;
  }
  if (keepGoing && !keepGoing()) return RtspIo::Stopped;
  SocketHandle s = OpenStreamSocket(address.Family());
  if (!s.open) return RtspIo::Failed;
  if (address.ConnectWithin(s, timeoutMs, keepGoing) != 0) {
    // Read before CloseSocket, whose own calls could replace the last error.
    int code = LastSocketError();
    CloseSocket(s);
    // A stop can make the connect fail too, so it is asked about before the error code is
    // interpreted.
    if (keepGoing && !keepGoing()) return RtspIo::Stopped;
    return IsSocketTimeout(code) ? RtspIo::TimedOut : RtspIo::Failed;
  }
  // Bounds one blocked send, so that SendAll gets back to its stop and deadline checks.
  if (SetSendTimeout(s, kSendSliceMs) != 0) {
    CloseSocket(s);
    return RtspIo::Failed;
  }
  socket_ = s;
  family_ = address.Family();
  // Drops leftover bytes, and the parser's lasting Bad state, of an earlier connection.
  incoming_ = RtspIncoming();
  haveLate_ = false;
  return RtspIo::Ok;
}

// The bound covers the whole buffer, not each send. Stop and deadline are looked at only when a
// send makes no progress, so bytes the socket accepts at once go out even after a stop.
RtspIo RtspConnection::SendAll(const void* data, size_t size, uint32_t timeoutMs, KeepGoing keepGoing) {
  if (!socket_.open) return RtspIo::Failed;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (size > 0) {
    long n = SendBytes(socket_, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !IsSocketTimeout(LastSocketError())) return RtspIo::Closed;
    // The camera's receive window is full: wait, but not past the bound or
    // the stop. Bytes that are out already cannot be taken back: a cut
    // frame ends the connection.
    RtspIo end = RtspIo::Ok;
    if (keepGoing && !keepGoing()) end = RtspIo::Stopped;
    else if (MsLeft(deadline) <= 0) end = RtspIo::TimedOut;
    if (end != RtspIo::Ok) {
      // p has moved only if some bytes are out. If none are, the connection stays open and can
      // still carry another request.
      if (p != data) Close();
      return end;
    }
  }
  return RtspIo::Ok;
}

bool RtspConnection::ShortenSendWaits() { return socket_.open && SetSendTimeout(socket_, kShortSendSliceMs) == 0; }

// Ok also covers the case that nothing arrived; what was read shows only in incoming_.
RtspIo RtspConnection::ReadOnce(long waitUs) {
  int ready = PollReadableWithin(socket_, waitUs);
  if (ready < 0) return RtspIo::Failed;
  if (ready == 0) return RtspIo::Ok;
  uint8_t* room = incoming_.Room(kReadChunk);
  long n = RecvSome(socket_, room, kReadChunk);
  if (n == 0) return RtspIo::Closed;
  if (n < 0) return IsSocketTimeout(LastSocketError()) ? RtspIo::Ok : RtspIo::Closed;
  incoming_.Commit(static_cast<size_t>(n));
  return RtspIo::Ok;
}

// The read's result is held back until the buffered items are taken, so an answer that arrived
// just before a close is still stored. Bytes that are no RTSP end the call at once with Bad.
RtspIo RtspConnection::Drain(long waitUs) {
  if (!socket_.open) return RtspIo::Failed;
  RtspIo io = ReadOnce(waitUs);
  for (;;) {
    RtspIncoming::Item item = incoming_.Next();
    if (item == RtspIncoming::Item::None) break;
    if (item == RtspIncoming::Item::Bad) return RtspIo::Bad;
    if (item == RtspIncoming::Item::Interleaved) {
      ++framesDropped_;
    } else if (!incoming_.message().isAnswer) {
      ++requestsDropped_;  // RTSP 1.0 asks a client to answer none of them
    } else if (!(haveLate_ && awaited_ >= 0 && late_.CSeq() == awaited_)) {
      // The newest answer wins, unless the slot holds the awaited one: while 7 is awaited and
      // stored, an 8 read in the same pass is dropped.
      late_ = incoming_.message();
      haveLate_ = true;
    }
  }
  return io;
}

RtspIo RtspConnection::AwaitAnswer(long cseq, uint32_t timeoutMs, KeepGoing keepGoing, RtspMessage* answer) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  awaited_ = cseq;
  // Resets awaited_ on every return path; a value left behind would make a later Drain protect an
  // old answer.
  struct Done {
    long* awaited;
    ~Done() { *awaited = -1; }
  } done{&awaited_};
  for (;;) {
    // An answer without CSeq (a camera that leaves it out) answers the one
    // request outstanding.
    if (haveLate_ && (late_.CSeq() == cseq || late_.CSeq() < 0)) {
      haveLate_ = false;
      *answer = std::move(late_);
      return RtspIo::Ok;
    }
    haveLate_ = false;  // an answer to another request: nothing waits for it
    if (keepGoing && !keepGoing()) return RtspIo::Stopped;
    long left = MsLeft(deadline);
    if (left <= 0) return RtspIo::TimedOut;
    // The last slice shrinks to the time left: with 5 ms to go it waits 5000 us instead of 20000.
    RtspIo io = Drain(left * 1000 < kWaitSliceUs ? left * 1000 : kWaitSliceUs);
    // If the answer came in together with the error, the loop goes round once more and delivers
    // it.
    if (io != RtspIo::Ok && !(haveLate_ && (late_.CSeq() == cseq || late_.CSeq() < 0))) return io;
  }
}

bool RtspConnection::TakeLateAnswer(RtspMessage* answer) {
  if (!haveLate_) return false;
  haveLate_ = false;
  *answer = std::move(late_);
  return true;
}

// The drop counters are not reset, so they run on over a reconnect.
void RtspConnection::Close() {
  CloseSocket(socket_);
  incoming_ = RtspIncoming();
  haveLate_ = false;
}

}  // namespace talkline
