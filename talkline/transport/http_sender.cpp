// The HTTP sender thread: connects the talk (Digest when the camera asks
// for it), then streams each queued packet's left channel as G.711 bytes,
// one write per packet, until the stop call or a failed write.
#include "talkline/transport/http_sender.h"

#include <vector>

#include "talkline/platform/notice.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/transport/left_channel.h"
#include "talkline/transport/sender_turn.h"

namespace talkline {
namespace {

SenderEnd EndOfFailedPost(const TalkRequestOutcome& r) {
  switch (r.failure) {
    case RequestFailure::Connect:
    case RequestFailure::Send:
      return SenderEnd::ConnectFailed;
    case RequestFailure::Answer:
      return SenderEnd::Refused;
    case RequestFailure::Stopped:
      return SenderEnd::Stopped;
    case RequestFailure::Credentials:
    case RequestFailure::None:
      break;
  }
  return SenderEnd::SetupFailed;
}

// Publishes the status line of an answer that came.
void NoteAnswer(const TalkRequestOutcome& r) {
  if (r.answer.code != 0) SetHttpAnswer(r.answer.code, r.answer.reason.c_str());
}

// An answer whose status says the camera did not take the request. The
// talk streams to it all the same; it ends as an error status.
bool IsErrorStatus(const AnswerStatus& a) { return a.code >= 300; }

// Connect sequence: the plain request, then on a challenge one Digest
// request, never a third. The open socket of the talk, or none.
SocketHandle ConnectTalk(const TalkParams& params, const Credentials& credentials, SenderEnd* failure,
                         bool* errorStatus) {
  DigestChallenge challenge;
  TalkRequestOutcome first = OpenTalkPost(params.host, params.port, &challenge);
  NoteAnswer(first);
  if (first.reply == TalkReply::Accepted) {
    *errorStatus = IsErrorStatus(first.answer);
    return first.socket;
  }
  if (first.reply != TalkReply::Challenged) {
    *failure = EndOfFailedPost(first);
    return SocketHandle{};
  }
  if (challenge.cut && credentials.userName[0] != '\0') {
    // A login from a cut nonce is refused for certain: say why instead.
    DebugLine("The camera's Digest challenge does not fit the %d bytes of answer read: its values are cut, so no "
              "login can succeed.\n",
              static_cast<int>(kAnswerHeaderBound));
    *failure = SenderEnd::ChallengeTooLong;
    return SocketHandle{};
  }
  TalkRequestOutcome second = OpenTalkPostDigest(params.host, params.port, credentials, challenge);
  NoteAnswer(second);
  if (second.reply == TalkReply::Accepted) {
    *errorStatus = IsErrorStatus(second.answer);
    if (!*errorStatus) g_talkCounters.authenticated.store(1, std::memory_order_relaxed);
    return second.socket;
  }
  if (second.reply == TalkReply::Challenged)
    *failure = credentials.userName[0] == '\0' ? SenderEnd::NoCredentials : SenderEnd::LoginRefused;
  else
    *failure = EndOfFailedPost(second);
  return SocketHandle{};
}

}  // namespace

TalkRequestOutcome OpenTalkPost(const char* host, uint16_t port, DigestChallenge* challenge) {
  return PostTalkRequest(host, port, BuildTalkRequestHeader(host), challenge);
}

TalkRequestOutcome OpenTalkPostDigest(const char* host, uint16_t port, const Credentials& credentials,
                                  const DigestChallenge& challenge, ClientNonceClock clock) {
  std::string header;
  uint32_t clientNonce = 0;
  if (clock) {
    clientNonce = clock();
  } else if (!RandomClientNonce(&clientNonce)) {
    DebugLine("Digest request not sent: the system's random source gave no client nonce.\n");
    TalkRequestOutcome refused;
    refused.failure = RequestFailure::Credentials;
    return refused;
  }
  if (!BuildDigestRequestHeader(host, credentials, challenge, clientNonce, &header)) {
    TalkRequestOutcome refused;
    refused.failure = RequestFailure::Credentials;
    return refused;
  }
  DigestChallenge again;  // a second challenge refuses the talk; its keys are not used
  return PostTalkRequest(host, port, header, &again);
}

uint32_t HttpSenderThreadMain(void* talkParams) {
  const TalkParams& params = *static_cast<const TalkParams*>(talkParams);
  SetSenderStage(SenderStage::Connecting);
  const bool aLaw = params.codec == 0 && params.codecOption != 0;
  SocketStartup();

  SenderEnd end = SenderEnd::None;
  bool errorStatus = false;
  SocketHandle talk = ConnectTalk(params, g_credentials, &end, &errorStatus);
  if (!talk.open) {
    SocketCleanup();
    SetSenderEnd(end);
    SetSenderStage(SenderStage::Ended);
    return 0;
  }

  g_talkState.senderAlive.store(1, std::memory_order_relaxed);
  SetSenderStage(SenderStage::Streaming);
  end = errorStatus ? SenderEnd::ErrorStatus : SenderEnd::Stopped;
  std::vector<uint8_t> work;     // reused while packets keep their size
  std::vector<uint8_t> encoded;  // one byte per whole stereo frame
  while (RunFlag()) {
    if (!TakeNextPacket(&work)) continue;
    const size_t frames = StereoFrames(work.size());
    encoded.resize(frames);
    LeftChannelToG711(work.data(), frames, aLaw, encoded.data());
    long sent = SendBytes(talk, encoded.data(), encoded.size());
    if (sent == -1) {
      const int code = LastSocketError();
      DebugLine("send() data failed! WSA error code=%d", code);
      // A send time-out is the network's; anything else, the camera closing.
      if (!IsSocketTimeout(code)) g_talkCounters.closedByCamera.store(1, std::memory_order_relaxed);
      if (!errorStatus) end = SenderEnd::PeerClosed;
      break;
    }
    CountAdd(g_talkCounters.bytesSent, static_cast<uint64_t>(sent));
    CountAdd(g_talkCounters.datagramsSent, 1);
  }

  CloseSocket(talk);
  SocketCleanup();
  SetSenderEnd(end);
  SetSenderStage(SenderStage::Ended);
  g_talkState.senderAlive.store(0, std::memory_order_relaxed);
  return 0;
}

}  // namespace talkline
