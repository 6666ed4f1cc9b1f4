/*
 * Scores a test signal against its reference in two passes: the first tries each delay and keeps
 * the one with the best correlation, the second measures signal and error energy at that delay.
 * ApplyTalkGain makes a scaled reference.
 */
#include "tools/common/signal_compare.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace camtalk_tools {

Comparison CompareSignals(const std::vector<int16_t>& reference, const std::vector<int16_t>& test, long maxDelay) {
  Comparison c;
  c.referenceLength = reference.size();
  long n = static_cast<long>(reference.size()), m = static_cast<long>(test.size());
  // The delay with the largest correlation, normalised by the test energy in the overlap.
  double best = -std::numeric_limits<double>::infinity();
  for (long d = -maxDelay; d <= maxDelay; ++d) {
    // Keeps both i and i + d in range: with 100 samples each, d = 10 gives 0..90 and d = -10 gives
    // 10..100, ends excluded.
    long from = std::max(0L, -d), to = std::min(n, m - d);
    if (to - from <= 0) continue;
    double dot = 0, energy = 0;
    for (long i = from; i < to; ++i) {
      double t = test[static_cast<size_t>(i + d)];
      dot += reference[static_cast<size_t>(i)] * t;
      energy += t * t;
    }
    double score = energy > 0 ? dot / std::sqrt(energy) : 0;
    // On a tie the earlier, more negative delay stays.
    if (score > best) {
      best = score;
      c.delay = d;
    }
  }
  double signal = 0, noise = 0;
  for (long i = 0; i < n; ++i) {
    double r = reference[static_cast<size_t>(i)];
    long j = i + c.delay;
    double t = 0;
    if (j >= 0 && j < m) {
      t = test[static_cast<size_t>(j)];
      ++c.covered;
    }
    signal += r * r;
    noise += (r - t) * (r - t);
  }
  // A silent reference gives 0 dB even when the test is silent too, so this check comes before the
  // one for zero noise.
  if (signal == 0) c.snrDb = 0;
  else if (noise == 0) c.snrDb = std::numeric_limits<double>::infinity();
  else c.snrDb = 10 * std::log10(signal / noise);
  return c;
}

std::vector<int16_t> ApplyTalkGain(const std::vector<int16_t>& samples, int gain) {
  std::vector<int16_t> out(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    // Gain 50 leaves samples unchanged; 20000 at gain 100 gives 40000, which is clipped to 32767.
    long v = static_cast<long>(samples[i]) * gain / 50;
    out[i] = static_cast<int16_t>(std::clamp(v, -32768L, 32767L));
  }
  return out;
}

}  // namespace camtalk_tools
