// The HTTP talk channel: the TCP connection to the camera, the talk request
// header, and the reading and classification of the camera's answer, with
// the Digest challenge it may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "talkline/transport/socket_services.h"

namespace talkline {

constexpr char kTalkPath[] = "/cgi2/audio.cgi";

// The answer header takes ordinary bytes until this many are stored; a CR
// just below the bound may still bring in three more.
constexpr size_t kAnswerHeaderBound = 2044;
constexpr int kAnswerPolls = 10;

// The last Digest challenge. Tokens are kept whole: their length is bounded
// only by the answer header they came from.
struct DigestChallenge {
  std::string qop;
  std::string realm;
  std::string nonce;
  bool hasOpaque = false;  // an opaque value to hand back unchanged
  std::string opaque;
  // The answer reached its bound inside a quoted value of the challenge:
  // what was kept is cut, and no login computed from it can succeed.
  bool cut = false;

  void Clear() { *this = DigestChallenge(); }
};

// Where the answer's bytes come from: a socket, or anything a test or the
// fuzzer supplies.
class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  // Waits at most 50 ms for a byte: >0 when one can be read.
  virtual int Poll() = 0;
  // 1 with a byte, 0 when the receive timed out, -1 when the peer closed
  // or on any other error.
  virtual int RecvOneOrTimeout(uint8_t* byte) = 0;
  // True once a wait was given up for the stop call.
  virtual bool Stopped() const { return false; }
};

// The answer from the talk socket. Every wait is cut into polls of at most
// 50 ms and given up at the stop call, so a camera that answers slowly or
// not at all never holds the sender (or the unload) past it; a byte that
// does not come within kTcpAnswerTimeoutMs is a receive time-out.
class SocketAnswerSource : public AnswerSource {
 public:
  explicit SocketAnswerSource(SocketHandle s) : socket_(s) {}
  int Poll() override;
  int RecvOneOrTimeout(uint8_t* byte) override;
  bool Stopped() const override { return stopped_; }

 private:
  SocketHandle socket_;
  bool stopped_ = false;
};

// A connected TCP socket with the 32 ms send time-out, or no socket (the
// failure written as a debug line). The connect waits up to 10 s and is
// given up within about 20 ms of the stop call (*stopped then true).
SocketHandle TcpConnect(const char* host, uint16_t port, bool* stopped = nullptr);

// 1 with a byte, 0 on a receive time-out, -1 when the peer closed or on any
// other error.
int RecvOneOrTimeout(SocketHandle s, uint8_t* byte);

// The status line of the camera's answer: "HTTP/1.1 411 Length Required"
// gives code 411 and reason "Length Required". Code 0: no answer, or no
// status line in it.
struct AnswerStatus {
  int code = 0;
  std::string reason;  // control bytes shown as '?', at most kReasonBytes
};
constexpr size_t kReasonBytes = 63;

// Reads the status line at the start of header text ("HTTP/x.y NNN reason",
// the line ended by CR or LF); false, with *status cleared, when there is none.
bool ParseStatusLine(const std::string& header, AnswerStatus* status);

// Reads and classifies the camera's answer: 1 accepted, 0 challenged
// (challenge filled), -1 failed. Never closes the socket. `header`, when
// given, receives the text read; `status` the status line, as far as it
// came.
int ReadResponseHeader(SocketHandle s, DigestChallenge& challenge, AnswerStatus* status = nullptr);
int ReadResponseHeader(AnswerSource& source, DigestChallenge& challenge, std::string* header = nullptr,
                       AnswerStatus* status = nullptr);

// Classification and challenge parsing of a complete answer header text,
// as ReadResponseHeader does once the header is read: 1, 0 or -1 as it. The
// status line decides: 401 there is a challenge, 200 there is acceptance,
// whatever else the header holds. Any other answer is classified by the whole text: "200"
// anywhere accepts, no "401" anywhere accepts, otherwise a challenge.
int ClassifyAnswer(const std::string& header, DigestChallenge& challenge);

// The talk request header for host (no port), byte for byte.
std::string BuildTalkRequestHeader(const char* host);

// How the camera took a talk request.
enum class TalkReply {
  Accepted,    // the talk streams on `socket`
  Challenged,  // a Digest challenge came (the challenge filled)
  Failed,      // `failure` says why
};
// Why a request failed.
enum class RequestFailure { None, Connect, Send, Answer, Credentials, Stopped };
// What became of a talk request. The socket is open only when accepted.
struct TalkRequestOutcome {
  TalkReply reply = TalkReply::Failed;
  SocketHandle socket;
  RequestFailure failure = RequestFailure::None;
  AnswerStatus answer;  // the camera's status line, when an answer came
};

// The one connect-and-send of both talk requests: connects to host:port
// (a failure shows the box of ShowOpenSocketFailed), sends header and reads
// the answer, filling *challenge when the camera asks for Digest. The socket
// is closed unless the talk was accepted.
TalkRequestOutcome PostTalkRequest(const char* host, uint16_t port, const std::string& header,
                               DigestChallenge* challenge);

// Shows the message box of a connection that cannot be made.
void ShowOpenSocketFailed(const char* host, uint16_t port);

}  // namespace talkline
