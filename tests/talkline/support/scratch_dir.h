// A fresh directory for one test's files under the system's temporary
// directory, removed with all it holds when the object goes.
#pragma once

#include <string>

namespace talkline_test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // The directory, in the platform's own form (native separators).
  const std::string& Path() const { return path_; }
  // A directory below it that does not exist, for opening failures.
  std::string Missing() const;

 private:
  std::string path_;
};

}  // namespace talkline_test
