// talkline-talk's status: the live line in a pseudo-terminal of 80 and of 200
// columns (it never wraps; at 80 the time, the states and the level meter
// stay and the counters go), and --status json, whose every line Python's
// json module parses.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

#include "e2e/support/process.h"

namespace e2e {
namespace {

constexpr char kPython[] = "/usr/bin/python3";

struct TerminalRun {
  int exitCode = -1;
  std::string output;  // everything the terminal received
};

// Runs args with its standard streams on a new pseudo-terminal of `columns`.
TerminalRun RunInTerminal(const std::vector<std::string>& args, int columns) {
  TerminalRun run;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    unsetenv("COLUMNS");
    execv(argv[0], argv.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char block[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t got = read(master, block, sizeof block);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    run.output.append(block, static_cast<size_t>(got));
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// The status lines as drawn: the text after each "\r\033[K" up to the next
// carriage return or line end.
std::vector<std::string> DrawnStatusLines(const std::string& output) {
  std::vector<std::string> lines;
  const std::string redraw = "\r\033[K";
  for (size_t at = output.find(redraw); at != std::string::npos; at = output.find(redraw, at + 1)) {
    size_t from = at + redraw.size();
    size_t end = output.find_first_of("\r\n", from);
    std::string text = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (text.find(" s  ") != std::string::npos) lines.push_back(text);
  }
  return lines;
}

TEST(TalklineTalkStatus, LineFitsTheTerminal) {
  struct Width {
    int columns;
    bool counters;  // room for them
  };
  for (Width w : {Width{80, false}, Width{200, true}}) {
    SCOPED_TRACE(w.columns);
    TerminalRun run = RunInTerminal({Tool("talkline-talk"), "--udp", "127.0.0.1:9", "--tone", "440", "--seconds", "2.5"},
                                    w.columns);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> lines = DrawnStatusLines(run.output);
    ASSERT_GE(lines.size(), 5u) << run.output;  // ten redraws a second
    bool streamed = false;
    for (const std::string& line : lines) {
      EXPECT_LT(line.size(), static_cast<size_t>(w.columns)) << line;
      EXPECT_NE(line.find("capture: "), std::string::npos) << line;
      EXPECT_NE(line.find("sender: "), std::string::npos) << line;
      EXPECT_NE(line.find("] -12 dBFS"), std::string::npos) << line;  // the tone's meter
      EXPECT_EQ(line.find(" s captured") != std::string::npos, w.counters) << line;
      if (line.find("sender: streaming") != std::string::npos) streamed = true;
    }
    EXPECT_TRUE(streamed) << run.output;
  }
}

// Every line on standard output is a JSON object: "status" ones a second,
// then one "end" with the reason and the totals; nothing else is there.
TEST(TalklineTalkStatus, JsonLinesParse) {
  RunResult r = Execute({Tool("talkline-talk"), "--udp", "127.0.0.1:9", "--tone", "1000", "--seconds", "3.2", "--status",
                         "json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("talkline-talk: talk ended"), std::string::npos) << "the summary goes to standard error";
  const char* check =
      "import json, sys\n"
      "objs = [json.loads(l) for l in sys.stdin.read().splitlines()]\n"
      "status = [o for o in objs if o['type'] == 'status']\n"
      "assert len(status) >= 2, objs\n"
      "assert objs[-1]['type'] == 'end' and objs[:-1] == status, objs\n"
      "ts = [o['t'] for o in status]\n"
      "assert all(b - a >= 0.9 for a, b in zip(ts, ts[1:])), ts\n"
      "end = objs[-1]\n"
      "assert end['reason'] == 'duration' and end['exitStatus'] == 0 and end['failure'] is None, end\n"
      "assert end['senderEnd'] == 'stopped' and end['capture'] == 'ended', end\n"
      "assert end['packetsSent'] > 0 and end['wireBytes'] == end['bytesSent'] + 12 * end['packetsSent'], end\n"
      "assert abs(end['secondsSent'] - end['bytesSent'] / 8000) < 0.01, end\n"
      "assert abs(end['secondsCaptured'] - end['bytesCaptured'] / 32000) < 0.01, end\n"
      "assert any(o['sender'] == 'streaming' and o['levelDbfs'] is not None for o in status), status\n"
      "print(len(objs))\n";
  RunResult parsed = Execute({kPython, "-c", check}, std::chrono::seconds(30), {}, r.out);
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;
}

// A talk that fails still ends its JSON with the reason.
TEST(TalklineTalkStatus, JsonEndsWithTheFailure) {
  int port = FreePort(false);
  RunResult r = Execute({Tool("talkline-talk"), "--http", "127.0.0.1:" + std::to_string(port), "--tone", "440",
                         "--seconds", "10", "--status", "json"},
                        std::chrono::seconds(60), {{"TALKLINE_PASSWORD", ""}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const char* check =
      "import json, sys\n"
      "end = [json.loads(l) for l in sys.stdin.read().splitlines()][-1]\n"
      "assert end['type'] == 'end' and end['reason'] == 'failed' and end['exitStatus'] == 1, end\n"
      "assert end['senderEnd'] == 'connect_failed' and 'could not be reached' in end['failure'], end\n";
  RunResult parsed = Execute({kPython, "-c", check}, std::chrono::seconds(30), {}, r.out);
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << r.out;
}

// A supervisor that stops reading (here `head -n 1`) ends the talk the right
// way, as Ctrl-C does: the stop call, the summary, exit status 0, long before
// --seconds.
TEST(TalklineTalkStatus, ClosedJsonReaderStopsTheTalk) {
  std::string command = "'" + Tool("talkline-talk") +
                        "' --udp 127.0.0.1:9 --tone 440 --seconds 60 --status json | head -n 1; exit ${PIPESTATUS[0]}";
  auto start = std::chrono::steady_clock::now();
  RunResult r = Execute({"bash", "-c", command}, std::chrono::seconds(60));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(took, 30) << "the talk ran on after its reader had gone";
  EXPECT_EQ(r.out.rfind("{\"type\":\"status\",", 0), 0u) << r.out;
  EXPECT_NE(r.err.find("talkline-talk: talk ended after"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace e2e
