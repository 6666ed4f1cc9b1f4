// A plain, slow rendition of the G.726 encoder (decision-level searches,
// bit-by-bit exponents, branches as the block descriptions read), used to
// check the table-driven encoder word for word.
#pragma once

#include <cstdint>

namespace talkline_test {

struct ReferenceG726 {
  int yl = 34816, yu = 544, dms = 0, dml = 0, ap = 0;
  int a[2] = {0, 0}, b[6] = {0, 0, 0, 0, 0, 0}, pk[2] = {0, 0};
  int dq[6] = {32, 32, 32, 32, 32, 32}, sr[2] = {32, 32};
  int td = 0;
  int bits;  // 2..5

  explicit ReferenceG726(int codeBits) : bits(codeBits) {}
  int Encode(int16_t sample);
};

}  // namespace talkline_test
