// AudioRecord_GetTalkStatus: a snapshot of the talk's live counters for a
// host's status display. The counters are atomics the worker threads update;
// reading them never waits for a thread.
#include <cstddef>
#include <cstring>

#include "talkline.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_status.h"

using talkline::g_talkCounters;

extern "C" TALKLINE_API int32_t TALKLINE_CALL AudioRecord_GetTalkStatus(talkline_talk_status* status) {
  // The first version of the struct is the whole of it so far; a newer
  // caller's larger struct gets this version's fields and learns how many
  // bytes were filled from size.
  constexpr uint32_t kFirstVersionSize = sizeof(talkline_talk_status);
  if (!status || status->size < kFirstVersionSize) return -1;
  constexpr auto relaxed = std::memory_order_relaxed;
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  s.captureState = g_talkCounters.captureStage.load(relaxed);
  s.senderState = g_talkCounters.senderStage.load(relaxed);
  s.senderEnd = g_talkCounters.senderEnd.load(relaxed);
  s.authenticated = g_talkCounters.authenticated.load(relaxed);
  s.peakLevel = g_talkCounters.lastPeak.load(relaxed);
  int32_t queued = talkline::g_packetQueue.Count();  // the queue's lock, held for one read
  s.packetsQueued = queued > 0 ? static_cast<uint32_t>(queued) : 0;
  s.bytesCaptured = g_talkCounters.bytesCaptured.load(relaxed);
  s.packetsCaptured = g_talkCounters.packetsCaptured.load(relaxed);
  s.bytesSent = g_talkCounters.bytesSent.load(relaxed);
  s.datagramsSent = g_talkCounters.datagramsSent.load(relaxed);
  std::memcpy(status, &s, sizeof s);
  return 1;
}
