// Tamper detection: analysed and paced-out calls of Vidan_TamperDetect, a
// 65-channel load, and the stages of one analysis.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "include/ocula.h"
#include "ocula/tamper/gray_conversion.h"
#include "ocula/tamper/haar_decomposition.h"
#include "ocula/tamper/scene_change.h"
#include "ocula/tamper/sharpness_analysis.h"
#include "ocula/tamper/tamper_decision.h"

namespace {

// Times tamper detection at two levels: whole Vidan_TamperDetect calls on a channel, and the
// separate ocula functions on one 320 x 240 picture. SceneFrame draws the pictures from given
// seeds before the timed loops start, so drawing costs nothing in the results. The whole-call
// benchmarks open their channels, loop, then end them; those that need control of time first
// install a BenchClock and remove it afterwards, because the tick source is shared by the
// benchmarks that follow. SceneGray does the gray conversion once for the later stages, so they
// are timed without it.
enum class Scene { kNatural, kBlack, kMonochrome };

// A camera-like view: shaded background, a few hard-edged objects, sensor
// noise. Monochrome: the same in gray (night mode), every pixel r = g = b.
std::vector<uint8_t> SceneFrame(int width, int height, Scene scene, unsigned seed = 1) {
  // The vector starts zero-filled, which already is the black scene, so that case returns before
  // any noise is drawn.
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  if (scene == Scene::kBlack) return frame;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> noise(-6, 6);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Shading runs with the position: at x = 160, y = 120 of 320 x 240, r = 40 + 60 = 100 and g
      // = 60 + 50 = 110.
      int r = 40 + x * 120 / width, g = 60 + y * 100 / height, b = 90;
      // Cells of 40 x 30 pixels form diagonal bands: x = 200, y = 0 gives 5 + 0, divisible by 5,
      // so that cell is yellow.
      if ((x / 40 + y / 30) % 5 == 0) r = 220, g = 200, b = 40;
      // Comes after the bands, so it covers them. At 320 x 240 it fills x 107 to 159 and y 61 to
      // 239.
      if (x > width / 3 && x < width / 2 && y > height / 4) r = 20, g = 30, b = 160;
      uint8_t* p = &frame[(static_cast<size_t>(y) * width + x) * 3];
      // One draw per pixel, shared by its three channels. Two seeds therefore give the same view
      // with different noise.
      const int n = noise(random);
      auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
      if (scene == Scene::kMonochrome) {
        p[0] = p[1] = p[2] = clamp((r + g + b) / 3 + n);
      } else {
        p[0] = clamp(r + n), p[1] = clamp(g + n), p[2] = clamp(b + n);
      }
    }
  }
  return frame;
}

// Tick advances the time before returning it, so the first reading is already one step on. With
// step 0 the time stands still unless the benchmark changes now itself.
struct BenchClock {
  unsigned now = 0;
  unsigned step = 0;
  static unsigned Tick(void* context) {
    auto* clock = static_cast<BenchClock*>(context);
    clock->now += clock->step;
    return clock->now;
  }
};

// Every call analyses: the clock moves 1000 ms at each reading.
void AnalysedCall(benchmark::State& state, int width, int height, Scene scene, bool twoBytePixels = false) {
  BenchClock clock;
  clock.step = 1000;
  Vidan_SetTickSource(&BenchClock::Tick, &clock);
  Vidan_TamperDetectInit(0, width, height);
  const std::vector<uint8_t> a = SceneFrame(width, height, scene, 1);
  const std::vector<uint8_t> b = SceneFrame(width, height, scene, 2);
  float ratio = 0, blur = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    // Alternates the two noise versions, starting with a, so that consecutive calls never get the
    // same buffer.
    benchmark::DoNotOptimize(
        Vidan_TamperDetect(0, (frames++ & 1) ? b.data() : a.data(), &ratio, &blur, twoBytePixels ? 1 : 0));
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  Vidan_TamperDetectEnd(0);
  // The tick source holds a pointer to the local clock, so it must be cleared before this function
  // returns.
  Vidan_SetTickSource(nullptr, nullptr);
}

void BM_Analysed320x240(benchmark::State& state) { AnalysedCall(state, 320, 240, Scene::kNatural); }
void BM_Analysed320x240Black(benchmark::State& state) { AnalysedCall(state, 320, 240, Scene::kBlack); }
void BM_Analysed320x240Monochrome(benchmark::State& state) { AnalysedCall(state, 320, 240, Scene::kMonochrome); }
// Two-byte pixels: the first 2/3 of the three-byte scene, taken as RGB565.
void BM_Analysed320x240Rgb565(benchmark::State& state) { AnalysedCall(state, 320, 240, Scene::kNatural, true); }
void BM_Analysed640x480(benchmark::State& state) { AnalysedCall(state, 640, 480, Scene::kNatural); }
void BM_Analysed1280x720(benchmark::State& state) { AnalysedCall(state, 1280, 720, Scene::kNatural); }
BENCHMARK(BM_Analysed320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysed320x240Black)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysed320x240Monochrome)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysed320x240Rgb565)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysed640x480)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Analysed1280x720)->Unit(benchmark::kMicrosecond);

// Calls inside the pacing interval, on a host clock and on the default clock.
void BM_PacedOutHostClock(benchmark::State& state) {
  BenchClock clock;
  // Step stays 0, so every reading returns 0 and no time passes between calls.
  Vidan_SetTickSource(&BenchClock::Tick, &clock);
  Vidan_TamperDetectInit(0, 320, 240);
  const std::vector<uint8_t> frame = SceneFrame(320, 240, Scene::kNatural);
  float ratio = 0, blur = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Vidan_TamperDetect(0, frame.data(), &ratio, &blur, 0));
  Vidan_TamperDetectEnd(0);
  Vidan_SetTickSource(nullptr, nullptr);
}
void BM_PacedOutDefaultClock(benchmark::State& state) {
  // Installs no tick source and so depends on the earlier benchmarks having cleared theirs.
  Vidan_TamperDetectInit(0, 320, 240);
  const std::vector<uint8_t> frame = SceneFrame(320, 240, Scene::kNatural);
  float ratio = 0, blur = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Vidan_TamperDetect(0, frame.data(), &ratio, &blur, 0));
  Vidan_TamperDetectEnd(0);
}
BENCHMARK(BM_PacedOutHostClock);
BENCHMARK(BM_PacedOutDefaultClock);

// 65 channels of 320 x 240, each offered 25 frames a second: one iteration
// is one second of that load. "core %" is the share of one core it takes.
void BM_SixtyFiveChannelsAt25fps(benchmark::State& state) {
  BenchClock clock;
  Vidan_SetTickSource(&BenchClock::Tick, &clock);
  for (int c = 0; c < 65; ++c) Vidan_TamperDetectInit(c, 320, 240);
  const std::vector<uint8_t> a = SceneFrame(320, 240, Scene::kNatural, 1);
  const std::vector<uint8_t> b = SceneFrame(320, 240, Scene::kNatural, 2);
  float ratio = 0, blur = 0;
  int64_t analysed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int frame = 0; frame < 25; ++frame) {
      // The only thing that moves this clock: 25 frames of 40 ms make 1000 ms per iteration, and
      // all 65 channels see the same time within a frame.
      clock.now += 40;
      for (int c = 0; c < 65; ++c) {
        // Adds 1 for each call that returns zero or more; the sum is not reported, only kept from
        // being optimised away.
        analysed += Vidan_TamperDetect(c, (frame & 1) ? b.data() : a.data(), &ratio, &blur, 0) >= 0;
      }
    }
  }
  // Read straight after the loop, so ending the channels is not counted. Ten iterations in 0.5 s
  // would give 100 * 0.5 / 10 = 5 percent.
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(analysed);
  // Seconds of work per simulated second, in percent of one core.
  state.counters["core_percent"] = 100.0 * spent.count() / static_cast<double>(state.iterations());
  for (int c = 0; c < 65; ++c) Vidan_TamperDetectEnd(c);
  Vidan_SetTickSource(nullptr, nullptr);
}
BENCHMARK(BM_SixtyFiveChannelsAt25fps)->Unit(benchmark::kMillisecond);

// Stages of one 320 x 240 analysis.
void BM_GrayConversion(benchmark::State& state) {
  // The argument is cast to Scene, so 0, 1 and 2 mean natural, black and monochrome; reordering
  // the enum changes what each result measures.
  const std::vector<uint8_t> frame = SceneFrame(320, 240, static_cast<Scene>(state.range(0)));
  std::vector<uint8_t> gray(76800);
  for (auto _ : state) {
    ocula::ConvertToGray(frame.data(), gray.size(), false, gray.data());
    // Makes the compiler assume the gray buffer is read, so the writes to it must really happen.
    benchmark::ClobberMemory();
  }
  // Items are pixels, 320 * 240 = 76800 per iteration, so the rate reads as pixels per second.
  state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_GrayConversion)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_GrayConversionRgb565(benchmark::State& state) {
  std::vector<uint8_t> frame(2 * 76800);
  std::mt19937 random(5);
  // Random bytes vary both halves of each two-byte pixel; the fixed seed repeats the same input in
  // each run.
  for (auto& byte : frame) byte = static_cast<uint8_t>(random());
  std::vector<uint8_t> gray(76800);
  for (auto _ : state) {
    ocula::ConvertToGray(frame.data(), gray.size(), true, gray.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 76800);
}
BENCHMARK(BM_GrayConversionRgb565)->Unit(benchmark::kMicrosecond);

std::vector<uint8_t> SceneGray() {
  const std::vector<uint8_t> frame = SceneFrame(320, 240, Scene::kNatural);
  std::vector<uint8_t> gray(76800);
  ocula::ConvertToGray(frame.data(), gray.size(), false, gray.data());
  return gray;
}

void BM_HaarDecomposition(benchmark::State& state) {
  // Const, so each iteration starts from the same picture.
  const std::vector<uint8_t> gray = SceneGray();
  for (auto _ : state) {
    ocula::HaarDecompose(gray.data(), 320, 320, 240);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HaarDecomposition)->Unit(benchmark::kMicrosecond);

void BM_SharpnessAnalysis(benchmark::State& state) {
  const std::vector<uint8_t> gray = SceneGray();
  float sharp = 0, blur = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ocula::SharpnessAnalysis(gray.data(), 320, 240, &sharp, &blur));
}
BENCHMARK(BM_SharpnessAnalysis)->Unit(benchmark::kMicrosecond);

void BM_TamperDecision(benchmark::State& state) {
  const std::vector<uint8_t> gray = SceneGray();
  float blur = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ocula::TamperDecision(gray.data(), 320, 240, &blur));
}
BENCHMARK(BM_TamperDecision)->Unit(benchmark::kMicrosecond);

void BM_SceneChangeCompare(benchmark::State& state) {
  const std::vector<uint8_t> gray = SceneGray();
  // The reference starts as a copy of the gray picture. Both buffers live outside the loop, so
  // whatever a call writes there is carried into the next.
  std::vector<uint8_t> reference(gray), current(76800);
  float ratio = 0;
  for (auto _ : state) {
    // Count and flag are passed by address, so they are set afresh for each call.
    int32_t count = 2;  // a comparing check every time
    uint8_t flag = 0;
    ocula::SceneChangeCheck(gray.data(), 320, 240, &ratio, &flag, reference.data(), current.data(), &count);
    benchmark::DoNotOptimize(flag);
  }
}
BENCHMARK(BM_SceneChangeCompare)->Unit(benchmark::kMicrosecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be a global function.
BENCHMARK_MAIN();
