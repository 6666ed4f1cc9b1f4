/*
 * Launches a PulseAudio process from configuration files written into a temporary directory, and
 * feeds its pipe source from a thread. Start writes the files, forks the server, waits for its
 * socket and pipe to appear, then sets the environment variables that lead this process's audio
 * clients to it. From then on Feed writes a chunk every 20 ms, taken from pending_ under lock_ or
 * filled with silence. Stop takes things down in reverse and also runs from the destructor.
 */
#if !defined(_WIN32)

#include "tests/talkline/support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/talkline/support/capture_harness.h"

namespace talkline_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  // lstat asks only whether the name exists, so it works alike for the socket and the pipe and
  // opens neither.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

PulseServer::~PulseServer() { Stop(); }

std::string PulseServer::Start() {
  ::signal(SIGPIPE, SIG_IGN);  // a server that dies must not end the test with it
  root_ = TempDir();
  const std::string runtime = root_ + "/run", home = root_ + "/home";
  fs::create_directories(runtime);
  fs::create_directories(home);
  // Leaves the directory to its owner alone, whatever the umask allowed when it was created.
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  const std::string socket = runtime + "/native", fifo = runtime + "/feed";
  {
    // The streams live in this block so that they are closed, and the files complete, before the
    // server is started.
    std::ofstream config(root_ + "/server.pa");
    config << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
           << "load-module module-null-sink sink_name=silent rate=8000 channels=2 format=s16le\n"
           << "load-module module-pipe-source source_name=feed file=" << fifo
           << " rate=8000 channels=2 format=s16le\n"
           << "set-default-source feed\n"
           << "set-default-sink silent\n";
    std::ofstream client(root_ + "/client.conf");
    // Keeps the client library from launching another server when this one cannot be reached.
    client << "autospawn = no\n";
    // The system configuration, then a PCM on this server's pipe source,
    // and this server as the default mixer (the system's speaker volume).
    std::ofstream alsa(root_ + "/asound.conf");
    // The "!" in ctl.!default replaces the definition of the system configuration instead of
    // merging with it.
    alsa << "pcm." << kAlsaPcm << " { type pulse server \"unix:" << socket << "\" device \"feed\" }\n"
         << "ctl." << kAlsaPcm << " { type pulse server \"unix:" << socket << "\" }\n"
         << "ctl.!default { type pulse server \"unix:" << socket << "\" }\n";
  }
  const std::string log = root_ + "/server.log";
  pid_ = ::fork();
  if (pid_ < 0) return "fork failed";
  // The child gets its own runtime and home directories, so it does not pick up the user's files;
  // the parent's variables stay as they are.
  if (pid_ == 0) {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    // Sends the server's output to a file, which the parent reads back if the server ends early.
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    const std::string config = root_ + "/server.pa";
    // As root the server warns but runs as a per-user instance.
    ::execlp("pulseaudio", "pulseaudio", "--daemonize=no", "-n", "-F", config.c_str(), "--exit-idle-time=-1",
             "--system=false", "--use-pid-file=no", "--disallow-exit", "--disallow-module-loading",
             "--log-target=stderr", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto until = Clock::now() + std::chrono::seconds(15);
  while (!(Exists(socket) && Exists(fifo))) {
    int status = 0;
    // WNOHANG makes this a check without waiting. A child that has ended is reaped here, and pid_
    // is cleared so that Stop does not signal a process id that may belong to another process by
    // then.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      // 127 is the exit code the child uses above when execlp fails.
      return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "pulseaudio is not installed"
                                                               : "pulseaudio ended: " + text;
    }
    // pid_ is kept here, so Stop or the destructor still ends the server.
    if (Clock::now() > until) return "pulseaudio did not come up";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (root_ + "/client.conf").c_str(), 1);
  // Several files, separated by colons: the system's, then ours.
  const char* system = std::getenv("ALSA_CONFIG_PATH");
  // An unset and an empty variable are treated alike. The system's file must stay in the list,
  // since ours only adds to its definitions.
  const std::string base = system && *system ? system : "/usr/share/alsa/alsa.conf";
  ::setenv("ALSA_CONFIG_PATH", (base + ":" + root_ + "/asound.conf").c_str(), 1);
  // Cleared so that Start works again after Stop.
  stop_.store(false);
  feeder_ = std::thread([this] { Feed(); });
  return std::string();
}

void PulseServer::Play(const std::vector<int16_t>& stereo) {
  std::lock_guard<std::mutex> hold(lock_);
  // Replaces what was queued: samples of an earlier Play not yet taken are dropped.
  pending_ = stereo;
  pendingAt_ = 0;
}

bool PulseServer::Played() {
  std::lock_guard<std::mutex> hold(lock_);
  // Also true before the first Play, when both sides are 0.
  return pendingAt_ >= pending_.size();
}

// Writes 20 ms of audio every 20 ms: what Play gave, else silence.
void PulseServer::Feed() {
  // Opening a pipe for writing blocks until a reader has it open, here the server.
  int fd = ::open((root_ + "/run/feed").c_str(), O_WRONLY);
  if (fd < 0) return;
  // At 8000 Hz, 20 ms are 160 frames, or 320 samples in two channels.
  constexpr size_t kChunkSamples = 2 * 160;  // 20 ms of stereo frames
  int16_t chunk[kChunkSamples];
  auto next = Clock::now();
  while (!stop_.load()) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // With 700 samples pending, the chunks take 320, 320 and 60, the last one filled up with 260
      // zeros. The lock is released before the write, which may block, so Play and Played need not
      // wait for the pipe.
      size_t n = std::min(kChunkSamples, pending_.size() - pendingAt_);
      if (n) std::memcpy(chunk, pending_.data() + pendingAt_, n * sizeof(int16_t));
      std::memset(chunk + n, 0, (kChunkSamples - n) * sizeof(int16_t));
      pendingAt_ += n;
    }
    const char* p = reinterpret_cast<const char*>(chunk);
    size_t left = sizeof chunk;
    while (left > 0) {
      // A pipe may accept only part of a chunk, so the rest is written in further rounds. An
      // interrupted call is repeated; any other failure gives up this chunk and the loop goes on
      // with the next.
      ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      p += w;
      left -= static_cast<size_t>(w);
    }
    // Counts from the previous due time, not from now, so the time spent writing does not add up
    // to a drift.
    next += std::chrono::milliseconds(20);
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
}

void PulseServer::Stop() {
  stop_.store(true);
  // The feeder is joined while the server still runs and reads, so a write waiting on a full pipe
  // can finish.
  if (feeder_.joinable()) feeder_.join();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto until = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    // Gives the server up to five seconds to end by itself, then kills it. Either way it is
    // reaped, so no zombie remains.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
      if (Clock::now() > until) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
  if (!root_.empty()) {
    std::error_code ec;
    // The error_code form does not throw, which matters because the destructor calls Stop.
    // Clearing root_ makes a second Stop do nothing here.
    fs::remove_all(root_, ec);
    root_.clear();
  }
}

}  // namespace talkline_test

#endif
