// The RTSP sender thread: sets up the camera's backchannel session, then
// sends every packet of the queue, reduced to its left channel and encoded
// with the codec the camera chose, as 20 ms RTP packets interleaved on the
// RTSP connection, keeping the session alive, until the talk is stopped.
#include "talkline/transport/rtsp_sender.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "talkline/platform/notice.h"
#include "talkline/platform/random_source.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/transport/rtp_packetizer.h"
#include "talkline/transport/rtsp_g726_packing.h"
#include "talkline/transport/rtsp_session.h"
#include "talkline/transport/sender_turn.h"

namespace talkline {
namespace {

// Given to RtspSession as its KeepGoing, so the session's waits follow the same flag as the loop
// in Run.
bool KeepTalking() { return RunFlag(); }

uint32_t RandomWord() {
  uint8_t b[4] = {0, 0, 0, 0};
  FillRandomBytes(b, sizeof b);  // checked once before the session starts
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
}

// The field may be filled to its last byte with no NUL, so the length is bounded by its size.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Folds the session's detailed ends into the fewer ones the talk reports; the exact reason goes
// out only through RtspEndText. With no default label, a compiler that checks enum switches can
// point out a new RtspEnd that has no case.
SenderEnd SenderEndOf(RtspEnd end) {
  switch (end) {
    case RtspEnd::None:
    case RtspEnd::Stopped: return SenderEnd::Stopped;
    case RtspEnd::Unresolved:
    case RtspEnd::LookupTimedOut:
    case RtspEnd::ConnectFailed: return SenderEnd::ConnectFailed;
    case RtspEnd::LoginRefused: return SenderEnd::LoginRefused;
    case RtspEnd::NoCredentials: return SenderEnd::NoCredentials;
    case RtspEnd::LoginUnsupported:
    case RtspEnd::BadUserName:
    case RtspEnd::NoAnswer: return SenderEnd::Refused;
    case RtspEnd::ErrorStatus:
    case RtspEnd::TransportRefused: return SenderEnd::ErrorStatus;
    case RtspEnd::NoBackchannel: return SenderEnd::NoBackchannel;
    case RtspEnd::NoCodec: return SenderEnd::NoCodec;
    case RtspEnd::ClosedByCamera: return SenderEnd::PeerClosed;
    case RtspEnd::SessionLost: return SenderEnd::SessionLost;
  }
  return SenderEnd::SetupFailed;
}

RtpAudio AudioOf(RtspCodec codec) {
  switch (codec) {
    case RtspCodec::MuLaw: return RtpAudio::MuLaw;
    case RtspCodec::ALaw: return RtpAudio::ALaw;
    case RtspCodec::G726: return RtpAudio::G726;
  }
  return RtpAudio::MuLaw;
}

// Runs one talk, once, on the sender thread. It is also the sink of its own packetizer: SendPacket
// pushes samples, the finished datagrams come back through OnDatagram, and since that returns
// nothing, a failure is kept in sendEnd_ for SendPacket and Run to pick up. Each way out of Run
// passes through Finish.
class RtspSender : public RtpDatagramSink {
 public:
  explicit RtspSender(const TalkParams& params) : params_(params) {}

  void Run() {
    SetSenderStage(SenderStage::Connecting);
    RtspUrl url;
    // Comes before SocketStartup, so a bad URL ends with started_ still false and Finish skips the
    // cleanup.
    if (ParseRtspUrl(params_.host, &url) != RtspUrlError::None) {
      DebugLine("RTSP talk: %s\n", RtspUrlErrorText(ParseRtspUrl(params_.host, &url)));
      Finish(SenderEnd::SetupFailed);
      return;
    }
    uint8_t probe[4];
    RtpStreamStart start;
    // RandomWord cannot report a failure to the authenticator, so the source is tried here before
    // anything depends on it.
    if (!FillRandomBytes(probe, sizeof probe) || !DrawRtpStreamStart(&start)) {
      DebugLine("RTSP talk: the system's random source gives nothing\n");
      Finish(SenderEnd::SetupFailed);
      return;
    }
    const std::string user = FieldText(g_credentials.userName, sizeof g_credentials.userName);
    RtspAuthenticator auth(user, FieldText(g_credentials.password, sizeof g_credentials.password), RandomWord);
    SocketStartup();
    started_ = true;
    // The session is built on a reference to auth, a local of Run; Finish drops the session before
    // auth goes out of scope.
    session_ = std::make_unique<RtspSession>(url, auth, KeepTalking);
    RtspEnd end = session_->Open();
    // Done before end is looked at, so that a refusal's status is recorded too.
    Report(*session_);
    if (end != RtspEnd::None) {
      DebugLine("RTSP talk to %s: %s\n", url.HostPort().c_str(), RtspEndText(end, *session_, user).c_str());
      if (end == RtspEnd::ConnectFailed) {
        ShowMessageBox("Error", "Opening socket " + url.HostPort() + " failed.", true);
      }
      session_->Close();
      End(end);
      return;
    }
    const BackchannelFormat& format = session_->format();
    // Can be made only now, since the codec and the G.726 bits come from the camera's description.
    packetizer_ = std::make_unique<RtpPacketizer>(AudioOf(format.codec), format.g726Bits, start);
    if (g_talkCounters.authenticated.load(std::memory_order_relaxed) == 0 && session_->authenticated())
      g_talkCounters.authenticated.store(1, std::memory_order_relaxed);
    SetRtspSession(format.payloadType, session_->timeoutS(), format.name.c_str());
    g_talkState.senderAlive.store(1, std::memory_order_relaxed);
    // Tells Finish that senderAlive was set by this run and has to be cleared.
    alive_ = true;
    SetSenderStage(SenderStage::Streaming);

    // What the queue holds (the capture's head start and the session's
    // setup) goes at once: each turn takes a packet without sleeping.
    while (RunFlag() && end == RtspEnd::None) {
      if (TakeNextPacket(&work_)) end = SendPacket();
      // Runs whether or not there was a packet, because keep-alives and the camera's messages do
      // not wait for audio. It is skipped after a failed send, which keeps the first reason.
      if (end == RtspEnd::None) end = session_->Service();
    }
    // Still None means the run flag went down. What the packetizer holds is sent then, and a
    // failure of that send replaces Stopped.
    if (end == RtspEnd::None) {
      packetizer_->Flush(*this);
      end = sendEnd_ == RtspEnd::None ? RtspEnd::Stopped : sendEnd_;
    }
    if (end != RtspEnd::Stopped) {
      DebugLine("RTSP talk to %s: %s\n", url.HostPort().c_str(), RtspEndText(end, *session_, user).c_str());
    }
    // Answers to keep-alives may have changed the last status since the first report.
    Report(*session_);
    session_->Close();
    End(end);
  }

  void OnDatagram(const uint8_t* datagram, size_t size) override {
    // One Push may give several datagrams; after a failure the rest are dropped and the first
    // reason stands.
    if (sendEnd_ != RtspEnd::None) return;
    const BackchannelFormat& format = session_->format();
    // A copy, because the type byte and perhaps the payload are rewritten. The top bit, RTP's
    // marker, is kept: 0x80 with payload type 97 (0x61) becomes 0xE1.
    packet_.assign(datagram, datagram + size);
    // The camera's payload type, whatever number it gave the codec.
    packet_[1] = static_cast<uint8_t>((packet_[1] & 0x80) | (format.payloadType & 0x7f));
    if (format.codec == RtspCodec::G726 && format.aal2)
      RepackG726ToAal2(packet_.data() + kRtpHeaderSize, size - kRtpHeaderSize, format.g726Bits);
    sendEnd_ = session_->SendRtp(packet_.data(), packet_.size());
    if (sendEnd_ == RtspEnd::None) {
      // Counts payload only, without the RTP header or the interleaved one. Over UDP SendRtp gives
      // None even for a datagram that was lost, so that one is counted as well.
      CountAdd(g_talkCounters.bytesSent, size - kRtpHeaderSize);
      CountAdd(g_talkCounters.datagramsSent, 1);
    }
  }

 private:
  RtspEnd SendPacket() {
    // A frame is two 16-bit samples, left then right, low byte first; bytes beyond the last whole
    // frame are ignored. The left bytes 0x00 0x80 give 0x8000, which is -32768.
    const size_t frames = work_.size() / 4;
    left_.resize(frames);
    for (size_t f = 0; f < frames; ++f)
      left_[f] = static_cast<int16_t>(static_cast<uint16_t>(work_[4 * f] | (work_[4 * f + 1] << 8)));
    if (frames) packetizer_->Push(left_.data(), frames, *this);
    return sendEnd_;
  }

  static void Report(const RtspSession& s) {
    // A status of 0 stands for no answer, and what was reported before is then left alone.
    if (s.lastStatus() != 0) SetHttpAnswer(s.lastStatus(), s.lastReason().c_str());
  }

  void End(RtspEnd end) {
    if (end == RtspEnd::ClosedByCamera) g_talkCounters.closedByCamera.store(1, std::memory_order_relaxed);
    Finish(SenderEndOf(end));
  }

  // The order matters: the session goes first, as its sockets need the socket library, and the
  // reason is set before the stage turns to Ended. It also serves the early failures, where
  // session_ is still null and neither flag is set.
  void Finish(SenderEnd why) {
    session_.reset();
    if (started_) SocketCleanup();
    SetSenderEnd(why);
    SetSenderStage(SenderStage::Ended);
    if (alive_) g_talkState.senderAlive.store(0, std::memory_order_relaxed);
  }

  const TalkParams& params_;
  std::unique_ptr<RtspSession> session_;
  std::unique_ptr<RtpPacketizer> packetizer_;
  // The first failure of SendRtp; once it is set, OnDatagram sends nothing more.
  RtspEnd sendEnd_ = RtspEnd::None;
  bool alive_ = false;
  bool started_ = false;
  // These three buffers are members so that their memory is used again from packet to packet.
  std::vector<uint8_t> work_;
  std::vector<int16_t> left_;
  std::vector<uint8_t> packet_;
};

}  // namespace

uint32_t RtspSenderThreadMain(void* talkParams) {
  // The sender keeps a reference to the params, so they must stay in place until this function
  // returns.
  RtspSender sender(*static_cast<const TalkParams*>(talkParams));
  sender.Run();
  return 0;
}

}  // namespace talkline
