/*
 * Converts text with strtol or strtod and accepts it only if the conversion reached the end of the
 * text and the value lies in low..high, both included; otherwise *out is left untouched.
 */
#include "tools/common/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace camtalk_tools {

bool ParseWhole(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  // Overflow is reported through errno, which a successful call does not reset.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

bool ParseDecimal(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace camtalk_tools
