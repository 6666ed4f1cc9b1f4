// Live counters of the running talk, for AudioRecord_GetTalkStatus and the
// host tools' status line. Written by the worker threads with relaxed atomic
// stores, read lock-free by any host thread; a start call resets them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace talkline {

enum class CaptureStage : int32_t { NotStarted = 0, Capturing = 1, Recovering = 2, Ended = 3 };
enum class SenderStage : int32_t { NotStarted = 0, Connecting = 1, Streaming = 2, Ended = 3 };

// Why a sender ended (kept once set until the next start call).
enum class SenderEnd : int32_t {
  None = 0,            // still running, or not started
  Stopped = 1,         // the stop call ended a streaming sender
  ConnectFailed = 2,   // no connection (name, socket or connect failed)
  Refused = 3,         // the camera rejected the talk (not 200, or Digest refused)
  PeerClosed = 4,      // a send failed: the camera closed or the network broke
  SetupFailed = 5,     // anything else before streaming (out of memory, bad codec)
  LoginRefused = 6,    // the Digest request was challenged again
  NoCredentials = 7,   // challenged, and no user name was given
  ErrorStatus = 8,     // the camera answered with an error status; the audio went to it all the same
  NoBackchannel = 9,   // RTSP: no audio backchannel offered
  NoCodec = 10,        // RTSP: no codec we can send on it
  SessionLost = 11,    // RTSP: the camera ended the session
  ChallengeTooLong = 12,  // the Digest challenge does not fit the answer's bound
};

struct TalkCounters {
  std::atomic<int32_t> captureStage{0};
  std::atomic<int32_t> senderStage{0};
  std::atomic<int32_t> senderEnd{0};
  std::atomic<uint64_t> bytesCaptured{0};   // stereo PCM bytes pushed into the queue
  std::atomic<uint64_t> packetsCaptured{0};
  std::atomic<uint64_t> bytesSent{0};       // payload bytes written or sent
  std::atomic<uint64_t> datagramsSent{0};   // UDP datagrams (HTTP: writes)
  std::atomic<int32_t> lastPeak{0};         // peak |sample| of the last captured packet, 0..32768
  std::atomic<int32_t> authenticated{0};    // 1 once a Digest request was accepted
  std::atomic<int32_t> httpStatus{0};       // status code of the camera's last answer, 0 when none
  std::atomic<int32_t> closedByCamera{0};   // 1 when the camera closed the talk's connection
  std::atomic<uint32_t> captureOverruns{0}; // audio the capture device gave beyond real time, or lost to a full ring
  std::atomic<int32_t> rtspPayloadType{-1};  // RTSP: the payload type of the codec chosen
  std::atomic<int32_t> rtspSessionTimeout{0}; // RTSP: the session's time-out in seconds
};

extern TalkCounters g_talkCounters;

inline void SetCaptureStage(CaptureStage s) {
  g_talkCounters.captureStage.store(static_cast<int32_t>(s), std::memory_order_relaxed);
}
inline void SetSenderStage(SenderStage s) {
  g_talkCounters.senderStage.store(static_cast<int32_t>(s), std::memory_order_relaxed);
}
inline void SetSenderEnd(SenderEnd e) {
  g_talkCounters.senderEnd.store(static_cast<int32_t>(e), std::memory_order_relaxed);
}
inline void CountAdd(std::atomic<uint64_t>& counter, uint64_t n) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

// Clears every counter (the start call does this before the threads start).
void ResetTalkCounters();

// The camera's last answer: its status code and reason phrase (the phrase
// at most 63 bytes; a lock keeps it whole for readers).
void SetHttpAnswer(int32_t status, const char* reason);
// Copies the reason phrase, NUL-terminated, into out (size bytes, 1 or more).
void CopyHttpReason(char* out, size_t size);

// RTSP: the payload type, session time-out and name ("PCMU/8000", at most
// 31 bytes) of the codec the camera's backchannel was set up with.
void SetRtspSession(int32_t payloadType, int32_t timeoutS, const char* codec);
void CopyRtspCodec(char* out, size_t size);

}  // namespace talkline
