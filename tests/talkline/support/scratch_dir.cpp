/*
 * Owns the path got from TempDir for the object's lifetime and derives from it a path that is not
 * there.
 */
#include "tests/talkline/support/scratch_dir.h"

#include <filesystem>
#include <system_error>

#include "tests/talkline/support/capture_harness.h"

namespace talkline_test {

ScratchDir::ScratchDir() : path_(TempDir()) {}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing, which in a destructor would end
  // the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Missing() const {
  return (std::filesystem::path(path_) / "missing" / "camtalk").string();
}

}  // namespace talkline_test
