// G.711 encoding speed over 10 s of speech-like 8 kHz audio (80000 samples):
// the buffer conversion (internal and through the export) and the two
// per-sample encoders called in a loop, as the senders call them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "include/talkline.h"
#include "talkline/codec/g711.h"

namespace {

constexpr int kRate = 8000;
constexpr int kSamples = 10 * kRate;

// Voiced speech stand-in: a gliding fundamental with ten harmonics shaped
// by two formant bumps, syllables of about 200 ms with pauses between
// them, and a little noise. Peaks near -6 dBFS, mostly far quieter.
std::vector<int16_t> SpeechLike() {
  std::vector<int16_t> out(kSamples);
  const double pi = std::acos(-1.0);
  uint32_t noise = 12345;
  double phase = 0;
  for (int n = 0; n < kSamples; ++n) {
    double t = static_cast<double>(n) / kRate;
    double f0 = 140 + 40 * std::sin(2 * pi * 0.7 * t) + 20 * std::sin(2 * pi * 3.1 * t);
    phase += 2 * pi * f0 / kRate;
    double voiced = 0;
    for (int h = 1; h <= 10; ++h) {
      double f = h * f0;
      double formants = std::exp(-std::pow((f - 500) / 250, 2)) + 0.6 * std::exp(-std::pow((f - 1500) / 400, 2));
      voiced += (0.15 + formants) / h * std::sin(h * phase);
    }
    double syllable = std::sin(pi * std::fmod(t * 4.0, 1.0));
    double envelope = std::fmod(t, 2.5) < 2.0 ? syllable * syllable : 0.0;  // half a second of pause
    noise = noise * 1664525u + 1013904223u;
    double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    double v = 9000 * envelope * voiced + 32767 * hiss;
    out[n] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  }
  return out;
}

const std::vector<int16_t>& Speech() {
  static const std::vector<int16_t> speech = SpeechLike();
  return speech;
}

// items_per_second is samples per second.
void Report(benchmark::State& state) { state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples); }

void BM_EncodeMuLawBuffer(benchmark::State& state) {
  const std::vector<int16_t>& in = Speech();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    talkline::EncodeMuLawBuffer(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_EncodeMuLawBuffer);

void BM_PcmToMuLawExport(benchmark::State& state) {
  const std::vector<int16_t>& in = Speech();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    util_PCM2G711_muLaw(out.data(), in.data(), static_cast<int32_t>(in.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_PcmToMuLawExport);

template <uint8_t (*Encode)(int16_t)>
void BM_PerSample(benchmark::State& state) {
  const std::vector<int16_t>& in = Speech();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    const int16_t* src = in.data();
    uint8_t* dst = out.data();
    const size_t n = in.size();  // hoisted: a byte store may alias the vector's own fields
    // Unrolled, so that the figure is the encoder's and not the placement of
    // a five-instruction loop across a fetch boundary.
#pragma GCC unroll 8
    for (size_t i = 0; i < n; ++i) dst[i] = Encode(src[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_PerSample<talkline::LinearToMuLaw>)->Name("BM_LinearToMuLaw");
BENCHMARK(BM_PerSample<talkline::LinearToALaw>)->Name("BM_LinearToALaw");

// Reference point: a plain copy of the same samples.
void BM_CopySamples(benchmark::State& state) {
  const std::vector<int16_t>& in = Speech();
  std::vector<int16_t> out(in.size());
  for (auto _ : state) {
    std::copy(in.begin(), in.end(), out.begin());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(BM_CopySamples);

}  // namespace

BENCHMARK_MAIN();
