// The UDP sender thread: every packet of the queue, reduced to its left
// channel and encoded as G.711 or G.726, goes out as one datagram behind a
// fixed 12-byte RTP-style header, until the talk is stopped. In the standard
// RTP mode the left samples go through an RtpPacketizer instead: 20 ms
// datagrams with RFC 3550 headers, the last partial one sent at the stop.
#include "talkline/transport/udp_sender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "talkline/codec/g726.h"
#include "talkline/platform/notice.h"
#include "talkline/talk/packet_queue.h"
#include "talkline/talk/recordings.h"
#include "talkline/talk/talk_params.h"
#include "talkline/talk/talk_state.h"
#include "talkline/talk/talk_status.h"
#include "talkline/transport/left_channel.h"
#include "talkline/transport/rtp_packetizer.h"
#include "talkline/transport/sender_turn.h"
#include "talkline/transport/socket_services.h"
#include "talkline/transport/udp_datagram.h"

namespace talkline {
namespace {

enum class Payload { MuLaw, ALaw, G726, None };

Payload ChoosePayload(int32_t codec, int32_t codecOption) {
  if (codec == 0) return codecOption == 0 ? Payload::MuLaw : Payload::ALaw;
  if (codec == 1) return Payload::G726;
  return Payload::None;  // sends nothing, still empties the queue
}

// G726EncodeBuffer counts at most 16383 samples a call. Longer runs (no
// capture packet is that long) go in pieces of a multiple of eight samples,
// so no bits are lost between the pieces.
constexpr size_t kG726CallSamples = 16383;
constexpr size_t kG726PieceSamples = 16376;

class UdpSender final : public RtpDatagramSink {
 public:
  explicit UdpSender(const TalkParams& params) : params_(params) {}

  void Run() {
    SetSenderStage(SenderStage::Connecting);
    payload_ = ChoosePayload(params_.codec, params_.codecOption);
    if (payload_ == Payload::G726) G726StateInit(&g726_, params_.codecOption, 1);

    if (params_.recordFlag == 1 && !recordings_.Open(params_)) {
      End(SenderEnd::SetupFailed);
      return;
    }
    if (params_.rtpMode == 1 && payload_ != Payload::None && !StartRtp()) {
      End(SenderEnd::SetupFailed);
      return;
    }
    SocketStartup();
    started_ = true;
    address_ = std::make_unique<ResolvedAddress>();
    int resolverCode = 0;
    switch (address_->ResolveWithin(params_.host, params_.port, kLookupTimeoutMs, RunFlag, &resolverCode)) {
      case LookupEnd::Found:
        break;
      case LookupEnd::Stopped:
        DebugLine("UDP talk: the look-up of %s given up: the talk was stopped\n", params_.host);
        End(SenderEnd::Stopped);
        return;
      case LookupEnd::TimedOut:
        DebugLine("UDP talk: the look-up of %s found no answer within %u s\n", params_.host,
                  static_cast<unsigned>(kLookupTimeoutMs / 1000));
        End(SenderEnd::ConnectFailed);
        return;
      case LookupEnd::Failed:
        DebugLine("UDP talk: cannot resolve %s port %u\n", params_.host, static_cast<unsigned>(params_.port));
        End(SenderEnd::ConnectFailed);
        return;
    }
    socket_ = OpenUdpSocket(address_->Family());
    if (!socket_.open) {
      char text[1100];
      std::snprintf(text, sizeof text, "Opening socket %s:%d failed.", params_.host, static_cast<int>(params_.port));
      ShowMessageBox("Error", text, true);
      End(SenderEnd::ConnectFailed);
      return;
    }
    if (SetSendTimeout(socket_, kUdpSendTimeoutMs) < 0) {
      End(SenderEnd::ConnectFailed);
      return;
    }
    g_talkState.senderAlive.store(1, std::memory_order_relaxed);
    alive_ = true;
    SetSenderStage(SenderStage::Streaming);

    while (RunFlag()) {
      if (TakeNextPacket(&work_)) SendPacket();
    }
    if (rtp_) rtp_->Flush(*this);  // the samples short of a whole datagram
    End(SenderEnd::Stopped);
  }

  // A finished standard RTP datagram.
  void OnDatagram(const uint8_t* datagram, size_t size) override {
    SendDatagram(datagram, size, size - kRtpHeaderSize);
    if (params_.recordFlag == 1) recordings_.AppendPayload(datagram + kRtpHeaderSize, size - kRtpHeaderSize);
  }

 private:
  bool StartRtp() {
    RtpStreamStart start;
    if (!DrawRtpStreamStart(&start)) {
      DebugLine("UDP talk: the system's random source failed; no RTP stream\n");
      return false;
    }
    const RtpAudio audio =
        payload_ == Payload::MuLaw ? RtpAudio::MuLaw : payload_ == Payload::ALaw ? RtpAudio::ALaw : RtpAudio::G726;
    rtp_ = std::make_unique<RtpPacketizer>(audio, params_.codecOption, start);
    return true;
  }

  void SendPacket() {
    const size_t size = work_.size();
    const size_t frames = StereoFrames(size);
    if (params_.recordFlag == 1) recordings_.AppendPacket(work_.data(), static_cast<uint32_t>(size));
    if (rtp_) {
      left_.resize(frames);
      LeftChannel(work_.data(), frames, left_.data());
      rtp_->Push(left_.data(), left_.size(), *this);
      return;
    }
    switch (payload_) {
      case Payload::MuLaw:
      case Payload::ALaw: {
        encoded_.resize(frames);
        LeftChannelToG711(work_.data(), frames, payload_ == Payload::ALaw, encoded_.data());
        Send();
        if (params_.recordFlag == 1) recordings_.AppendPayload(encoded_.data(), encoded_.size());
        break;
      }
      case Payload::G726: {
        left_.resize(frames);
        LeftChannel(work_.data(), frames, left_.data());
        EncodeG726();
        if (params_.recordFlag == 1) recordings_.AppendPayload(encoded_.data(), encoded_.size());
        Send();
        break;
      }
      case Payload::None:
        break;
    }
  }

  void EncodeG726() {
    const size_t count = left_.size();
    encoded_.resize(std::max<size_t>(count, 1));
    size_t written = 0;
    if (count <= kG726CallSamples) {
      written = static_cast<size_t>(
          G726EncodeBuffer(encoded_.data(), left_.data(), static_cast<int32_t>(count * 2), &g726_));
    } else {
      for (size_t at = 0; at < count; at += kG726PieceSamples) {
        const size_t n = std::min(kG726PieceSamples, count - at);
        written += static_cast<size_t>(G726EncodeBuffer(encoded_.data() + written, left_.data() + at,
                                                        static_cast<int32_t>(n * 2), &g726_));
      }
    }
    encoded_.resize(written);
  }

  void Send() {
    datagram_.resize(kUdpHeaderSize + encoded_.size());
    std::memcpy(datagram_.data(), kUdpHeader, kUdpHeaderSize);
    if (!encoded_.empty()) std::memcpy(datagram_.data() + kUdpHeaderSize, encoded_.data(), encoded_.size());
    SendDatagram(datagram_.data(), datagram_.size(), encoded_.size());
  }

  void SendDatagram(const uint8_t* datagram, size_t size, size_t payloadBytes) {
    // A datagram that fails to go out is lost; sending goes on.
    if (address_->SendTo(socket_, datagram, size) >= 0) {
      CountAdd(g_talkCounters.bytesSent, payloadBytes);
      CountAdd(g_talkCounters.datagramsSent, 1);
    }
  }

  // Releases what was set up, as far as it was reached.
  void End(SenderEnd why) {
    CloseSocket(socket_);
    address_.reset();
    if (started_) SocketCleanup();
    recordings_.Close();
    SetSenderEnd(why);
    SetSenderStage(SenderStage::Ended);
    if (alive_) g_talkState.senderAlive.store(0, std::memory_order_relaxed);
  }

  const TalkParams& params_;
  Payload payload_ = Payload::None;
  G726State g726_{};
  SenderRecordings recordings_;
  bool started_ = false;
  bool alive_ = false;
  std::unique_ptr<ResolvedAddress> address_;
  std::unique_ptr<RtpPacketizer> rtp_;  // standard RTP mode only
  SocketHandle socket_{};
  std::vector<uint8_t> work_;      // the current packet's bytes
  std::vector<int16_t> left_;      // its left samples (G.726)
  std::vector<uint8_t> encoded_;   // its payload
  std::vector<uint8_t> datagram_;  // header and payload
};

}  // namespace

uint32_t UdpSenderThreadMain(void* talkParams) {
  UdpSender sender(*static_cast<const TalkParams*>(talkParams));
  sender.Run();
  return 0;
}

}  // namespace talkline
