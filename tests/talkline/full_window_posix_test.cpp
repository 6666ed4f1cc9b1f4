// A camera that stops reading is told from one that closes: in a network
// namespace of the test's own, with loopback's TCP buffers shrunk to 4 KB,
// the talk's window fills within a second or two, the 32 ms send time-out
// expires, and the talk ends as a broken connection that the camera did not
// close. A camera that closes ends it as closed by the camera.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "include/talkline.h"
#include "talkline/support/stalling_camera_posix.h"
#include "talkline/talk/worker_threads.h"

namespace talkline {
namespace {

using talkline_test::StallingCamera;
using talkline_test::StallScript;

// A private network namespace with loopback up and small TCP buffers.
bool EnterSmallBufferNamespace(std::string* why) {
  if (unshare(CLONE_NEWNET) != 0) {
    *why = std::string("cannot make a network namespace: ") + std::strerror(errno);
    return false;
  }
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq lo{};
  std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &lo) == 0;
  lo.ifr_flags |= IFF_UP;
  up = up && ioctl(s, SIOCSIFFLAGS, &lo) == 0;
  if (s >= 0) ::close(s);
  if (!up) {
    *why = "cannot bring loopback up in the namespace";
    return false;
  }
  for (const char* file : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
    std::ofstream f(file);
    f << "4096 4096 4096\n";
    if (!f.flush()) {
      *why = std::string("cannot write ") + file;
      return false;
    }
  }
  return true;
}

TEST(FullWindow, AStalledCameraIsToldFromAClosedOne) {
  std::string why;
  if (!EnterSmallBufferNamespace(&why)) GTEST_SKIP() << why;
  ASSERT_EQ(AudioRecord_SetCaptureSource("silence"), 1);
  struct Case {
    const char* name;
    StallScript script;
    int32_t closedByCamera;
  };
  const Case cases[] = {
      {"stops_reading", StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, false, false}, 0},
      {"closes", StallScript{"HTTP/1.1 200 OK\r\n\r\n", 0, true}, 1},
  };
  for (const Case& c : cases) {
    StallingCamera camera({c.script});
    ASSERT_TRUE(camera.Listening()) << c.name;
    AudioRecord_SendClient2(1, "127.0.0.1", camera.Port(), 0, 0, 0, nullptr, "admin", "secret");
    talkline_talk_status s{};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      s.size = sizeof s;
      AudioRecord_GetTalkStatus(&s);
    } while (s.senderState != TALKLINE_SENDER_ENDED && std::chrono::steady_clock::now() < until);
    AudioRecord_SendClient2(0, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(WaitForWorkers(20000)) << c.name;
    EXPECT_EQ(s.senderState, TALKLINE_SENDER_ENDED) << c.name << ": the sender never gave up";
    EXPECT_EQ(s.senderEnd, TALKLINE_END_PEER_CLOSED) << c.name;
    EXPECT_EQ(s.closedByCamera, c.closedByCamera) << c.name;
  }
}

}  // namespace
}  // namespace talkline
