// Text fields: null is empty, long texts are cut, nothing is written past
// the field. Each field sits between canaries that must survive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "talkline/api/text_field.h"

namespace talkline {
namespace {

// Checks the narrow and the UTF-16 text copy that fill fixed-size fields. Each table case places
// the field inside a larger buffer of canary values, copies into it and then looks at the stored
// text, the zero fill behind it and the canary on either side.
constexpr char kCanary = '\x5A';

TEST(TextField, NarrowCopies) {
  struct Case {
    const char* text;  // nullptr: a null pointer
    size_t fieldSize;
    std::string stored;
  };
  // A field of 8 holds 7 characters and the terminator, so "abcdefgh" loses its last letter. A
  // field of 1 has room for the terminator alone, so "x" is stored as empty.
  const Case cases[] = {
      {nullptr, 8, ""}, {"", 8, ""},           {"abc", 8, "abc"},
      {"abcdefg", 8, "abcdefg"},               {"abcdefgh", 8, "abcdefg"},
      {"abcdefghijkl", 8, "abcdefg"},          {"x", 1, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> buffer(c.fieldSize + 2, kCanary);
    char* field = buffer.data() + 1;
    CopyTextField(field, c.fieldSize, c.text);
    EXPECT_EQ(std::string(field), c.stored) << (c.text ? c.text : "(null)");
    // Starting at the stored length takes in the terminator and all the space behind it.
    for (size_t i = c.stored.size(); i < c.fieldSize; ++i) EXPECT_EQ(field[i], '\0') << "not zero-filled at " << i;
    EXPECT_EQ(buffer.front(), kCanary);
    EXPECT_EQ(buffer.back(), kCanary) << "written past the field";
  }
}

TEST(TextField, OldContentIsCleared) {
  char field[8];
  CopyTextField(field, sizeof field, "abcdefg");
  CopyTextField(field, sizeof field, nullptr);
  for (char c : field) EXPECT_EQ(c, '\0');
}

TEST(TextField, WideCopies) {
  struct Case {
    std::u16string text;
    bool null;
    std::u16string stored;
  };
  // These two units form one surrogate pair. With room for five units, "abcd" plus the pair needs
  // six; cutting after five would leave the high half alone, so it goes as well. A low half that
  // fits is kept, even without a partner.
  const char16_t hi = 0xD83D, lo = 0xDE00;  // one character outside the basic plane
  const Case cases[] = {
      {u"", true, u""},
      {u"C:/r", false, u"C:/r"},
      {u"abcde", false, u"abcde"},
      {u"abcdef", false, u"abcde"},
      {std::u16string(u"abcd") + hi + lo, false, u"abcd"},  // pair cut in two: both halves go
      {std::u16string(u"abc") + hi + lo, false, std::u16string(u"abc") + hi + lo},
      {std::u16string(u"abcd") + lo, false, std::u16string(u"abcd") + lo},
  };
  // Counted in char16_t units and not in bytes: five for text and one for the terminator.
  constexpr size_t kUnits = 6;
  for (const Case& c : cases) {
    std::vector<char16_t> buffer(kUnits + 2, u'\x5A5A');
    char16_t* field = buffer.data() + 1;
    CopyTextField16(field, kUnits, c.null ? nullptr : c.text.c_str());
    EXPECT_EQ(std::u16string(field), c.stored);
    for (size_t i = c.stored.size(); i < kUnits; ++i) EXPECT_EQ(field[i], 0) << "not zero-filled at " << i;
    EXPECT_EQ(buffer.front(), u'\x5A5A');
    EXPECT_EQ(buffer.back(), u'\x5A5A') << "written past the field";
  }
}

}  // namespace
}  // namespace talkline
