// The one wrapper every ocula export runs its body through, so that nothing
// thrown inside the library (std::bad_alloc above all) crosses the C
// boundary: the export gives its failure result instead.
#pragma once

namespace ocula {

template <typename Result, typename Body>
Result GuardedExport(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

}  // namespace ocula
