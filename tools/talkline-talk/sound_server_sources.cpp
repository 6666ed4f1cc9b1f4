/*
 * Lists the sound server's capture sources by running pactl and parsing its text.
 * ListServerSources first looks for the program on PATH, then hands the output of RunPactl to
 * ParsePactlSources. Failures are not reported separately: a missing program, a timeout or a bad
 * exit all end as an empty list. The parser touches no process or global state, so it can be fed
 * any text.
 */
#include "tools/talkline-talk/sound_server_sources.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace talkline_talk {

namespace {

constexpr int kPactlMillis = 3000;  // a server that does not answer by then is left out

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin" the entries start at 0 and 9; after the last one, at becomes 14, past the
  // size of 13, and the loop ends.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string file = dirs.substr(at, end - at) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Runs `pactl list sources` in the C locale (its labels are translated
// otherwise); its standard output, "" on any failure or after the time limit.
std::string RunPactl() {
  int out[2];
  if (pipe(out) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env{"LC_ALL=C"};
  // The inherited LC_ALL is dropped so that the child sees only the value set above.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) env.push_back(*e);
  std::vector<char*> envp;
  // These pointers refer into the strings of env, so env must not grow or change from here until
  // the spawn.
  for (auto& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  char arg0[] = "pactl", arg1[] = "list", arg2[] = "sources";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "pactl", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or read would never report end of file after the
  // child exits.
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return "";
  }
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPactlMillis);
  bool complete = false;
  for (;;) {
    // The time left is recomputed on each pass, so a slow trickle of output cannot stretch the
    // total limit. An interrupted or expired poll also comes back here.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char block[4096];
    ssize_t got = read(out[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      complete = got == 0;
      break;
    }
    text.append(block, static_cast<size_t>(got));
    if (text.size() > (1u << 20)) break;  // far more than any machine's sources
  }
  close(out[0]);
  // Output cut short by the time limit, the size cap or a read error leaves a child that may still
  // be running. Killing it keeps the waitpid below from blocking on it, and that wait is still
  // needed to avoid a zombie.
  if (!complete) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // Partial output is thrown away rather than parsed as a shorter list.
  return complete && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "";
}

}  // namespace

// A "Source #" line opens a new entry, and the labelled lines after it fill the latest one; labels
// before the first such line are ignored. Lines are matched by prefix after trimming, so
// indentation does not matter.
std::vector<ServerSource> ParsePactlSources(const std::string& text) {
  std::vector<ServerSource> found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    if (line.rfind("Source #", 0) == 0) {
      found.push_back(ServerSource{});
    } else if (!found.empty() && line.rfind("Name:", 0) == 0) {
      found.back().name = Trim(line.substr(5));
    } else if (!found.empty() && line.rfind("Description:", 0) == 0) {
      found.back().description = Trim(line.substr(12));
    } else if (!found.empty() && line.rfind("Monitor of Sink:", 0) == 0) {
      // "Monitor of Sink: n/a" marks a real input; any other value means the source plays back
      // what a sink outputs.
      found.back().monitor = Trim(line.substr(16)) != "n/a";
    }
  }
  // An entry without a name is dropped, even if it has a description.
  std::vector<ServerSource> named;
  for (const auto& s : found)
    if (!s.name.empty()) named.push_back(s);
  return named;
}

std::vector<ServerSource> ListServerSources() {
  if (!OnPath("pactl")) return {};
  return ParsePactlSources(RunPactl());
}

}  // namespace talkline_talk
