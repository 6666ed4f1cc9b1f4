// camsim: a camera emulator for the talk. It parses its options, starts the
// receivers they ask for, runs until --seconds or a signal, and prints a
// one-line summary.
#include <csignal>
#include <cstdio>
#include <string>

#include "tools/camsim/http_receiver.h"
#include "tools/camsim/options.h"
#include "tools/camsim/password_file.h"
#include "tools/camsim/summary.h"
#include "tools/camsim/udp_receiver.h"
#include "tools/camsim/wav_writer.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

int Fail(const std::string& message) {
  std::fprintf(stderr, "camsim: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace camsim;
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "camsim: %s\n%s", error.c_str(), UsageText());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }

  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  const auto deadlineFor = [&options](std::chrono::steady_clock::time_point start) {
    return options.seconds > 0 ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                             std::chrono::duration<double>(options.seconds))
                               : std::chrono::steady_clock::time_point::max();
  };

  if (options.udp) {
    UdpConfig udp;
    udp.listen = options.udpListen;
    udp.codec = options.udpCodec;
    udp.msbFirst = options.msbFirst;
    udp.once = options.once;
    WavWriter wav;
    if (!wav.Open(options.wavPath, 8000, &error)) return Fail(error);
    UdpReceiver receiver;
    if (!receiver.Open(udp, &error)) return Fail(error);
    if (options.udpListen.port == 0) {
      std::printf("%d\n", receiver.Port());
      std::fflush(stdout);
    }
    std::fprintf(stderr, "camsim: listening for the UDP talk on %s\n",
                 FormatAddress(options.udpListen.host, receiver.Port()).c_str());
    Summary summary;
    receiver.Run(g_stop, deadlineFor(std::chrono::steady_clock::now()), &wav, &summary);
    wav.Close();
    std::printf("%s\n", FormatSummary(summary).c_str());
    std::fflush(stdout);
    return 0;
  }

  HttpConfig http;
  http.listen = options.httpListen;
  http.law = options.law;
  http.once = options.once;
  if (!options.user.empty()) {
    http.demandAuth = true;
    http.user = options.user;
    http.realm = options.realm;
    if (!ReadPasswordFile(options.passwordFile, &http.password, &error)) return Fail(error);
    if (http.password.size() > 35)
      std::fprintf(stderr, "camsim: note: the password is longer than the 35 bytes a talk carries\n");
  }

  WavWriter wav;
  if (!options.wavPath.empty() && !wav.Open(options.wavPath, 8000, &error)) return Fail(error);

  HttpReceiver receiver;
  if (!receiver.Open(http, &error)) return Fail(error);
  if (options.httpListen.port == 0) {
    std::printf("%d\n", receiver.Port());
    std::fflush(stdout);
  }
  std::fprintf(stderr, "camsim: listening for the HTTP talk on %s%s\n",
               FormatAddress(options.httpListen.host, receiver.Port()).c_str(),
               http.demandAuth ? " (Digest required)" : "");

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = options.seconds > 0
                            ? start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(options.seconds))
                            : std::chrono::steady_clock::time_point::max();
  Summary summary;
  receiver.Run(g_stop, deadline, &wav, &summary);
  wav.Close();
  std::printf("%s\n", FormatSummary(summary).c_str());
  std::fflush(stdout);
  return 0;
}
