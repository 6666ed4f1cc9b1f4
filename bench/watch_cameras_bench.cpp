// ocula-watch over 16 cameras at once against FFmpeg alone: the demo clip
// 16 times as files, decoded as fast as possible. One iteration runs both
// side by side: 16 FFmpeg decoders (one thread each, as ocula-watch decodes)
// that scale every frame to 320 x 240 BGR and drop it, then one ocula-watch
// with the 16 inputs, motion and tamper detection and the events. Reports
// the frames per second of each over the whole run and what the analysis
// adds to the decode-only time (the goal: at most 15 %).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifndef CAMTALK_BIN_DIR
#define CAMTALK_BIN_DIR "."
#endif

namespace {

constexpr int kCameras = 16;

std::string Clip() {
  const char* c = std::getenv("DEMO_CLIP");
  return c ? c : "/usr/share/doc/opencv-doc/examples/data/vtest.avi";
}

pid_t Spawn(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

bool WaitAll(const std::vector<pid_t>& pids) {
  bool ok = true;
  for (pid_t p : pids) {
    int status = 0;
    ok = waitpid(p, &status, 0) == p && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Frames of the clip, counted by FFmpeg once.
long ClipFrames() {
  static long frames = [] {
    std::string cmd = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 '" +
                      Clip() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    long n = 0;
    if (p && std::fscanf(p, "%ld", &n) != 1) n = 0;
    if (p) pclose(p);
    return n;
  }();
  return frames;
}

void BM_SixteenCamerasAgainstDecodeOnly(benchmark::State& state) {
  long frames = ClipFrames();
  if (frames <= 0) {
    state.SkipWithError(("cannot read the demo clip " + Clip() + " (Debian package opencv-doc)").c_str());
    return;
  }
  char dir[] = "/tmp/watch-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no scratch directory");
    return;
  }
  std::string cameras = std::string(dir) + "/cameras.toml";
  {
    std::ofstream f(cameras);
    for (int i = 1; i <= kCameras; ++i) f << "[[camera]]\nname = \"cam" << i << "\"\nurl = \"" << Clip() << "\"\n";
  }
  double decodeSeconds = 0, watchSeconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> decoders;
    for (int i = 0; i < kCameras; ++i)
      decoders.push_back(Spawn({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", Clip(), "-vf",
                                "scale=320:240:flags=bilinear,format=bgr24", "-f", "null", "-"}));
    if (!WaitAll(decoders)) {
      state.SkipWithError("ffmpeg failed");
      break;
    }
    decodeSeconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    if (!WaitAll({Spawn({CAMTALK_BIN_DIR "/ocula-watch", "-q", "--cameras", cameras, "--events", "/dev/null"})})) {
      state.SkipWithError("ocula-watch failed");
      break;
    }
    watchSeconds = Seconds(start);
    state.SetIterationTime(decodeSeconds + watchSeconds);
  }
  double total = static_cast<double>(frames) * kCameras;
  state.counters["decode_fps"] = total / decodeSeconds;
  state.counters["watch_fps"] = total / watchSeconds;
  state.counters["added_pct"] = (watchSeconds / decodeSeconds - 1) * 100;
  std::remove(cameras.c_str());
  rmdir(dir);
}
BENCHMARK(BM_SixteenCamerasAgainstDecodeOnly)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
