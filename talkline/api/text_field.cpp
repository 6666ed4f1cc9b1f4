/*
 * Both copies measure how much text fits, copy that much and zero the rest, which also supplies
 * the terminator.
 */
#include "talkline/api/text_field.h"

#include <cstring>

namespace talkline {

void CopyTextField(char* field, size_t fieldSize, const char* text) {
  size_t n = 0;
  if (text) {
    while (n + 1 < fieldSize && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
  }
  std::memset(field + n, 0, fieldSize - n);
}

void CopyTextField16(char16_t* field, size_t fieldUnits, const char16_t* text) {
  size_t n = 0;
  if (text) {
    while (n + 1 < fieldUnits && text[n] != 0) ++n;
    bool cut = n + 1 == fieldUnits && text[n] != 0;
    // With fieldUnits 4 and a pair starting at unit 2, n drops from 3 to 2.
    if (cut && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    std::memcpy(field, text, n * sizeof(char16_t));
  }
  std::memset(field + n, 0, (fieldUnits - n) * sizeof(char16_t));
}

}  // namespace talkline
