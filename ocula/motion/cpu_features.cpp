/*
 * Combines a processor check, made once and then kept, with a switch that starts on and can be
 * changed.
 */
#include "ocula/motion/cpu_features.h"

namespace ocula {
namespace {

bool Supported() {
#if OCULA_HAVE_AVX2_PATHS
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool g_allowed = true;

}  // namespace

bool CpuHasAvx2() { return g_allowed && Supported(); }

void AllowAvx2Paths(bool allow) { g_allowed = allow; }

}  // namespace ocula
