// The C boundary of talkline: every export's body is one call of CatchAll,
// so nothing thrown below (out of memory, a failed lock or thread start, a
// system library's C++ exception) ever leaves the library. The export then
// returns its failure value, or, for a void export, simply returns.
#pragma once

#include <type_traits>
#include <utility>

namespace talkline {

// body() as the export's result; `failure` if body throws anything.
template <typename Result, typename Body>
Result CatchAll(Result failure, Body&& body) noexcept {
  static_assert(std::is_convertible_v<std::invoke_result_t<Body>, Result>, "the body gives the export's result");
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return failure;
  }
}

// body() for an export without a result; whatever it throws ends the call.
template <typename Body>
void CatchAll(Body&& body) noexcept {
  static_assert(std::is_void_v<std::invoke_result_t<Body>>, "an export with a result names its failure value");
  try {
    std::forward<Body>(body)();
  } catch (...) {
  }
}

}  // namespace talkline
