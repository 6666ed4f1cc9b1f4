// One RTSP backchannel session with a camera, from OPTIONS to TEARDOWN:
// DESCRIBE with the backchannel requirement, the backchannel's media and
// codec, SETUP of that media alone (RTP interleaved on the connection),
// PLAY (RTP over UDP to the camera's server port when it refuses TCP), then
// the audio frames, keep-alives before the session's time-out
// and the draining of what the camera sends. Authentication follows the
// camera's challenges on every request.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "talkline/transport/rtsp_auth.h"
#include "talkline/transport/rtsp_backchannel.h"
#include "talkline/transport/rtsp_connection.h"
#include "talkline/transport/rtsp_request.h"
#include "talkline/transport/rtsp_session_header.h"
#include "talkline/transport/rtsp_transport.h"
#include "talkline/transport/rtsp_url.h"

namespace talkline {

constexpr uint32_t kRtspConnectTimeoutMs = 10000;
constexpr uint32_t kRtspAnswerTimeoutMs = 10000;
constexpr uint32_t kRtspSendTimeoutMs = 5000;
// TEARDOWN goes out and its answer is waited for within this long in all:
// the stop ends the talk within 100 ms whatever the camera does.
constexpr uint32_t kRtspTeardownWaitMs = 40;

// How a session ended, or why it never began.
enum class RtspEnd : int32_t {
  None = 0,
  Stopped,           // the stop call
  Unresolved,        // the host name could not be resolved
  LookupTimedOut,    // the host name's look-up found no answer within its bound
  ConnectFailed,     // no connection to the camera
  LoginRefused,      // 401 after the credentials were sent
  NoCredentials,     // the camera asks for a login and no user was given
  LoginUnsupported,  // no authentication scheme this library answers
  BadUserName,       // the user name cannot be sent
  ErrorStatus,       // the camera answered with an error status
  NoBackchannel,     // 551, or a description without backchannel media
  NoCodec,           // backchannel media, but no codec this library sends
  TransportRefused,  // the camera refused RTP both interleaved on the connection and over UDP
  ClosedByCamera,    // the camera closed the connection
  SessionLost,       // a keep-alive was refused, or the camera's bytes are no RTSP
  NoAnswer,          // the camera did not answer within the bound
};

class RtspSession {
 public:
  RtspSession(const RtspUrl& url, RtspAuthenticator& auth, KeepGoing keepGoing);

  // Connects and sets the session up to PLAY. None when the audio may go.
  RtspEnd Open();
  // Sends one RTP packet: an interleaved frame on the RTP channel, or a
  // datagram to the camera's server port (a datagram that fails is lost).
  RtspEnd SendRtp(const uint8_t* packet, size_t size);
  // Reads and drops what the camera sent, and sends a keep-alive when one
  // is due. None while the session holds.
  RtspEnd Service();
  // TEARDOWN (when a session was set up), then closes.
  void Close();

  // What the session learnt (valid as far as Open got).
  const BackchannelFormat& format() const { return format_; }
  const std::string& offered() const { return offered_; }
  int lastStatus() const { return lastStatus_; }
  const std::string& lastReason() const { return lastReason_; }
  const std::string& lastMethod() const { return lastMethod_; }
  int timeoutS() const { return session_.timeoutS; }
  KeepAliveMethod keepAlive() const { return keepAlive_; }
  int resolverError() const { return resolverError_; }
  uint64_t keepAlivesSent() const { return keepAlivesSent_; }
  const RtspConnection& connection() const { return connection_; }
  bool authenticated() const { return auth_.Active(); }
  bool overUdp() const { return udp_; }

 private:
  RtspEnd Exchange(RtspRequest& request, RtspMessage* answer);
  RtspEnd Send(RtspRequest& request);
  RtspEnd FromIo(RtspIo io) const;
  RtspEnd SetupOverUdp(RtspRequest& setup, RtspMessage* answer);

  RtspUrl url_;
  RtspAuthenticator& auth_;
  KeepGoing keepGoing_;
  RtspConnection connection_;
  long cseq_ = 0;
  BackchannelFormat format_;
  std::string offered_;
  std::string aggregateUrl_;
  RtspSessionHeader session_;
  bool setUp_ = false;
  RtspTransport transport_;
  bool udp_ = false;
  SocketHandle udpSocket_;
  SocketHandle rtcpSocket_;  // held so the camera's RTCP reaches no one else
  std::unique_ptr<ResolvedAddress> udpTo_;
  KeepAliveMethod keepAlive_ = KeepAliveMethod::Options;
  std::chrono::steady_clock::time_point lastRequest_;
  long keepAliveCSeq_ = -1;
  uint64_t keepAlivesSent_ = 0;
  int lastStatus_ = 0;
  std::string lastReason_;
  std::string lastMethod_;
  int resolverError_ = 0;
};

// A line a user can act on for an end, with what the session learnt
// ("the camera refused the login for user admin (401 after Digest): check
// the password"). The password never appears in it.
std::string RtspEndText(RtspEnd end, const RtspSession& session, const std::string& userName);

}  // namespace talkline
