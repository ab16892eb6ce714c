#include "store/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace corvix::store {
namespace {

// Every White_Space character, as UTF-8.
const std::vector<std::string> kWhiteSpace = {
    "\t",           "\n",           "\v",           "\f",           "\r",           " ",
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80",
};

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEnds) {
  for (const auto& space : kWhiteSpace) {
    SCOPED_TRACE(testing::PrintToString(space));
    EXPECT_EQ(trim_white_space(space + "a" + space + "b" + space), "a" + space + "b");
    EXPECT_EQ(trim_white_space(space + space), "");
  }
}

TEST(TrimWhiteSpace, KeepsCharactersThatAreNotWhiteSpace) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      // Zero width space, word joiner, BOM and Mongolian vowel separator are not White_Space.
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},
      {"\xE2\x81\xA0"
       "a",
       "\xE2\x81\xA0"
       "a"},
      {"\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},
      {"\xE1\xA0\x8E"
       "a",
       "\xE1\xA0\x8E"
       "a"},
      // Characters that share bytes with white space: U+00E0 ends in A0, U+3001 is next to U+3000.
      {" \xC3\xA0 ", "\xC3\xA0"},
      {"\xE3\x80\x81", "\xE3\x80\x81"},
      {"\xF0\x9F\x98\x80 \n", "\xF0\x9F\x98\x80"},
      // An overlong space is not a space.
      {"\xC0\xA0"
       "a",
       "\xC0\xA0"
       "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

TEST(TrimWhiteSpace, MalformedBytesStayAndAreNeverCutInside) {
  // A stray continuation byte before a no-break space, a cut-off sequence, a lone lead byte.
  EXPECT_EQ(trim_white_space(" \xA0 "), "\xA0");
  EXPECT_EQ(trim_white_space("a\xE2\x80"), "a\xE2\x80");
  EXPECT_EQ(trim_white_space("\x80\xC2\xA0"), "\x80");
  EXPECT_EQ(trim_white_space("\xFF"), "\xFF");
  EXPECT_EQ(trim_white_space(std::string_view("\0 ", 2)), std::string_view("\0", 1));
}

std::string repeat(std::string_view chunk, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += chunk;
  }
  return out;
}

TEST(ChatTitleFromMessage, CutsAfterSixtyScalarValues) {
  struct Case {
    std::string name;
    std::string text;
    std::string title;
  };
  const std::string a60 = repeat("a", 60);
  const std::string accents60 = repeat("\xC3\xB1", 60);        // n with tilde, two bytes
  const std::string emoji60 = repeat("\xF0\x9F\x98\x80", 60);  // four bytes each
  const Case cases[] = {
      {"empty", "", ""},
      {"short", "Hola", "Hola"},
      {"exactly 60", a60, a60},
      {"61", a60 + "b", a60 + "..."},
      {"60 accented", accents60, accents60},
      {"70 accented", repeat("\xC3\xA9", 70), repeat("\xC3\xA9", 60) + "..."},
      {"60 emoji", emoji60, emoji60},
      {"61 emoji", emoji60 + "\xF0\x9F\x98\x81", emoji60 + "..."},
      // A flag is two code points, and each counts.
      {"flags", repeat("\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8", 31),
       repeat("\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8", 30) + "..."},
      {"trimmed before counting", " \n\xE3\x80\x80" + a60 + "\t\r\n", a60},
      {"inner line breaks stay", "  uno\ndos\n", "uno\ndos"},
      {"white space inside the cut stays", repeat("a", 59) + "  bcd", repeat("a", 59) + " ..."},
      {"malformed byte counts as one", std::string("\xFF").append(repeat("a", 60)),
       std::string("\xFF").append(repeat("a", 59)) + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_title_from_message(c.text), c.title);
  }
}

TEST(ChatTitleFromMessage, HugeTextGivesShortTitle) {
  const std::string huge(8 * 1024 * 1024, 'x');
  EXPECT_EQ(chat_title_from_message(huge), repeat("x", 60) + "...");
}

}  // namespace
}  // namespace corvix::store
