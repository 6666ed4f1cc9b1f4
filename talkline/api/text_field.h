// Copies of caller texts into the fixed text fields of TalkParams and the
// credentials: a null text counts as empty, a longer text is cut to the
// field, the rest of the field is zero-filled, and nothing is written past
// the field nor read past the part of the text that fits.
#pragma once

#include <cstddef>

namespace talkline {

// field holds fieldSize bytes (fieldSize >= 1); at most fieldSize - 1 are kept.
void CopyTextField(char* field, size_t fieldSize, const char* text);

// field holds fieldUnits UTF-16 units (fieldUnits >= 1); at most
// fieldUnits - 1 are kept, and a cut never keeps the first half of a
// surrogate pair without its second half.
void CopyTextField16(char16_t* field, size_t fieldUnits, const char16_t* text);

}  // namespace talkline
