/*
 * Builds a delayed link out of two network namespaces and runs commands on either side of it. Open
 * goes in a fixed order: root and tools, a far namespace pinned by a forked child, a new namespace
 * for the calling thread, addresses, the hub, the filter, and last two probing connects. It
 * records pids, descriptors and the scratch path in members as it goes, so the destructor can also
 * take down a half-built link. Run waits for setup commands to finish, while Spawn alone leaves
 * the hub and the filter running.
 */
#include "talkline/support/delayed_link_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace talkline_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNearTap = "tlnear";
constexpr const char* kFarTap = "tlfar";
// Has the locally administered bit set. The permanent neighbour entry made in Open uses it, so
// frames to kSilentAddress go out at once instead of the connect failing in address resolution.
constexpr const char* kSilentMac = "02:00:0a:c9:00:03";

// Returns a full path because posix_spawn, unlike posix_spawnp, does not search PATH. The system
// directories are added last, so a PATH without sbin still finds ip. Empty PATH entries are
// skipped, and an empty result means not found.
std::string FindTool(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string candidate = path.substr(start, end - start) + "/" + name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::string();
}

// Waits up to timeoutMs for pid to end; kills it when it does not.
void Reap(pid_t pid, int timeoutMs) {
  if (pid <= 0) return;
  auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int status = 0;
  // Zero means still running; an error such as a pid that was already reaped ends the loop too.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

DelayedLink::~DelayedLink() {
  if (feedPipe_ >= 0) close(feedPipe_);  // the hub and the filter end on their input's end
  for (pid_t pid : {filter_, hub_}) {
    // Comes on top of the closed input. Each program has about 3 s to end before Reap kills it.
    if (pid > 0) kill(pid, SIGTERM);
    Reap(pid, 3000);
  }
  // Closing this ends the holder's blocking read, so it exits by itself. It has to precede Reap,
  // which would otherwise wait its full time and kill the child.
  if (farHolderPipe_ >= 0) close(farHolderPipe_);
  Reap(farHolder_, 3000);
  // setns moves the calling thread alone, so the object must be destroyed on the thread that
  // called Open.
  if (moved_ && savedNs_ >= 0) setns(savedNs_, CLONE_NEWNET);
  if (savedNs_ >= 0) close(savedNs_);
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// Needs farNs_, which Open sets. The "--" ends nsenter's own options, so flags in argv reach the
// program.
std::vector<std::string> DelayedLink::FarCommand(const std::vector<std::string>& argv) const {
  std::vector<std::string> cmd = {FindTool("nsenter"), "--net=" + farNs_, "--"};
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  return cmd;
}

pid_t DelayedLink::Spawn(const std::vector<std::string>& argv, bool far, int stdinFd, const std::string& log) {
  std::vector<std::string> cmd = far ? FarCommand(argv) : argv;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Append mode lets successive Run calls share setup.log. Descriptor 1 must be opened before it
  // is copied to 2.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : cmd) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Succeeds just for a normal exit with status 0, and waits without a time limit, so it suits
// commands that end by themselves.
bool DelayedLink::Run(const std::vector<std::string>& argv, bool far, std::string* why) {
  const std::string log = dir_ + "/setup.log";
  pid_t pid = Spawn(argv, far, -1, log);
  int status = -1;
  if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string shown;
    for (const std::string& a : argv) shown += a + " ";
    std::error_code ignored;
    *why = "'" + shown + "' failed in the " + (far ? "far" : "near") + " namespace";
    return false;
  }
  return true;
}

// A refused connect is the success here: it proves that a frame went out and the answer came back.
bool DelayedLink::WaitConnectRefused(int timeoutMs, double* roundTripMs) {
  // Nothing listens on the far end's port 9: a reset answers the connect
  // once the link carries frames both ways.
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    inet_pton(AF_INET, kFarAddress, &to.sin_addr);
    const auto start = Clock::now();
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    int error = rc == 0 ? 0 : errno;
    // The socket is non-blocking, so connect returns at once and SO_ERROR holds the outcome when
    // poll wakes. After a silent second, error is still EINPROGRESS and the loop tries again with
    // a new socket.
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) {
        socklen_t len = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      }
    }
    close(fd);
    if (error == ECONNREFUSED) {
      *roundTripMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool DelayedLink::Open(int roundTripMs, std::string* why) {
  if (geteuid() != 0) {
    *why = "network namespaces and tap devices need root";
    return false;
  }
  const std::string ip = FindTool("ip"), hub = FindTool("vde_switch"), filter = FindTool("wirefilter");
  if (ip.empty() || hub.empty() || filter.empty() || FindTool("nsenter").empty()) {
    *why = "needs ip, nsenter, vde_switch and wirefilter (Debian: iproute2, util-linux, vde2)";
    return false;
  }
  char tmpl[] = "/tmp/delayed-link-XXXXXX";
  if (!mkdtemp(tmpl)) {
    *why = "no scratch directory";
    return false;
  }
  dir_ = tmpl;

  // The far namespace, held by a child that waits for its pipe to close.
  int hold[2], ready[2];
  if (pipe2(hold, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return false;
  }
  farHolder_ = fork();
  if (farHolder_ == 0) {
    // The child must drop its own copy of the write end, or its read below would not see the pipe
    // close.
    close(hold[1]);
    close(ready[0]);
    char c = unshare(CLONE_NEWNET) == 0 ? '1' : '0';
    if (write(ready[1], &c, 1) != 1) _exit(1);
    while (read(hold[0], &c, 1) > 0) {
    }
    // _exit skips the exit handlers and static destructors copied from the test process.
    _exit(0);
  }
  close(hold[0]);
  // Lets the read below return 0 instead of blocking if the child dies before it reports.
  close(ready[1]);
  farHolderPipe_ = hold[1];
  char c = '0';
  bool farMade = farHolder_ > 0 && read(ready[0], &c, 1) == 1 && c == '1';
  close(ready[0]);
  if (!farMade) {
    *why = "cannot make a network namespace";
    return false;
  }
  // This path names the namespace as long as the holder lives, which is why the child stays
  // around.
  farNs_ = "/proc/" + std::to_string(farHolder_) + "/ns/net";

  // The near namespace: this thread's own from here on.
  savedNs_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  // The old namespace must be opened before unshare, or there would be no way back. Threads
  // started from this one later inherit the new namespace.
  if (savedNs_ < 0 || unshare(CLONE_NEWNET) != 0) {
    *why = "cannot move this thread into a network namespace";
    return false;
  }
  moved_ = true;

  const std::string prefix = "10.201.0.";
  // Each tap must exist before it gets an address, and the first failure stops the chain with its
  // reason in why. The /24 addresses give both sides a route to each other, so no route is added.
  if (!Run({ip, "link", "set", "lo", "up"}, false, why) ||
      !Run({ip, "tuntap", "add", "dev", kNearTap, "mode", "tap"}, false, why) ||
      !Run({ip, "addr", "add", std::string(kNearAddress) + "/24", "dev", kNearTap}, false, why) ||
      !Run({ip, "link", "set", kNearTap, "up"}, false, why) ||
      !Run({ip, "neigh", "replace", kSilentAddress, "lladdr", kSilentMac, "dev", kNearTap, "nud", "permanent"}, false,
           why) ||
      !Run({ip, "link", "set", "lo", "up"}, true, why) ||
      !Run({ip, "tuntap", "add", "dev", kFarTap, "mode", "tap"}, true, why) ||
      !Run({ip, "addr", "add", std::string(kFarAddress) + "/24", "dev", kFarTap}, true, why) ||
      !Run({ip, "link", "set", kFarTap, "up"}, true, why))
    return false;

  int feed[2];
  if (pipe2(feed, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return false;
  }
  // Kept open for the life of the link, since its closing is the end signal for both programs.
  feedPipe_ = feed[1];
  const std::string hubSocket = dir_ + "/hub";
  hub_ = Spawn({hub, "--hub", "--tap", kNearTap, "--sock", hubSocket}, false, feed[0], dir_ + "/hub.log");
  struct stat st {};
  const auto until = Clock::now() + std::chrono::seconds(5);
  // The filter attaches to the hub's socket, so it must not start before the hub has created it.
  // After 5 s the code goes on anyway and leaves the verdict to the connects below.
  while (hub_ > 0 && stat((hubSocket + "/ctl").c_str(), &st) != 0 && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The filter delays each direction by this much: 200 gives 100 each way, while an odd 25 gives
  // 12 and so 24 in all.
  const int oneWayMs = roundTripMs / 2;
  // Runs in the far namespace, where its tap is, yet reaches the hub because a socket named by a
  // file path is not tied to a network namespace.
  if (hub_ > 0)
    filter_ = Spawn({filter, "-v", hubSocket + ":tap://" + kFarTap, "-d", std::to_string(oneWayMs)}, true, feed[0],
                    dir_ + "/filter.log");
  close(feed[0]);
  if (hub_ <= 0 || filter_ <= 0) {
    *why = "cannot start vde_switch or wirefilter";
    return false;
  }
  double first = 0;
  // The first connect may include start-up and address resolution, so its time is dropped. The
  // second one gives the measured round trip.
  if (!WaitConnectRefused(15000, &first) || !WaitConnectRefused(5000, &measuredRoundTripMs_)) {
    *why = "the link carries nothing (see " + dir_ + "/*.log)";
    return false;
  }
  return true;
}

}  // namespace talkline_test
