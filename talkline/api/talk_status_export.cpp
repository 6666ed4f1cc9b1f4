// AudioRecord_GetTalkStatus: a snapshot of the talk's live counters for a
// host's status display. The counters are atomics the worker threads update;
// reading them never waits for a thread.
#include <cstddef>
#include <cstring>

#include "talkline.h"
#include "talkline/api/catch_all.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_status.h"

namespace talkline {
namespace {

static_assert(offsetof(talkline_talk_status, httpStatus) == TALKLINE_TALK_STATUS_V1_SIZE,
              "version 1 of the status ends where version 2 begins");
static_assert(offsetof(talkline_talk_status, rtspPayloadType) == TALKLINE_TALK_STATUS_V2_SIZE,
              "version 2 of the status ends where version 3 begins");

int32_t FillTalkStatus(talkline_talk_status* status) {
  // A caller's struct gets the fields of the newest version it holds whole:
  // version 1 or this one; a later, larger struct learns from size how many
  // bytes were filled, and its own fields beyond them are left alone.
  if (!status || status->size < TALKLINE_TALK_STATUS_V1_SIZE) return -1;
  const uint32_t filled = status->size >= sizeof(talkline_talk_status) ? sizeof(talkline_talk_status)
                          : status->size >= TALKLINE_TALK_STATUS_V2_SIZE ? TALKLINE_TALK_STATUS_V2_SIZE
                                                                          : TALKLINE_TALK_STATUS_V1_SIZE;
  constexpr auto relaxed = std::memory_order_relaxed;
  talkline_talk_status s;
  std::memset(&s, 0, sizeof s);
  s.size = filled;
  s.captureState = g_talkCounters.captureStage.load(relaxed);
  s.senderState = g_talkCounters.senderStage.load(relaxed);
  s.senderEnd = g_talkCounters.senderEnd.load(relaxed);
  s.authenticated = g_talkCounters.authenticated.load(relaxed);
  s.peakLevel = g_talkCounters.lastPeak.load(relaxed);
  int32_t queued = g_packetQueue.Count();  // the queue's lock, held for one read
  s.packetsQueued = queued > 0 ? static_cast<uint32_t>(queued) : 0;
  s.bytesCaptured = g_talkCounters.bytesCaptured.load(relaxed);
  s.packetsCaptured = g_talkCounters.packetsCaptured.load(relaxed);
  s.bytesSent = g_talkCounters.bytesSent.load(relaxed);
  s.datagramsSent = g_talkCounters.datagramsSent.load(relaxed);
  s.httpStatus = g_talkCounters.httpStatus.load(relaxed);
  s.closedByCamera = g_talkCounters.closedByCamera.load(relaxed);
  s.captureOverruns = g_talkCounters.captureOverruns.load(relaxed);
  talkline::CopyHttpReason(s.httpReason, sizeof s.httpReason);
  s.rtspPayloadType = g_talkCounters.rtspPayloadType.load(relaxed);
  s.rtspSessionTimeout = g_talkCounters.rtspSessionTimeout.load(relaxed);
  talkline::CopyRtspCodec(s.rtspCodec, sizeof s.rtspCodec);
  std::memcpy(status, &s, filled);
  return 1;
}

}  // namespace
}  // namespace talkline

extern "C" TALKLINE_API int32_t TALKLINE_CALL AudioRecord_GetTalkStatus(talkline_talk_status* status) {
  return talkline::CatchAll(-1, [&] { return talkline::FillTalkStatus(status); });
}
