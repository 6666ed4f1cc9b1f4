// Text conversions between UTF-8 (names, messages, paths on POSIX) and
// UTF-16 (the talk's directory, device descriptions, Windows).
#pragma once

#include <string>

namespace talkline {

// Invalid or overlong sequences, surrogate code points and values past
// U+10FFFF each become U+FFFD.
std::u16string Utf8To16(const std::string& text);

// An unpaired surrogate becomes U+FFFD.
std::string Utf16To8(const std::u16string& text);

}  // namespace talkline
