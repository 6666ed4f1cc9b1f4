// Windows: the wide name as it stands.
#include <cstdio>
#include <cwchar>

#include "talkline/platform/record_file.h"

namespace talkline {

std::FILE* OpenRecordFile(const std::u16string& name) {
  if (name.empty()) return nullptr;
  const std::wstring wide(name.begin(), name.end());  // wchar_t is UTF-16 here
  return _wfopen(wide.c_str(), L"w+b");
}

char16_t NativePathSeparator() { return u'\\'; }

}  // namespace talkline
