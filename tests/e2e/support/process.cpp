/*
 * Starts children with fork and exec, with their standard streams redirected to files, and reads
 * those files back as results. Execute blocks until the child ends or its limit passes; Background
 * leaves it running and tracks it through Running, which also reaps it. Both share ExecChild for
 * the child side and ExitCode for the status. The temporary files live under one base directory in
 * the build tree, which TempBase creates on demand.
 */
#include "e2e/support/process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {

namespace {

// The pointers borrow the strings' storage, so args must outlive the result. execvp needs the
// closing null pointer.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: sets the environment, wires the descriptors and executes.
[[noreturn]] void ExecChild(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                            int in, int out, int err) {
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  // The files were opened with O_CLOEXEC, but dup2 copies do not carry that flag, so the new
  // program keeps just descriptors 0, 1 and 2.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // The child leads its own process group, which lets kill(-pid) reach helpers it has spawned
  // without hitting the test itself.
  setpgid(0, 0);
  auto argv = Argv(args);
  execvp(argv[0], argv.data());  // a bare name is looked up on PATH (ffmpeg, sox)
  std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
  // _exit skips the exit handlers and buffered streams inherited from the parent, which must not
  // run twice. 127 is the shell's code for a command that cannot be run.
  _exit(127);
}

// A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
int ExitCode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string TempBase() {
  std::string base = std::string(CAMTALK_BINARY_DIR) + "/e2e-tmp";
  std::filesystem::create_directories(base);
  return base;
}

}  // namespace

std::string Tool(const std::string& name) { return std::string(CAMTALK_BIN_DIR) + "/" + name; }

RunResult Execute(const std::vector<std::string>& args, std::chrono::milliseconds limit,
              const std::map<std::string, std::string>& env, const std::string& input) {
  TempDir dir;
  std::string inPath = dir.File("stdin"), outPath = dir.File("stdout"), errPath = dir.File("stderr");
  // Files rather than pipes: a child with much output never blocks on a full pipe while the parent
  // merely polls for its end.
  WriteFile(inPath, input);
  RunResult r;
  int in = open(inPath.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = fork();
  if (pid == 0) ExecChild(args, env, in, out, err);
  close(in);
  close(out);
  close(err);
  // A failed fork returns the defaults: exit code -1, not timed out, no output.
  if (pid < 0) return r;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid, SIGKILL);
      // Blocks until the killed child is reaped, so status is final and no zombie stays behind.
      waitpid(pid, &status, 0);
      r.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  r.exitCode = ExitCode(status);
  r.out = ReadFile(outPath);
  r.err = ReadFile(errPath);
  return r;
}

Background::~Background() {
  if (pid_ > 0 && !reaped_) Stop(SIGKILL, std::chrono::milliseconds(0));
  if (!outPath_.empty()) {
    std::remove(outPath_.c_str());
    std::remove(errPath_.c_str());
  }
}

bool Background::Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  static int serial = 0;
  // The process id keeps parallel test programs apart, the serial number the children within one
  // program. For example, process 70 names its second child's files bg-70-2.out and bg-70-2.err.
  std::string base = TempBase() + "/bg-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  outPath_ = base + ".out";
  errPath_ = base + ".err";
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = fork();
  if (pid_ == 0) ExecChild(args, env, in, out, err);
  close(in);
  close(out);
  close(err);
  return pid_ > 0;
}

std::string Background::Output() const { return ReadFile(outPath_) + ReadFile(errPath_); }

// Not a pure query: the call that finds the child ended also reaps it and stores its status. After
// that reaped_ prevents further waits on an id the system may have given to another process.
bool Background::Running() {
  if (pid_ <= 0 || reaped_) return false;
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

bool Background::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Output().find(text) != std::string::npos) return true;
    // Output is read once more after the child has ended, since it may have written the text
    // between the first read and its exit.
    if (!Running()) return Output().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

RunResult Background::Stop(int signal, std::chrono::milliseconds limit) {
  RunResult r;
  auto waitFor = [&](std::chrono::milliseconds span) {
    auto deadline = std::chrono::steady_clock::now() + span;
    // The body runs before the deadline is tested, so even a span of zero checks the child once.
    do {
      if (!Running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return !Running();
  };
  // With a limit of 0 the signal goes out almost at once. The child then has ten seconds to shut
  // down before its whole group is killed.
  if (pid_ > 0 && !waitFor(limit)) {
    kill(pid_, signal);
    if (!waitFor(std::chrono::seconds(10))) {
      r.timedOut = true;
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
  }
  // Stays -1 if no child was ever started; a child ended by SIGTERM (15) gives 143.
  r.exitCode = reaped_ ? ExitCode(status_) : -1;
  r.out = ReadFile(outPath_);
  r.err = ReadFile(errPath_);
  return r;
}

TempDir::TempDir() {
  std::string pattern = TempBase() + "/XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer ending in a null
  // byte. On failure path_ stays empty and the destructor removes nothing.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Setting E2E_KEEP in the environment leaves the directory for inspection. The error code keeps
  // a failed removal from throwing out of the destructor.
  if (!path_.empty() && !std::getenv("E2E_KEEP")) std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
  return static_cast<bool>(f);
}

bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket is
// closed again, so the port is not reserved: another process can take it before the caller does.
// Returns -1 on failure.
int FreePort(bool udp) {
  int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace e2e
