// Runs a kernel on each path this machine has: the portable one (forced
// through the library's one switch) and, where the processor has it, AVX2.
#pragma once

#include <vector>

#include "ocula/platform/processor_features.h"

namespace vector_paths {

// The settings of the portable switch to run under: forced first, then (on
// an AVX2 machine) not forced.
inline std::vector<bool> ForcePortableSettings() {
  ocula::ForcePortablePaths(false);
  std::vector<bool> settings = {true};
  if (ocula::Avx2PathsUsable()) settings.push_back(false);
  return settings;
}

// Holds the switch at one setting for a scope, then lets the vector paths
// run again.
class ScopedPath {
 public:
  explicit ScopedPath(bool forcePortable) { ocula::ForcePortablePaths(forcePortable); }
  ~ScopedPath() { ocula::ForcePortablePaths(false); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;
};

inline const char* PathName(bool forcePortable) { return forcePortable ? "portable" : "avx2"; }

}  // namespace vector_paths
