/*
 * Plays a camera that accepts connections on loopback and stalls each as its script says. Run
 * accepts and starts one thread per connection; Serve reads the header, sends the answer, then
 * drains the body, ignores it or closes. The loops watch stop_ between short waits, and the
 * counters are atomic so a test can read them meanwhile.
 */
#include "tests/talkline/support/stalling_camera_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace talkline_test {

StallingCamera::StallingCamera(std::vector<StallScript> scripts) : scripts_(std::move(scripts)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return;
  // A small receive buffer (inherited by the accepted sockets) fills soon
  // once the camera stops reading.
  int small = 4096;
  setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the system choose a free port, which getsockname reads back. On failure listener_
  // returns to -1, which Listening reports, and no thread starts.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Run(); });
}

StallingCamera::~StallingCamera() {
  // The accepting thread is joined first, so serving_ can no longer grow while its threads are
  // joined. Those threads never take lock_, so holding it here cannot block them.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(lock_);
  for (std::thread& t : serving_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

// Waits in 5 ms steps so that a long drip does not hold up the destructor.
bool StallingCamera::Sleep(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    if (stop_) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stop_;
}

void StallingCamera::Run() {
  size_t index = 0;
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    int c = ::accept(listener_, nullptr, nullptr);
    if (c < 0) continue;
    // With three scripts, connections 0, 1, 2, 3 get scripts 0, 1, 2, 2; there must be at least
    // one. The serving thread keeps this reference, so scripts_ must not change while the camera
    // lives.
    const StallScript& script = scripts_[index < scripts_.size() ? index : scripts_.size() - 1];
    ++index;
    std::lock_guard<std::mutex> hold(lock_);
    // Counted before the thread starts, so the thread's own decrement cannot come first.
    ++serving_count_;
    serving_.emplace_back([this, c, &script] {
      Serve(c, script);
      --serving_count_;
    });
  }
}

void StallingCamera::Serve(int c, const StallScript& script) {
  // The request header, through its CR LF LF (or CR LF CR LF).
  std::string header;
  // Read one byte at a time, so that no body byte is swallowed with the header and left out of
  // bodyBytes_.
  char b;
  while (!stop_ && header.find("\r\n\n") == std::string::npos && header.find("\r\n\r\n") == std::string::npos) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (::recv(c, &b, 1, 0) != 1) break;
    header.push_back(b);
  }
  if (!stop_) ++requests_;
  for (size_t i = 0; !stop_ && i < script.answer.size();) {
    size_t n = script.dripMs > 0 ? 1 : script.answer.size() - i;
    // MSG_NOSIGNAL turns a send to a closed peer into an error; otherwise SIGPIPE would end the
    // test process.
    if (::send(c, script.answer.data() + i, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
    i += n;
    answerBytes_ += n;
    if (script.dripMs > 0 && !Sleep(script.dripMs)) break;
  }
  if (script.closeAfterAnswer) {
    ::close(c);
    return;
  }
  char body[4096];
  while (!stop_) {
    // The socket stays open but unread. Closing it would end the talk's send with an error instead
    // of leaving it blocked on a full window.
    if (!script.readBody) {
      Sleep(20);
      continue;
    }
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::recv(c, body, sizeof body, 0);
    if (n <= 0) break;
    bodyBytes_ += static_cast<size_t>(n);
  }
  ::close(c);
}

}  // namespace talkline_test
