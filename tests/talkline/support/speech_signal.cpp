/*
 * Synthesises a repeatable voice-like signal and measures how far a decoded copy strays from its
 * reference. The signal is built sample by sample from a running phase and a seeded noise
 * generator, so the same length and seed give the same samples.
 */
#include "speech_signal.h"

#include <cmath>

namespace talkline_test {

std::vector<int16_t> SpeechLikeSignal(size_t samples, uint32_t seed) {
  std::vector<int16_t> out(samples);
  const double kPi = 3.14159265358979323846;
  uint32_t noise = seed;
  double phase = 0;
  for (size_t n = 0; n < samples; ++n) {
    const double t = static_cast<double>(n) / 8000.0;
    const double pitch = 120.0 + 40.0 * std::sin(2 * kPi * 0.7 * t);
    // The phase is accumulated, not computed as pitch times t, so the glide between 80 and 160 Hz
    // causes no jumps in the waveform.
    phase += 2 * kPi * pitch / 8000.0;
    const double loudness = 0.5 * (1 - std::cos(2 * kPi * 3 * t));
    double voiced = 0;
    for (int h = 1; h < 30; ++h) {
      const double f = h * pitch;
      const double gain = std::exp(-std::pow((f - 700) / 300, 2)) + 0.5 * std::exp(-std::pow((f - 1800) / 400, 2)) +
                          0.2 * std::exp(-std::pow((f - 2800) / 500, 2));
      voiced += gain * std::sin(h * phase) / h;
    }
    // A linear congruential step that relies on unsigned wrap-around. The hiss uses bits 16 to 30,
    // as the low bits of such a generator repeat quickly.
    noise = noise * 1103515245u + 12345u;
    const double hiss = static_cast<double>((noise >> 16) & 0x7FFF) / 32768.0 - 0.5;
    double v = 8000 * loudness * voiced + 300 * hiss;
    if (v > 32767) v = 32767;
    if (v < -32768) v = -32768;
    out[n] = static_cast<int16_t>(v);
  }
  return out;
}

double SnrDb(const int16_t* reference, const int16_t* decoded, size_t n) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < n; ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double e = static_cast<double>(reference[i]) - decoded[i];
    error += e * e;
  }
  // Identical signals, and n = 0, would divide by zero; they give a huge finite value that passes
  // a minimum check.
  if (error == 0) return 1e9;
  return 10 * std::log10(signal / error);
}

}  // namespace talkline_test
