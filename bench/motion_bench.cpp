// Speed of motion detection: the process-wide export on 320 x 240 frames per
// scene, its stages, and detector objects at 320 x 240 and 1280 x 720.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "include/ocula.h"
#include "ocula/motion/bit_plane.h"
#include "ocula/platform/processor_features.h"
#include "ocula/motion/frame_difference.h"
#include "ocula/motion/morphology.h"
#include "ocula/motion/motion_frame.h"
#include "ocula/motion/motion_labelling.h"
#include "ocula/motion/motion_state.h"
#include "ocula/motion/smoothing.h"

namespace {

using namespace ocula;
using Frame = std::vector<unsigned char>;

constexpr int kSceneFrames = 64;

// The scenes: a textured background with a little sensor noise in every
// frame; with moving boxes, two boxes cross it a few pixels per frame (sizes
// and speeds in proportion to the frame). Plain boxes are solid, so only
// bands at their edges differ from frame to frame; the neighbourhood
// operations widen those by a fixed number of pixels, enough for objects at
// 320 x 240 but not at 1280 x 720. Textured boxes carry a pattern of their
// own that moves with them, so that at any size the whole box differs and is
// found as objects: the scene for comparing sizes. Random frames: noise only.
enum class Scene { kStatic, kMovingBoxes, kTexturedBoxes, kRandomFrames };

// A texel of box `box`'s pattern at (x, y) from its top left, in 320 x 240 units.
int BoxTexel(int x, int y, int box) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(box) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return 40 + static_cast<int>(h % 180);
}

std::vector<Frame> MakeScene(Scene scene, int width = kMotionWidth, int height = kMotionHeight) {
  std::mt19937 rng(7);
  const bool movers = scene == Scene::kMovingBoxes || scene == Scene::kTexturedBoxes;
  const bool textured = scene == Scene::kTexturedBoxes;
  const int sx = width / kMotionWidth > 0 ? width / kMotionWidth : 1;
  const int sy = height / kMotionHeight > 0 ? height / kMotionHeight : 1;
  std::vector<Frame> frames(kSceneFrames, Frame(static_cast<size_t>(width) * height * 3));
  for (int f = 0; f < kSceneFrames; ++f) {
    unsigned char* px = frames[f].data();
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x, px += 3) {
        if (scene == Scene::kRandomFrames) {
          px[0] = rng() & 0xFF, px[1] = rng() & 0xFF, px[2] = rng() & 0xFF;
          continue;
        }
        const int ux = x / sx, uy = y / sy;  // in 320 x 240 units
        const int base = 60 + ((ux / 8 + uy / 8) % 2) * 40 + (ux * uy) % 23;
        const int noise = static_cast<int>(rng() % 5) - 2;
        int v = base + noise;
        const int bx = (f * 3) % 260, by = 40;
        if (movers && ux >= bx && ux < bx + 50 && uy >= by && uy < by + 40)
          v = textured ? BoxTexel(ux - bx, uy - by, 1) : 220;
        const int cx = 200 - (f * 2) % 180, cy = 150;
        if (movers && ux >= cx && ux < cx + 30 && uy >= cy && uy < cy + 60)
          v = textured ? BoxTexel(ux - cx, uy - cy, 2) : 20;
        px[0] = static_cast<unsigned char>(v);
        px[1] = static_cast<unsigned char>(v + 5);
        px[2] = static_cast<unsigned char>(v - 5);
      }
    }
  }
  return frames;
}

void RunScene(benchmark::State& state, Scene scene) {
  const std::vector<Frame> pristine = MakeScene(scene);
  std::vector<Frame> frames = pristine;
  std::vector<unsigned char> mask(kMotionPixels);
  int i = 0;
  int64_t painted = 0;
  for (auto _ : state) {
    painted += Vidan_MotionDetect(frames[i].data(), kMotionWidth, kMotionHeight, mask.data());
    if (++i == kSceneFrames) {
      state.PauseTiming();
      frames = pristine;  // undo the red paint
      i = 0;
      state.ResumeTiming();
    }
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["painted%"] = 100.0 * static_cast<double>(painted) / static_cast<double>(state.iterations());
}

void BM_MotionDetect_StaticScene(benchmark::State& state) { RunScene(state, Scene::kStatic); }
void BM_MotionDetect_MovingBoxes(benchmark::State& state) { RunScene(state, Scene::kMovingBoxes); }
void BM_MotionDetect_TexturedBoxes(benchmark::State& state) { RunScene(state, Scene::kTexturedBoxes); }
void BM_MotionDetect_RandomFrames(benchmark::State& state) { RunScene(state, Scene::kRandomFrames); }
// The same without the AVX2 paths, as on a processor that lacks them.
void BM_MotionDetect_StaticScene_Portable(benchmark::State& state) {
  ForcePortablePaths(true);
  RunScene(state, Scene::kStatic);
  ForcePortablePaths(false);
}
BENCHMARK(BM_MotionDetect_StaticScene)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetect_StaticScene_Portable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetect_MovingBoxes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetect_TexturedBoxes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetect_RandomFrames)->Unit(benchmark::kMicrosecond);

// A detector object (Vidan_MotionProcess, default options) on the moving
// boxes, beside the process-wide export above: at 320 x 240 it should take
// the export's time, at 1280 x 720 at most 12 times it (the area's ratio).
void RunDetector(benchmark::State& state, Scene scene, int width, int height) {
  const std::vector<Frame> pristine = MakeScene(scene, width, height);
  std::vector<Frame> frames = pristine;
  std::vector<unsigned char> mask(static_cast<size_t>(width) * height);
  VidanMotionDetector* detector = Vidan_MotionOpen(width, height, nullptr);
  if (detector == nullptr) {
    state.SkipWithError("Vidan_MotionOpen failed");
    return;
  }
  VidanMotionResult result{};
  result.size = sizeof result;
  int i = 0;
  int64_t painted = 0;
  for (auto _ : state) {
    painted += Vidan_MotionProcess(detector, frames[i].data(), mask.data(), &result);
    if (++i == kSceneFrames) {
      state.PauseTiming();
      frames = pristine;
      i = 0;
      state.ResumeTiming();
    }
  }
  Vidan_MotionClose(detector);
  const double pixels = static_cast<double>(width) * height;
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["Mpixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * pixels / 1e6, benchmark::Counter::kIsRate);
  state.counters["painted%"] = 100.0 * static_cast<double>(painted) / static_cast<double>(state.iterations());
}

void BM_MotionDetector_MovingBoxes_320x240(benchmark::State& state) {
  RunDetector(state, Scene::kMovingBoxes, 320, 240);
}
void BM_MotionDetector_MovingBoxes_1280x720(benchmark::State& state) {
  RunDetector(state, Scene::kMovingBoxes, 1280, 720);
}
void BM_MotionDetector_TexturedBoxes_320x240(benchmark::State& state) {
  RunDetector(state, Scene::kTexturedBoxes, 320, 240);
}
void BM_MotionDetector_TexturedBoxes_1280x720(benchmark::State& state) {
  RunDetector(state, Scene::kTexturedBoxes, 1280, 720);
}
BENCHMARK(BM_MotionDetector_MovingBoxes_320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetector_MovingBoxes_1280x720)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetector_TexturedBoxes_320x240)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionDetector_TexturedBoxes_1280x720)->Unit(benchmark::kMicrosecond);

// The ratio above read off one run: each iteration is one pass of a scene
// through the export at 320 x 240, then one through a detector at
// 1280 x 720 (the same scene scaled: 12 times the pixels), so that both see
// the same load. Each call gets its frame as a decoder leaves it, just
// written into the caller's buffer (untimed), so that both sizes start from
// the same cache state: cycling 64 distinct frames would hand the export
// frames from the cache and the detector, whose 64 frames take 177 MB, frames
// from memory. Counters: the mean call of each, their ratio (the goal: at
// most 12), and the share of calls that painted at each size. The textured
// boxes are the like-for-like figure: objects at both sizes.
void BM_MotionDetector_1280x720_VersusExport(benchmark::State& state, Scene scene) {
  using Clock = std::chrono::steady_clock;
  constexpr int kWide = 1280, kHigh = 720;
  const std::vector<Frame> smallScene = MakeScene(scene);
  const std::vector<Frame> largeScene = MakeScene(scene, kWide, kHigh);
  Frame small(smallScene[0].size()), large(largeScene[0].size());
  std::vector<unsigned char> smallMask(kMotionPixels), largeMask(static_cast<size_t>(kWide) * kHigh);
  VidanMotionDetector* detector = Vidan_MotionOpen(kWide, kHigh, nullptr);
  if (detector == nullptr) {
    state.SkipWithError("Vidan_MotionOpen failed");
    return;
  }
  VidanMotionResult result{};
  result.size = sizeof result;
  Clock::duration exportTime{}, detectorTime{};
  int64_t exportPainted = 0, detectorPainted = 0;
  for (auto _ : state) {
    Clock::duration pass{};
    for (const Frame& f : smallScene) {
      std::memcpy(small.data(), f.data(), f.size());
      const Clock::time_point start = Clock::now();
      exportPainted += Vidan_MotionDetect(small.data(), kMotionWidth, kMotionHeight, smallMask.data());
      const Clock::duration call = Clock::now() - start;
      exportTime += call;
      pass += call;
    }
    for (const Frame& f : largeScene) {
      std::memcpy(large.data(), f.data(), f.size());
      const Clock::time_point start = Clock::now();
      detectorPainted += Vidan_MotionProcess(detector, large.data(), largeMask.data(), &result);
      const Clock::duration call = Clock::now() - start;
      detectorTime += call;
      pass += call;
    }
    state.SetIterationTime(std::chrono::duration<double>(pass).count());
  }
  Vidan_MotionClose(detector);
  const double calls = static_cast<double>(state.iterations()) * kSceneFrames;
  const double exportSeconds = std::chrono::duration<double>(exportTime).count();
  const double detectorSeconds = std::chrono::duration<double>(detectorTime).count();
  state.counters["export_us"] = 1e6 * exportSeconds / calls;
  state.counters["1280x720_us"] = 1e6 * detectorSeconds / calls;
  state.counters["1280x720/export"] = exportSeconds > 0 ? detectorSeconds / exportSeconds : 0;
  state.counters["export_painted%"] = 100.0 * static_cast<double>(exportPainted) / calls;
  state.counters["1280x720_painted%"] = 100.0 * static_cast<double>(detectorPainted) / calls;
}
BENCHMARK_CAPTURE(BM_MotionDetector_1280x720_VersusExport, TexturedBoxes, Scene::kTexturedBoxes)
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MotionDetector_1280x720_VersusExport, MovingBoxes, Scene::kMovingBoxes)
    ->UseManualTime()
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

void BM_SmoothFrame(benchmark::State& state) {
  const std::vector<Frame> frames = MakeScene(Scene::kMovingBoxes);
  std::vector<unsigned char> smoothed(kMotionPixels);
  int i = 0;
  for (auto _ : state) {
    SmoothFrame(frames[i].data(), kMotionWidth, kMotionHeight, smoothed.data());
    benchmark::DoNotOptimize(smoothed.data());
    i = (i + 1) % kSceneFrames;
  }
}
BENCHMARK(BM_SmoothFrame)->Unit(benchmark::kMicrosecond);

void BM_SmoothFrameToGray(benchmark::State& state) {
  const std::vector<Frame> frames = MakeScene(Scene::kMovingBoxes);
  std::vector<unsigned char> gray(kMotionPixels);
  int i = 0;
  for (auto _ : state) {
    SmoothFrameToGray(frames[i].data(), kMotionWidth, kMotionHeight, gray.data());
    benchmark::DoNotOptimize(gray.data());
    i = (i + 1) % kSceneFrames;
  }
}
BENCHMARK(BM_SmoothFrameToGray)->Unit(benchmark::kMicrosecond);

void BM_UpdateMotionMask(benchmark::State& state) {
  std::vector<Frame> gray(kSceneFrames, Frame(kMotionPixels));
  std::mt19937 rng(5);
  for (auto& g : gray)
    for (auto& v : g) v = static_cast<unsigned char>(100 + rng() % 12);
  std::vector<unsigned char> mask(kMotionPixels);
  int i = 0;
  for (auto _ : state) {
    UpdateMotionMask(gray[i].data(), kMotionThreshold, kMotionThreshold, mask.data());
    benchmark::DoNotOptimize(mask.data());
    i = (i + 1) % kSceneFrames;
  }
}
BENCHMARK(BM_UpdateMotionMask)->Unit(benchmark::kMicrosecond);

void BM_LabelSparseMask(benchmark::State& state) {
  std::vector<unsigned char> mask(kMotionPixels, 0);
  for (int y = 40; y < 100; ++y)
    for (int x = 60; x < 140; ++x) mask[y * kMotionWidth + x] = kMaskSet;
  int32_t counts[kLabelCounters];
  FixedBitPlane bits;
  for (auto _ : state) {
    PackMaskBytes(mask.data(), bits);
    benchmark::DoNotOptimize(LabelMotionRegions(bits, g_labelPlane, counts));
  }
}
BENCHMARK(BM_LabelSparseMask)->Unit(benchmark::kMicrosecond);

FixedBitPlane RandomBits(unsigned seed) {
  std::mt19937_64 rng(seed);
  FixedBitPlane bits;
  for (auto& row : bits.rows)
    for (auto& word : row) word = rng() & rng() & rng();
  return bits;
}

void BM_CrossSpread(benchmark::State& state) {
  const FixedBitPlane source = RandomBits(1);
  FixedBitPlane target = RandomBits(2);
  for (auto _ : state) {
    CrossSpread(source, target);
    benchmark::DoNotOptimize(&target);
  }
}
BENCHMARK(BM_CrossSpread)->Unit(benchmark::kMicrosecond);

void BM_BoxDilate(benchmark::State& state) {
  const FixedBitPlane source = RandomBits(1);
  FixedBitPlane target = RandomBits(2);
  for (auto _ : state) {
    BoxDilate(source, target);
    benchmark::DoNotOptimize(&target);
  }
}
BENCHMARK(BM_BoxDilate)->Unit(benchmark::kMicrosecond);

void BM_BinarisedDifferences(benchmark::State& state) {
  std::vector<Frame> gray(3, Frame(kMotionPixels));
  std::mt19937 rng(5);
  for (auto& g : gray)
    for (auto& v : g) v = static_cast<unsigned char>(100 + rng() % 12);
  FixedBitPlane older, newer;
  for (auto _ : state) {
    BinarisedDifferences(gray[0].data(), gray[1].data(), gray[2].data(), 10, 10, older, newer);
    benchmark::DoNotOptimize(&older);
    benchmark::DoNotOptimize(&newer);
  }
}
BENCHMARK(BM_BinarisedDifferences)->Unit(benchmark::kMicrosecond);

void BM_UnpackMaskBytes(benchmark::State& state) {
  const FixedBitPlane bits = RandomBits(3);
  std::vector<unsigned char> mask(kMotionPixels);
  for (auto _ : state) {
    UnpackMaskBytes(bits, mask.data());
    benchmark::DoNotOptimize(mask.data());
  }
}
BENCHMARK(BM_UnpackMaskBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
