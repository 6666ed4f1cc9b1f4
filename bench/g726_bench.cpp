// G.726 encoding and decoding throughput per rate, in samples per second on
// one core, over a speech-like signal in 800-sample runs (one talk packet).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "talkline/codec/g726.h"
#include "talkline/codec/g726_encode_loop.h"

namespace {

// Every benchmark here gets the same samples, since the noise seed and phase start are fixed. The
// tones reach at most 6000 + 2500 + 900 = 9400 and the noise adds at most 150 either way, so the
// cast to int16_t can't overflow.
std::vector<int16_t> Signal(size_t n) {
  std::vector<int16_t> out(n);
  uint32_t noise = 7;
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / 8000.0;
    // The phase is summed step by step because the pitch glides between 80 and 160 Hz; multiplying
    // the current pitch by t would make the wave's frequency drift from it.
    phase += 2 * 3.14159265358979 * (120.0 + 40.0 * std::sin(4.4 * t)) / 8000.0;
    // Swings from 0 to 1 and back about three times a second (18.85 is close to 6 pi), so the
    // encoder meets both near silence and loud passages.
    const double loud = 0.5 * (1 - std::cos(18.85 * t));
    noise = noise * 1103515245u + 12345u;
    const double v = loud * (6000 * std::sin(phase) + 2500 * std::sin(5 * phase) + 900 * std::sin(13 * phase)) +
                     300.0 * (static_cast<double>((noise >> 16) & 0x7FFF) / 32768.0 - 0.5);
    out[i] = static_cast<int16_t>(v);
  }
  return out;
}

// Must divide kTotal (80000 / 800 = 100 runs), or the last run of the loops below would read past
// the signal.
constexpr size_t kRun = 800;
constexpr size_t kTotal = 80000;

// Encodes one talk packet's samples; returns the bytes written.
using EncodeRunFn = int32_t (*)(uint8_t* out, const int16_t* samples, size_t count, talkline::G726State* state);

int32_t ThroughTheBuffer(uint8_t* out, const int16_t* samples, size_t count, talkline::G726State* state) {
  // The length goes in as bytes, so 800 samples pass as 1600; EncodeRunsOf below takes the sample
  // count itself.
  return talkline::G726EncodeBuffer(out, samples, static_cast<int32_t>(2 * count), state);
}

// The baseline (SSE2) loops, which G726EncodeBuffer uses where AVX2 is
// missing and on Windows.
int32_t ThroughTheBaseline(uint8_t* out, const int16_t* samples, size_t count, talkline::G726State* state) {
  return talkline::g726::EncodeRunsOf(out, samples, static_cast<int32_t>(count), state);
}

template <EncodeRunFn Encode>
void EncodeRuns(benchmark::State& st) {
  const int bits = static_cast<int>(st.range(0));
  const std::vector<int16_t> pcm = Signal(kTotal);
  // One byte per sample is ample for codes of 2 to 5 bits. Each run overwrites the one before.
  std::vector<uint8_t> out(kRun);
  talkline::G726State state;
  // Set up once, outside the timed loop: the state carries on from run to run and from one pass
  // over the signal to the next.
  talkline::G726StateInit(&state, bits, 1);
  for (auto _ : st) {
    for (size_t k = 0; k < kTotal; k += kRun) benchmark::DoNotOptimize(Encode(out.data(), pcm.data() + k, kRun, &state));
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kTotal);
  st.SetLabel(std::to_string(bits * 8) + " kbit/s");
}

void BM_G726Encode(benchmark::State& st) { EncodeRuns<ThroughTheBuffer>(st); }
BENCHMARK(BM_G726Encode)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

void BM_G726EncodeBaseline(benchmark::State& st) { EncodeRuns<ThroughTheBaseline>(st); }
BENCHMARK(BM_G726EncodeBaseline)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

void BM_G726Decode(benchmark::State& st) {
  const int bits = static_cast<int>(st.range(0));
  const std::vector<int16_t> pcm = Signal(kTotal);
  std::vector<uint8_t> coded(kTotal);
  talkline::G726State enc;
  talkline::G726StateInit(&enc, bits, 1);
  size_t bytes = 0;
  for (size_t k = 0; k < kTotal; k += kRun) {
    // Each run's bytes land directly after the previous run's, so the timed loop can decode the
    // whole signal in one call.
    bytes += static_cast<size_t>(talkline::G726EncodeBuffer(coded.data() + bytes, pcm.data() + k, kRun * 2, &enc));
  }
  std::vector<int16_t> out(kTotal + 8);
  talkline::G726State dec;
  talkline::G726StateInit(&dec, bits, 1);
  size_t samples = 0;
  for (auto _ : st) {
    samples = talkline::G726DecodeBuffer(out.data(), coded.data(), bytes, &dec);
    benchmark::ClobberMemory();
  }
  // Uses the count from the last pass for all passes, which holds because each one decodes the
  // same bytes.
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * samples));
  st.SetLabel(std::to_string(bits * 8) + " kbit/s");
}
BENCHMARK(BM_G726Decode)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

// The per-sample encoder through the state's function pointer.
void BM_G726EncodeSample(benchmark::State& st) {
  const std::vector<int16_t> pcm = Signal(kTotal);
  talkline::G726State state;
  talkline::G726StateInit(&state, 4, 1);
  for (auto _ : st) {
    int32_t sum = 0;
    // Summing the results gives the compiler a value it must produce, so the calls can't be
    // dropped.
    for (int16_t s : pcm) sum += state.encodeSample(s, &state);
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations()) * kTotal);
}
BENCHMARK(BM_G726EncodeSample);

}  // namespace

BENCHMARK_MAIN();
