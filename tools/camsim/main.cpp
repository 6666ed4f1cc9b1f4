// camsim: a camera emulator for the talk. It parses its options, starts the
// receiver they ask for, runs until --seconds, --once or a signal, and prints
// a one-line summary.
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/camsim/http_receiver.h"
#include "tools/camsim/options.h"
#include "tools/camsim/password_file.h"
#include "tools/camsim/summary.h"
#include "tools/camsim/udp_receiver.h"
#include "tools/camsim/wav_writer.h"
#include "tools/common/command_line.h"

namespace {

using namespace camsim;
using Clock = std::chrono::steady_clock;

constexpr char kProgram[] = "camsim";

// The handler sets it and the receiver's Run watches it, so a signal ends the run in the normal
// way, with the file closed and the summary printed.
std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

void CatchSignals() {
  // Writing to a connection that the client has closed would otherwise end the process; ignored,
  // the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Zeroed, so sa_flags lacks SA_RESTART: a blocking read that a signal interrupts returns with
  // EINTR and does not start over.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

int Fail(const std::string& message, int exitCode = 1) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  return exitCode;
}

Clock::time_point Deadline(const Options& options) {
  // The clock never reaches max(), so a `now < deadline` test stays true. Adding anything to this
  // value would overflow.
  if (options.seconds <= 0) return Clock::time_point::max();
  // Counted from this call, which comes after the socket is open, so setup does not use up
  // --seconds.
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.seconds));
}

// Port 0 picked a free port: its number is the first line of standard output.
void AnnouncePort(const ListenAddress& listen, int port) {
  if (listen.port != 0) return;
  std::printf("%d\n", port);
  // Output to a pipe is buffered: without the flush, a script waiting for the port would see it
  // only at exit.
  std::fflush(stdout);
}

void PrintSummary(const Summary& summary) {
  std::printf("%s\n", FormatSummary(summary).c_str());
  std::fflush(stdout);
}

int RunUdp(const Options& options) {
  UdpConfig udp;
  udp.listen = options.udpListen;
  udp.codec = options.udpCodec;
  udp.msbFirst = options.msbFirst;
  udp.once = options.once;
  udp.rtp = options.rtp;
  std::string error;
  WavWriter wav;
  // Opened before the socket, so a path that cannot be written ends the run before a port is
  // announced.
  if (!wav.Open(options.wavPath, 8000, &error)) return Fail(error);
  UdpReceiver receiver;
  if (!receiver.Open(udp, &error)) return Fail(error);
  AnnouncePort(options.udpListen, receiver.Port());
  if (!options.quiet)
    std::fprintf(stderr, "%s: listening for the UDP talk on %s\n", kProgram,
                 FormatAddress(options.udpListen.host, receiver.Port()).c_str());
  Summary summary;
  receiver.Run(g_stop, Deadline(options), &wav, &summary);
  // Closed before the summary goes out, so a reader that waits for that line does not open the
  // file too early.
  wav.Close();
  PrintSummary(summary);
  return 0;
}

int RunHttp(const Options& options) {
  HttpConfig http;
  http.listen = options.httpListen;
  http.law = options.law;
  http.once = options.once;
  http.quiet = options.quiet;
  std::string error;
  // The user name alone decides whether Digest is demanded. CheckHttp has already made sure that a
  // password file comes with it and that the realm is not empty.
  if (!options.user.empty()) {
    http.demandAuth = true;
    http.user = options.user;
    http.realm = options.realm;
    // Status 2, as for a refused command line, where the other failures here return 1.
    if (!ReadPasswordFile(options.passwordFile, &http.password, &error)) return Fail(error, 2);
    if (http.password.size() > 35 && !options.quiet)
      std::fprintf(stderr, "%s: note: the password is longer than the 35 bytes a talk carries\n", kProgram);
  }
  WavWriter wav;
  // The file is optional over HTTP; without --wav the receiver gets a writer that was never
  // opened.
  if (!options.wavPath.empty() && !wav.Open(options.wavPath, 8000, &error)) return Fail(error);
  HttpReceiver receiver;
  if (!receiver.Open(http, &error)) return Fail(error);
  AnnouncePort(options.httpListen, receiver.Port());
  if (!options.quiet)
    std::fprintf(stderr, "%s: listening for the HTTP talk on %s%s\n", kProgram,
                 FormatAddress(options.httpListen.host, receiver.Port()).c_str(),
                 http.demandAuth ? " (Digest required)" : "");
  Summary summary;
  receiver.Run(g_stop, Deadline(options), &wav, &summary);
  wav.Close();
  PrintSummary(summary);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return camtalk_tools::UsageError(kProgram, error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (options.version) return camtalk_tools::PrintVersion(kProgram);
  CatchSignals();
  // ParseOptions refuses both transports together as well as neither, so no --udp means --http was
  // given.
  return options.udp ? RunUdp(options) : RunHttp(options);
}
