// The buffer encoder's loops compiled for AVX2, BMI2 and LZCNT (the build
// gives this file those flags on x86-64 Linux): three-operand vector
// instructions, the zero predictor in one 8-lane register, shifts without
// the count register, and a one-cycle count of leading zeros.
#include "talkline/codec/g726_encode_avx2.h"

#if defined(TALKLINE_G726_AVX2)

#if !defined(__AVX2__) || !defined(__BMI2__) || !defined(__LZCNT__)
#error "g726_encode_avx2.cpp needs -mavx2 -mbmi2 -mlzcnt"
#endif

#include <cpuid.h>

#include "talkline/codec/g726_encode_loop.h"

namespace talkline {
namespace g726 {
namespace avx2 {

namespace {
bool Detect() {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) return false;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & (1u << 5)) != 0;  // LZCNT
}
}  // namespace

bool Usable() {
  static const bool usable = Detect();
  return usable;
}

int32_t EncodeRuns(uint8_t* out, const int16_t* samples, int32_t count, G726State* state) {
  return EncodeRunsOf(out, samples, count, state);
}

}  // namespace avx2
}  // namespace g726
}  // namespace talkline

#endif
