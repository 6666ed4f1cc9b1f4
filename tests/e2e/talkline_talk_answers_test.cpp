// What talkline-talk says, and how it exits, for each way a camera can
// answer the HTTP talk: a refused login, a challenge without credentials,
// error statuses kept open or closed, a camera closing mid-talk, and a real
// HTTP server (lighttpd) that refuses a body without a length. Every talk the
// camera did not take exits 1 with a reason a user can act on.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <thread>

#include "e2e/support/process.h"
#include "e2e/support/scripted_camera.h"

namespace e2e {
namespace {

const char kPassword[] = "s3cret-Pass";

// A challenge whose nonce holds "200": the status line makes it a challenge.
const char kChallenge200[] =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", qop=\"auth\", nonce=\"5f200ab1\"\r\n"
    "Content-Length: 0\r\n\r\n";

enum class Peer { Scripted, Camsim, Lighttpd };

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
  }
  ASSERT_GT(port, 0);
  std::vector<std::string> cmd = {Tool("talkline-talk"), "--http", "127.0.0.1:" + std::to_string(port), "--tone",
                                  "440", "--seconds", "3"};
  if (c.user) cmd.insert(cmd.end(), {"--user", "admin", "--password-file", dir.File("password")});
  RunResult r = Execute(cmd, std::chrono::seconds(60));
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  if (c.password[0]) EXPECT_EQ(r.err.find(c.password), std::string::npos) << "the password is never shown";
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
                   "the camera answered 411 Length Required"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
