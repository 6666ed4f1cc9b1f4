// Helpers for the tamper tests: a settable tick source, a recorder of debug
// lines, and small frame builders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamper_test {

// Installs itself as ocula's tick source and debug handler for its lifetime.
class TamperHarness {
 public:
  TamperHarness();
  ~TamperHarness();
  TamperHarness(const TamperHarness&) = delete;
  TamperHarness& operator=(const TamperHarness&) = delete;

  void SetTick(uint32_t tick) { tick_ = tick; }
  void Advance(uint32_t ms) { tick_ += ms; }
  uint32_t tick() const { return tick_; }
  unsigned tickReads() const { return tickReads_; }
  const std::vector<std::string>& lines() const { return lines_; }
  void ClearLines() { lines_.clear(); }

 private:
  static unsigned ReadTick(void* context);
  static void RecordLine(const char* line, void* context);
  uint32_t tick_ = 0;
  unsigned tickReads_ = 0;
  std::vector<std::string> lines_;
};

// A width x height gray plane filled by f(x, y).
template <typename F>
std::vector<uint8_t> GrayPlane(int width, int height, F f) {
  std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) plane[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(f(x, y));
  return plane;
}

// Three-byte frame whose pixels all have bytes (v, v, v) of a gray plane;
// a gray pixel v converts to v or v - 1, so tests pick the plane levels
// that convert to themselves or compare with the converted plane.
std::vector<uint8_t> ThreeByteFrame(const std::vector<uint8_t>& gray);

// Three-byte frame of one colour.
std::vector<uint8_t> UniformFrame(int width, int height, uint8_t b0, uint8_t b1, uint8_t b2);

}  // namespace tamper_test
