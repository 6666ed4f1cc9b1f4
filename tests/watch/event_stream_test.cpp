// The events stream: every line reaches the reader as it is written (before
// any close), whole, from many threads at once; a reader that goes away is a
// write error, not a killed process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "e2e/support/process.h"
#include "tools/ocula-watch/event_stream.h"

namespace ocula_watch {
namespace {

// Whatever the read end holds within 2 s.
std::string Available(int fd) {
  // Returns the bytes added since the last call on this descriptor, or an empty string when
  // nothing came.
  std::string got;
  pollfd p{fd, POLLIN, 0};
  // The first bytes get up to 2 s to arrive; after that, 50 ms of silence counts as the end, so a
  // passing case does not sit out the long wait.
  while (poll(&p, 1, got.empty() ? 2000 : 50) > 0) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    // poll reports a regular file as readable even at its end, so there it is the 0 from read that
    // stops the loop.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

TEST(EventStream, EachLineIsThereAsSoonAsItIsWritten) {
  e2e::TempDir dir;
  std::string path = dir.File("events.jsonl");
  EventStream s;
  std::string error;
  ASSERT_TRUE(s.Open(path, &error)) << error;
  // The reader has its own descriptor and so its own file offset: the second Available call sees
  // only the second line.
  int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(s.Write("{\"a\":1}"));
  EXPECT_EQ(Available(reader), "{\"a\":1}\n");
  ASSERT_TRUE(s.Write("{\"b\":2}"));
  EXPECT_EQ(Available(reader), "{\"b\":2}\n");
  close(reader);
  EXPECT_TRUE(s.Close(&error)) << error;
  EXPECT_EQ(e2e::ReadFile(path), "{\"a\":1}\n{\"b\":2}\n");
}

TEST(EventStream, LinesFromManyThreadsStayWhole) {
  e2e::TempDir dir;
  std::string path = dir.File("events.jsonl");
  EventStream s;
  std::string error;
  ASSERT_TRUE(s.Open(path, &error)) << error;
  constexpr int kThreads = 8, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&s, t] {
      // The results of Write are not checked in the threads; a dropped line shows up as a wrong
      // count below. The 300 pad characters make a line torn by another thread break the pattern.
      for (int i = 0; i < kLines; ++i) s.Write("{\"thread\":" + std::to_string(t) + ",\"pad\":\"" + std::string(300, 'x') + "\"}");
    });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(s.Close(&error)) << error;
  std::string text = e2e::ReadFile(path), expectedLine = "\"pad\":\"" + std::string(300, 'x') + "\"}";
  size_t at = 0;
  int lines = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    std::string line = text.substr(at, nl - at);
    // rfind from position 0 matches only at the very start, so a line that begins in the middle of
    // another one is caught.
    ASSERT_EQ(line.rfind("{\"thread\":", 0), 0u) << line;
    ASSERT_NE(line.find(expectedLine), std::string::npos) << line;
    ++lines;
    at = nl + 1;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

TEST(EventStream, AReaderThatLeavesIsAWriteError) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Standard output becomes the pipe for this case ("-").
  int saved = dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(fds[1], STDOUT_FILENO), STDOUT_FILENO);
  close(fds[1]);
  // Writing to a pipe without a reader raises SIGPIPE, which would end the test process; ignored,
  // it becomes the EPIPE error this case looks for.
  signal(SIGPIPE, SIG_IGN);
  EventStream s;
  std::string error;
  ASSERT_TRUE(s.Open("-", &error));
  EXPECT_TRUE(s.toStandardOutput());
  EXPECT_TRUE(s.Write("{\"first\":1}"));
  EXPECT_EQ(Available(fds[0]), "{\"first\":1}\n");
  // This was the only read end, so from here on a write has nobody to reach.
  close(fds[0]);
  EXPECT_FALSE(s.Write("{\"second\":2}"));
  EXPECT_FALSE(s.Write("{\"third\":3}"));
  // Write has no error parameter; Close reports the earlier failure and supplies its text.
  EXPECT_FALSE(s.Close(&error));
  // Standard output comes back before the text checks, so that their failure messages reach the
  // terminal and not the dead pipe.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_NE(error.find("standard output"), std::string::npos) << error;
  EXPECT_NE(error.find("Broken pipe"), std::string::npos) << error;
}

TEST(EventStream, AFileThatCannotBeMadeIsSaidSo) {
  EventStream s;
  std::string error;
  EXPECT_FALSE(s.Open("/nonexistent/dir/e.jsonl", &error));
  EXPECT_NE(error.find("cannot create /nonexistent/dir/e.jsonl"), std::string::npos) << error;
}

}  // namespace
}  // namespace ocula_watch
