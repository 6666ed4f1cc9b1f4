/*
 * Keeps one RTSP session with the camera from connection to teardown. Open sends OPTIONS,
 * DESCRIBE, SETUP and PLAY in that order, each through Exchange, which waits for the answer and
 * repeats the request after a login challenge. What Open learns (format, transport, session id,
 * aggregate URL) is what SendRtp, Service and Close work with, so the first two are for use only
 * after Open gave None. Service has to be called again and again between packets, as it reads what
 * the camera sends and keeps the session alive. Close also belongs after a failed Open, which may
 * leave a session on the camera.
 */
#include "talkline/transport/rtsp_session.h"

#include <vector>

#include "talkline/transport/rtsp_control_url.h"
#include "talkline/transport/rtsp_interleaved.h"
#include "talkline/transport/rtsp_sdp.h"

namespace talkline {
namespace {

using Clock = std::chrono::steady_clock;

// The channel asked for; RTCP takes the next one. The camera may grant others, so sending goes by
// transport_.
constexpr int kRtpChannel = 0;
// A request goes at most this often again after a challenge (new nonce,
// stale nonce, Basic after nothing).
constexpr int kAuthAttempts = 5;

}  // namespace

// keepGoing lets the waits of a running talk end early. Close passes nullptr instead, because the
// talk may already have been told to stop by then.
RtspSession::RtspSession(const RtspUrl& url, RtspAuthenticator& auth, KeepGoing keepGoing)
    : url_(url), auth_(auth), keepGoing_(keepGoing) {}

// For a connection that already stands. Open sorts the result of Connect itself, where a failure
// means the camera was not reached rather than that it hung up.
RtspEnd RtspSession::FromIo(RtspIo io) const {
  switch (io) {
    case RtspIo::Ok: return RtspEnd::None;
    case RtspIo::Stopped: return RtspEnd::Stopped;
    case RtspIo::TimedOut: return RtspEnd::NoAnswer;
    case RtspIo::Closed:
    case RtspIo::Failed: return RtspEnd::ClosedByCamera;
    case RtspIo::Bad: return RtspEnd::SessionLost;
  }
  return RtspEnd::SessionLost;
}

// Sets the number and the login in r itself: a repeated request gets a new CSeq and an
// Authorization made from the latest challenge, and the caller finds in r.cseq the number to wait
// for.
RtspEnd RtspSession::Send(RtspRequest& r) {
  r.cseq = ++cseq_;
  r.authorization = auth_.Authorization(r.method, r.url);
  std::string text;
  if (!BuildRtspRequest(r, &text)) return RtspEnd::BadUserName;  // only a credential can break the lines here
  lastMethod_ = r.method;
  // Any request, not just a keep-alive, starts the keep-alive interval anew.
  lastRequest_ = Clock::now();
  return FromIo(connection_.SendAll(text.data(), text.size(), kRtspSendTimeoutMs, keepGoing_));
}

// None means only that an answer other than 401 came; the caller must still look at its status.
RtspEnd RtspSession::Exchange(RtspRequest& r, RtspMessage* answer) {
  for (int attempt = 0; attempt < kAuthAttempts; ++attempt) {
    RtspEnd end = Send(r);
    if (end != RtspEnd::None) return end;
    end = FromIo(connection_.AwaitAnswer(r.cseq, kRtspAnswerTimeoutMs, keepGoing_, answer));
    if (end != RtspEnd::None) return end;
    // Stored before the 401 is handled, so a refused login can be reported with its status.
    lastStatus_ = answer->status;
    lastReason_ = answer->reason;
    if (answer->status != 401) return RtspEnd::None;
    // The camera may offer several schemes in separate headers, so all of them are passed on.
    // Retry leaves the switch, and the next pass of the loop sends the request again.
    switch (auth_.OnChallenge(answer->Headers("WWW-Authenticate"))) {
      case RtspAuthenticator::Step::Retry: break;
      case RtspAuthenticator::Step::Refused: return RtspEnd::LoginRefused;
      case RtspAuthenticator::Step::NoCredentials: return RtspEnd::NoCredentials;
      case RtspAuthenticator::Step::Unsupported: return RtspEnd::LoginUnsupported;
      case RtspAuthenticator::Step::BadUserName: return RtspEnd::BadUserName;
    }
  }
  // Each attempt brought a challenge that seemed worth another try; the bound keeps a camera that
  // goes on asking from holding the talk here.
  return RtspEnd::LoginRefused;
}

RtspEnd RtspSession::Open() {
  int resolver = 0;
  bool lookupTimedOut = false;
  RtspIo io = connection_.Connect(url_, kRtspConnectTimeoutMs, keepGoing_, &resolver, &lookupTimedOut);
  resolverError_ = resolver;
  // The order sorts the causes: a stop wins over all, then a lookup that took too long; after that
  // a resolver code other than 0 means the name failed, and 0 that the connection did.
  if (io == RtspIo::Stopped) return RtspEnd::Stopped;
  if (lookupTimedOut) return RtspEnd::LookupTimedOut;
  if (io != RtspIo::Ok) return resolver != 0 ? RtspEnd::Unresolved : RtspEnd::ConnectFailed;

  RtspMessage answer;
  RtspRequest options;
  options.method = "OPTIONS";
  options.url = url_.text;
  RtspEnd end = Exchange(options, &answer);
  if (end != RtspEnd::None) return end;
  // An OPTIONS the camera does not take is no reason to stop: it only tells
  // which keep-alive to use.
  keepAlive_ = ChooseKeepAlive(answer.status / 100 == 2 ? answer.Header("Public") : nullptr);

  RtspRequest describe;
  describe.method = "DESCRIBE";
  describe.url = url_.text;
  describe.require = kBackchannelRequire;
  describe.accept = "application/sdp";
  end = Exchange(describe, &answer);
  if (end != RtspEnd::None) return end;
  // 551 is "Option not supported": the camera does not know the Require tag. It must be tested
  // before the general check, which would make it a plain ErrorStatus.
  if (answer.status == 551) return RtspEnd::NoBackchannel;
  if (answer.status / 100 != 2) return RtspEnd::ErrorStatus;
  SdpSession sdp;
  if (!ParseSdp(answer.body, &sdp)) return RtspEnd::NoBackchannel;
  // Also fills format_, whose media index picks the control URL below, and offered_, which
  // RtspEndText shows when no codec fits.
  switch (ChooseBackchannel(sdp, &format_, &offered_)) {
    case BackchannelChoice::Chosen: break;
    case BackchannelChoice::NoBackchannel: return RtspEnd::NoBackchannel;
    case BackchannelChoice::NoCodec: return RtspEnd::NoCodec;
  }
  // Control URLs are often relative, so they need a base, which comes from these headers or the
  // URL asked for.
  const std::string base =
      RtspDescriptionBase(answer.Header("Content-Base"), answer.Header("Content-Location"), url_.text);
  const std::string mediaUrl = ResolveRtspControl(base, sdp.media[format_.media].control);
  // SETUP goes to the one media; PLAY, the keep-alives and TEARDOWN go to this URL for the whole
  // session.
  aggregateUrl_ = sdp.hasControl ? ResolveRtspControl(base, sdp.control) : base;

  RtspRequest setup;
  setup.method = "SETUP";
  setup.url = mediaUrl;
  setup.require = kBackchannelRequire;
  setup.transport = InterleavedTransport(kRtpChannel);
  end = Exchange(setup, &answer);
  if (end != RtspEnd::None) return end;
  // 461 Unsupported Transport: the camera takes RTP over UDP only.
  if (answer.status == 461) {
    end = SetupOverUdp(setup, &answer);
    if (end != RtspEnd::None) return end;
  }
  // Reached with 461 in two cases: the camera refused UDP as well, or no pair of local ports was
  // found and its first refusal still stands in answer.
  if (answer.status == 461) return RtspEnd::TransportRefused;
  if (answer.status / 100 != 2) return RtspEnd::ErrorStatus;
  const std::string* sessionLine = answer.Header("Session");
  // The requests that follow must name the session, so an answer without a usable id cannot be
  // worked with.
  if (!sessionLine || !ParseSessionHeader(*sessionLine, &session_)) return RtspEnd::SessionLost;
  // Set as soon as the camera holds a session, so that Close sends TEARDOWN even if a step below
  // fails.
  setUp_ = true;
  const std::string* transportLine = answer.Header("Transport");
  if (udp_) {
    // Over UDP the line is a must, as it alone tells the camera's port; over TCP a missing line is
    // taken as consent to the channels asked for.
    if (!transportLine || !ParseRtspTransport(*transportLine, &transport_) || transport_.tcp)
      return RtspEnd::TransportRefused;
    udpTo_ = std::make_unique<ResolvedAddress>();
    int code = 0;
    // The packets go to the host of the URL, with the RTP port from the Transport line.
    switch (udpTo_->ResolveWithin(url_.host.c_str(), static_cast<uint16_t>(transport_.serverRtpPort),
                                  kLookupTimeoutMs, keepGoing_, &code)) {
      case LookupEnd::Found: break;
      case LookupEnd::Stopped: return RtspEnd::Stopped;
      case LookupEnd::TimedOut: return RtspEnd::LookupTimedOut;
      case LookupEnd::Failed: resolverError_ = code; return RtspEnd::Unresolved;
    }
  } else if (transportLine) {
    if (!ParseRtspTransport(*transportLine, &transport_) || !transport_.tcp) return RtspEnd::TransportRefused;
  } else {
    transport_.tcp = true;  // granted as asked
    transport_.rtpChannel = kRtpChannel;
    transport_.rtcpChannel = kRtpChannel + 1;
  }

  RtspRequest play;
  play.method = "PLAY";
  play.url = aggregateUrl_;
  play.session = session_.id;
  play.require = kBackchannelRequire;
  end = Exchange(play, &answer);
  if (end != RtspEnd::None) return end;
  if (answer.status / 100 != 2) return RtspEnd::ErrorStatus;
  return RtspEnd::None;
}

// UDP sockets on an even port for RTP and the next one for RTCP (held, so
// the camera's reports reach no other program), and the SETUP again with
// them as the client ports.
RtspEnd RtspSession::SetupOverUdp(RtspRequest& setup, RtspMessage* answer) {
  constexpr int kPortTries = 16;
  const int family = connection_.family();
  int port = -1;
  for (int i = 0; i < kPortTries && port < 0; ++i) {
    // Frees the pair of the pass before, whose ports did not fit.
    CloseSocket(udpSocket_);
    CloseSocket(rtcpSocket_);
    udpSocket_ = OpenUdpSocket(family);
    rtcpSocket_ = OpenUdpSocket(family);
    if (!udpSocket_.open || !rtcpSocket_.open) break;
    // Port 0 lets the system choose. If it gives 50001, the odd number is turned down and the next
    // pass tries again; 50002 is kept if RTCP can have 50003.
    port = BindLocalPort(udpSocket_, family, 0);
    if (port > 0 && (port % 2 != 0 || port >= 65534 ||
                     BindLocalPort(rtcpSocket_, family, static_cast<uint16_t>(port + 1)) != port + 1))
      port = -1;
  }
  if (port <= 0) {
    CloseSocket(udpSocket_);
    CloseSocket(rtcpSocket_);
    return RtspEnd::None;  // the 461 stands: TCP refused, and no UDP here either
  }
  // Set before the exchange, since Open reads the coming answer as one for UDP.
  udp_ = true;
  setup.transport = UdpTransport(static_cast<uint16_t>(port));
  return Exchange(setup, answer);
}

RtspEnd RtspSession::SendRtp(const uint8_t* packet, size_t size) {
  if (udp_) {
    udpTo_->SendTo(udpSocket_, packet, size);  // a datagram that fails to go out is lost
    return RtspEnd::None;
  }
  // Header and packet go out in one buffer with one SendAll, so no request can fall between them
  // on the shared connection.
  std::vector<uint8_t> frame;
  frame.reserve(size + kInterleavedHeaderSize);
  if (!AppendInterleavedFrame(&frame, static_cast<uint8_t>(transport_.rtpChannel), packet, size))
    return RtspEnd::None;  // no packet of a talk comes near 64 KiB
  return FromIo(connection_.SendAll(frame.data(), frame.size(), kRtspSendTimeoutMs, keepGoing_));
}

// Does not wait for answers: it takes what has arrived, and the answer to a keep-alive is picked
// up on a later call. This keeps the audio flowing in between.
RtspEnd RtspSession::Service() {
  RtspEnd end = FromIo(connection_.Drain(0));
  if (end != RtspEnd::None) return end;
  if (udp_) {
    // The camera's RTCP reports (and anything else) on the client ports: dropped.
    uint8_t scratch[2048];
    for (SocketHandle* s : {&udpSocket_, &rtcpSocket_}) {
      // At most eight datagrams from each socket in one call, so a busy port cannot hold up the
      // audio.
      for (int i = 0; i < 8 && PollReadableWithin(*s, 0) > 0; ++i) {
        if (RecvSome(*s, scratch, sizeof scratch) < 0) break;
      }
    }
  }
  RtspMessage late;
  // Only the answer to the latest keep-alive counts; one with another number is taken and ignored.
  if (connection_.TakeLateAnswer(&late) && late.CSeq() == keepAliveCSeq_) {
    // Besides 2xx, a 501 leaves the session running: the camera does not implement the method,
    // which does not say that the session is gone.
    lastStatus_ = late.status;
    lastReason_ = late.reason;
    if (late.status == 401) {
      // A nonce that went stale during the talk: the next keep-alive
      // carries the new one; a refusal ends the session.
      if (auth_.OnChallenge(late.Headers("WWW-Authenticate")) != RtspAuthenticator::Step::Retry)
        return RtspEnd::SessionLost;
      // Puts the last request far into the past, so that the interval test below sends the next
      // keep-alive in this same call.
      lastRequest_ = Clock::time_point();
    } else if (late.status / 100 != 2 && late.status != 501) {
      return RtspEnd::SessionLost;  // 454 Session Not Found and the like
    }
  }
  if (Clock::now() - lastRequest_ >= std::chrono::milliseconds(KeepAliveIntervalMs(session_.timeoutS))) {
    RtspRequest keep;
    keep.method = KeepAliveMethodName(keepAlive_);
    keep.url = aggregateUrl_;
    keep.session = session_.id;
    end = Send(keep);
    // Send has just given keep its number, by which a later call knows the answer.
    keepAliveCSeq_ = keep.cseq;
    ++keepAlivesSent_;
    if (end != RtspEnd::None) return end;
  }
  return RtspEnd::None;
}

// TEARDOWN is a courtesy: if it cannot be built, sent or answered, the connection is closed all
// the same. A second call sends nothing, because setUp_ is false by then.
void RtspSession::Close() {
  if (setUp_ && connection_.open()) {
    RtspRequest teardown;
    teardown.method = "TEARDOWN";
    teardown.url = aggregateUrl_;
    teardown.session = session_.id;
    // Built here and not through Send, which would use the longer send timeout, stop on keepGoing_
    // and overwrite lastMethod_.
    teardown.cseq = ++cseq_;
    teardown.authorization = auth_.Authorization(teardown.method, teardown.url);
    std::string text;
    // One deadline covers sending and waiting: if the limit were 500 ms and sending took 200, 300
    // would be left for the answer.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kRtspTeardownWaitMs);
    if (BuildRtspRequest(teardown, &text) && connection_.ShortenSendWaits() &&
        connection_.SendAll(text.data(), text.size(), kRtspTeardownWaitMs, nullptr) == RtspIo::Ok) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      RtspMessage answer;
      // What the answer says is not looked at; even a 401 brings no second try.
      if (left > 0) connection_.AwaitAnswer(teardown.cseq, static_cast<uint32_t>(left), nullptr, &answer);
    }
  }
  setUp_ = false;
  connection_.Close();
  CloseSocket(udpSocket_);
  CloseSocket(rtcpSocket_);
  udpTo_.reset();
}

// Reads the status, method and offer the session holds at that moment, so it should be called
// before another request changes them. The user name appears in the text, the password does not.
std::string RtspEndText(RtspEnd end, const RtspSession& s, const std::string& userName) {
  const std::string status = std::to_string(s.lastStatus()) + (s.lastReason().empty() ? "" : " " + s.lastReason());
  switch (end) {
    case RtspEnd::None: return "the talk runs";
    case RtspEnd::Stopped: return "the talk was stopped";
    case RtspEnd::Unresolved: return "the camera's host name could not be resolved";
    case RtspEnd::LookupTimedOut:
      return "the camera's host name found no answer within " + std::to_string(kLookupTimeoutMs / 1000) +
             " s (check the DNS server)";
    case RtspEnd::ConnectFailed: return "the camera cannot be reached";
    case RtspEnd::LoginRefused:
      return "the camera refused the login for user " + userName + " (401 after " +
             (s.authenticated() ? "the credentials were sent" : "asking") + "): check the password";
    case RtspEnd::NoCredentials: return "the camera asks for a login: give a user and a password";
    case RtspEnd::LoginUnsupported: return "the camera asks for a login this library cannot give";
    case RtspEnd::BadUserName: return "the user name cannot be sent (it holds a line break, or a colon for Basic)";
    case RtspEnd::ErrorStatus: return "the camera answered " + s.lastMethod() + " with " + status;
    case RtspEnd::NoBackchannel:
      // Tells a camera that refused the requirement itself from one whose description holds no
      // backchannel.
      return s.lastStatus() == 551 ? "the camera offers no audio backchannel (it answered " + status + ")"
                                   : "the camera offers no audio backchannel";
    case RtspEnd::NoCodec: return "the camera's backchannel takes no codec we can send (it offered " + s.offered() + ")";
    case RtspEnd::TransportRefused:
      return "the camera refused RTP over the RTSP connection and over UDP (" + status + ")";
    case RtspEnd::ClosedByCamera: return "the camera closed the connection";
    case RtspEnd::SessionLost: return "the camera ended the session";
    case RtspEnd::NoAnswer: return "the camera did not answer " + s.lastMethod();
  }
  return "the talk ended";
}

}  // namespace talkline
