// POSIX: file names are UTF-8 bytes.
#include "talkline/platform/record_file.h"
#include "talkline/platform/utf16_text.h"

namespace talkline {

std::FILE* OpenRecordFile(const std::u16string& name) {
  const std::string path = Utf16To8(name);
  if (path.empty()) return nullptr;
  return std::fopen(path.c_str(), "w+b");
}

char16_t NativePathSeparator() { return u'/'; }

}  // namespace talkline
