// The talk request when the process has no descriptor left for its socket
// (a POSIX resource limit): the debug line names the error, the box says
// the socket could not be opened.
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/talkline.h"
#include "talkline/support/notice_log.h"
#include "talkline/talk/talk_params.h"
#include "talkline/transport/digest.h"
#include "talkline/transport/http_channel.h"
#include "talkline/transport/http_sender.h"

namespace talkline {
namespace {

using talkline_test::NoticeLog;

TEST(HttpTalkTest, NoSocketLeftShowsTheOpenFailure) {
  DigestChallenge challenge;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> hogs;
  for (int fd; (fd = dup(2)) >= 0;) hogs.push_back(fd);
  NoticeLog log;
  TalkRequestOutcome r = OpenTalkPost("127.0.0.1", 9, &challenge);
  for (int fd : hogs) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(r.reply, TalkReply::Failed);
  auto all = log.All();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].text, "TCP open socket failed. Error: Too many open files(24)\n");
  EXPECT_EQ(all[1].text, "Opening socket 127.0.0.1:9 failed.");
}

}  // namespace
}  // namespace talkline
