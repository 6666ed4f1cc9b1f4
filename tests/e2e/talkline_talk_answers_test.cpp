// What talkline-talk says, and how it exits, for each way a camera can
// answer the HTTP talk: a refused login, a challenge without credentials,
// error statuses kept open or closed, a camera closing mid-talk, a real
// HTTP server (lighttpd) that refuses a body without a length, and the
// misbehaving camera of tests/e2e/bad_camera.py in each of its modes (with
// the time the whole run may take). Every talk the camera did not take
// exits 1 with a reason a user can act on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "e2e/support/bad_camera.h"
#include "e2e/support/process.h"
#include "e2e/support/scripted_camera.h"

namespace e2e {
namespace {

const char kPassword[] = "s3cret-Pass";

// A challenge whose nonce holds "200": the status line makes it a challenge.
const char kChallenge200[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"5f200ab1\"\r\n"
    "Content-Length: 0\r\n\r\n";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kSlackSeconds = 3.0;  // the sanitized tools run slower, many at once
#else
constexpr double kSlackSeconds = 1.0;
#endif

enum class Peer { Scripted, Camsim, Lighttpd, BadCamera };

struct AnswerCase {
  const char* name;
  Peer peer;
  std::string answer;  // Scripted: the answer to every request
  ScriptedCamera::After after;
  int closeAfterMs;
  bool user;  // talk with --user admin
  const char* password;
  int exitCode;
  const char* says;
  const char* mode = nullptr;  // BadCamera: the mode of bad_camera.py
  double seconds = 0;          // > 0: the whole run of the 3 s talk takes at most this long
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class CameraAnswer : public ::testing::TestWithParam<AnswerCase> {};

// lighttpd serving an empty directory on a free loopback port.
class Lighttpd {
 public:
  bool Start(const TempDir& dir) {
    port_ = FreePort(false);
    const std::string conf = dir.File("lighttpd.conf");
    WriteFile(conf, "server.document-root = \"" + dir.path() + "\"\nserver.port = " + std::to_string(port_) +
                        "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" + dir.File("lighttpd.log") + "\"\n");
    if (!bg_.Start({"lighttpd", "-D", "-f", conf})) return false;
    for (int i = 0; i < 200; ++i) {
      if (e2e::ReadFile(dir.File("lighttpd.log")).find("server started") != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  int Port() const { return port_; }
  ~Lighttpd() { bg_.Stop(SIGTERM, std::chrono::seconds(0)); }

 private:
  Background bg_;
  int port_ = 0;
};

TEST_P(CameraAnswer, EndsWithItsReasonAndExitCode) {
  const AnswerCase& c = GetParam();
  TempDir dir;
  WriteFile(dir.File("password"), std::string(c.password) + "\n");
  std::unique_ptr<ScriptedCamera> scripted;
  Background camsim;
  Lighttpd lighttpd;
  BadCamera bad;
  int port = 0;
  switch (c.peer) {
    case Peer::Scripted:
      scripted = std::make_unique<ScriptedCamera>(c.answer, c.after, c.closeAfterMs);
      port = scripted->Port();
      break;
    case Peer::Camsim: {
      WriteFile(dir.File("camera-password"), std::string(kPassword) + "\n");
      ASSERT_TRUE(camsim.Start({Tool("camsim"), "--http", "0", "--user", "admin", "--password-file",
                                dir.File("camera-password"), "--realm", "cam"}));
      ASSERT_TRUE(camsim.WaitForOutput("listening", std::chrono::seconds(10)));
      port = std::atoi(camsim.Output().c_str());
      break;
    }
    case Peer::Lighttpd:
      ASSERT_TRUE(lighttpd.Start(dir)) << "lighttpd did not start";
      port = lighttpd.Port();
      break;
    case Peer::BadCamera:
      if (!BadCamera::Available()) GTEST_SKIP() << "no /usr/bin/python3";
      ASSERT_TRUE(bad.Start(c.mode)) << "bad_camera.py " << c.mode << " did not start";
      port = bad.Port();
      break;
  }
  ASSERT_GT(port, 0);
  std::vector<std::string> cmd = {Tool("talkline-talk"), "--http", "127.0.0.1:" + std::to_string(port), "--tone",
                                  "440", "--seconds", "3"};
  if (c.user) cmd.insert(cmd.end(), {"--user", "admin", "--password-file", dir.File("password")});
  const auto start = std::chrono::steady_clock::now();
  RunResult r = Execute(cmd, std::chrono::seconds(60));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  if (c.seconds > 0) {
    EXPECT_LE(took, c.seconds + kSlackSeconds) << r.err;
  }
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  if (c.password[0]) {
    EXPECT_EQ(r.err.find(c.password), std::string::npos) << "the password is never shown";
  }
  if (c.peer == Peer::Camsim) camsim.Stop(SIGTERM, std::chrono::seconds(0));
}

using After = ScriptedCamera::After;

INSTANTIATE_TEST_SUITE_P(
    Answers, CameraAnswer,
    ::testing::Values(
        AnswerCase{"challenge_with_200_in_its_nonce", Peer::Scripted, kChallenge200, After::Close, 0, true, "pw1",
                   1, "the camera refused the login for user admin (401 after Digest): check the password"},
        AnswerCase{"wrong_password", Peer::Camsim, "", After::Close, 0, true, "wrong-one", 1,
                   "the camera refused the login for user admin (401 after Digest): check the password"},
        AnswerCase{"no_credentials", Peer::Camsim, "", After::Close, 0, false, "", 1,
                   "the camera asks for a login: give --user and a password"},
        AnswerCase{"length_required_and_closed", Peer::Scripted,
                   "HTTP/1.1 411 Length Required\r\nConnection: close\r\n\r\n", After::Close, 0, false, "", 1,
                   "the camera answered 411 Length Required and closed the connection"},
        AnswerCase{"bad_request_and_closed", Peer::Scripted, "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n",
                   After::Close, 0, false, "", 1, "the camera answered 400 Bad Request and closed the connection"},
        AnswerCase{"forbidden_kept_open", Peer::Scripted, "HTTP/1.1 403 Forbidden\r\n\r\n", After::KeepOpen, 0,
                   false, "", 1, "the camera answered 403 Forbidden: it did not take the talk"},
        AnswerCase{"not_found_kept_open", Peer::Scripted, "HTTP/1.1 404 Not Found\r\n\r\n", After::KeepOpen, 0,
                   false, "", 1, "the camera answered 404 Not Found: it did not take the talk"},
        AnswerCase{"server_error_kept_open", Peer::Scripted, "HTTP/1.1 500 Internal Server Error\r\n\r\n",
                   After::KeepOpen, 0, false, "", 1,
                   "the camera answered 500 Internal Server Error: it did not take the talk"},
        AnswerCase{"closed_mid_talk", Peer::Scripted, "HTTP/1.1 200 OK\r\n\r\n", After::KeepOpen, 1500, false, "",
                   1, "the camera closed the connection after"},
        AnswerCase{"accepted", Peer::Scripted, "HTTP/1.1 200 OK\r\n\r\n", After::KeepOpen, 0, false, "", 0,
                   "talk ended after"},
        AnswerCase{"lighttpd_refuses_a_body_without_length", Peer::Lighttpd, "", After::Close, 0, false, "", 1,
                   "the camera answered 411 Length Required"},
        // The misbehaving camera; its start call alone takes 1 s.
        AnswerCase{"bad_never_answers", Peer::BadCamera, "", After::Close, 0, true, "pw2", 0, "talk ended after",
                   "never_answers", 5.0},  // silence is taken as acceptance
        AnswerCase{"bad_ok_then_close", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera closed the connection", "ok_then_close", 5.0},
        AnswerCase{"bad_challenge_forever", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera refused the login for user admin", "challenge_forever", 2.0},
        AnswerCase{"bad_long_nonce", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "longer than the 2044 bytes of answer a talk reads", "long_nonce", 2.0},
        AnswerCase{"bad_huge_header", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "without a Digest challenge", "huge_header", 2.0},
        AnswerCase{"bad_garbage", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "gave no answer that could be read", "garbage", 2.0},
        AnswerCase{"bad_close_mid_status", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "gave no answer that could be read", "close_mid_status", 2.0},
        AnswerCase{"bad_reset_mid_stream", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera closed the connection", "reset_mid_stream", 5.0},
        // Loopback's send buffers hold minutes of audio before a camera that
        // has stopped reading fills them: within the talk it looks accepted.
        AnswerCase{"bad_stops_reading", Peer::BadCamera, "", After::Close, 0, true, "pw2", 0, "talk ended after",
                   "stops_reading", 5.0},
        // Still in the answer at the talk's end: stopped at once, nothing sent.
        AnswerCase{"bad_one_byte_a_second", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "nothing was sent", "one_byte_a_second", 5.0},
        AnswerCase{"bad_403_kept_open", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera answered 403 Forbidden", "status_403", 5.0},
        AnswerCase{"bad_404_kept_open", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera answered 404 Not Found", "status_404", 5.0},
        AnswerCase{"bad_500_kept_open", Peer::BadCamera, "", After::Close, 0, true, "pw2", 1,
                   "the camera answered 500 Internal Server Error", "status_500", 5.0}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
