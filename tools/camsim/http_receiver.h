// camsim's HTTP side: it listens for the talk's POST, demands Digest when
// credentials are set, decodes the body and writes it to the WAV file.
// Connections are served one after another, as a talk makes them. The talk's
// body runs until the connection closes (camsim answers 200 at once); a
// standard client's body, sized or chunked, is answered with 200 once it has
// ended, after a 100 Continue when the client asked for one.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "tools/camsim/digest_verifier.h"
#include "tools/camsim/g711_law.h"
#include "tools/camsim/http_body.h"
#include "tools/camsim/listen_address.h"
#include "tools/camsim/summary.h"
#include "tools/camsim/wav_writer.h"

namespace camsim {

struct HttpConfig {
  ListenAddress listen;
  bool demandAuth = false;
  std::string user;
  std::string realm;
  std::string password;
  Law law = Law::MuLaw;
  bool once = false;  // --once: Run returns when the first talk has ended
  bool quiet = false;  // -q: no line for each accepted connection and its body
};

class HttpReceiver {
 public:
  HttpReceiver() = default;
  ~HttpReceiver();
  HttpReceiver(const HttpReceiver&) = delete;
  HttpReceiver& operator=(const HttpReceiver&) = delete;

  // Binds and listens; false with a message in *error.
  bool Open(const HttpConfig& config, std::string* error);
  int Port() const { return port_; }

  // Serves talks until stop is set or the deadline passes. Decoded audio
  // goes to wav when it is open. Counts into summary.
  void Run(const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline, WavWriter* wav,
           Summary* summary);

 private:
  struct Request;
  bool ReadRequest(int fd, const std::atomic<bool>& stop, std::chrono::steady_clock::time_point deadline,
                   Request* request);
  // True when the connection ended a talk: its body was received, or its
  // credentials were refused (a talk makes no third request).
  bool Serve(int fd, const std::string& peer, const std::atomic<bool>& stop,
             std::chrono::steady_clock::time_point deadline, WavWriter* wav, Summary* summary);
  // Receives and decodes the body as framed; true when it ended as its
  // framing says (for the talk's stream: when the connection closed).
  bool ReceiveBody(int fd, const BodyHeaders& body, const std::atomic<bool>& stop,
                   std::chrono::steady_clock::time_point deadline, WavWriter* wav, Summary* summary);
  // Reads and drops the body of a refused request, so that the client reads
  // the answer instead of a reset connection.
  void DiscardBody(int fd, const BodyHeaders& body, const std::atomic<bool>& stop,
                   std::chrono::steady_clock::time_point deadline);

  HttpConfig config_;
  std::unique_ptr<DigestVerifier> verifier_;
  int listenFd_ = -1;
  int port_ = 0;
};

}  // namespace camsim
