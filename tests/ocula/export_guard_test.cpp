// The catch-all wrapper of the exports: whatever the body throws, the
// export gives its failure result; otherwise the body's own result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "ocula/platform/export_guard.h"

namespace {

struct GuardCase {
  const char* name;
  std::function<int32_t()> body;
  int32_t expected;
};

TEST(ExportGuard, GivesTheFailureResultForAnythingThrown) {
  const GuardCase cases[] = {
      {"returns", [] { return int32_t{7}; }, 7},
      {"bad_alloc", []() -> int32_t { throw std::bad_alloc(); }, -1},
      {"runtime_error", []() -> int32_t { throw std::runtime_error("x"); }, -1},
      {"int", []() -> int32_t { throw 5; }, -1},
      {"string", []() -> int32_t { throw std::string("x"); }, -1},
  };
  for (const GuardCase& c : cases) EXPECT_EQ(ocula::GuardedExport(int32_t{-1}, c.body), c.expected) << c.name;
}

}  // namespace
