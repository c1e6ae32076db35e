// Texts from outside shown in messages: control characters escaped, UTF-8 letters kept,
// a long line quoted by its beginning.
#include <gtest/gtest.h>

#include <string>

#include "common/shown.h"

namespace {

TEST(ShownText, ControlCharactersAreEscapedAndLettersKept) {
  struct Case {
    std::string In, Out;
  } cases[] = {
      {"QUOKKA", "QUOKKA"},
      {"", ""},
      {"\x1b]0;PWNED\x07\x1b[2J", "\\x1B]0;PWNED\\x07\\x1B[2J"},
      {"a\nb\rc\td", "a\\x0Ab\\x0Dc\\x09d"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7F"},
      {"caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x96\xA0 \xF0\x9F\x98\x80"},
      // C1 controls in UTF-8 (U+009B is CSI), and bytes of no valid UTF-8 (a lone 0x9B is
      // CSI to a terminal in an 8-bit mode; an overlong form; a cut sequence).
      {"x\xC2\x9B" "2J", "x\\xC2\\x9B2J"},
      {"\x9B" "2J", "\\x9B2J"},
      {"\xC0\x80", "\\xC0\\x80"},
      {"ab\xE2\x96", "ab\\xE2\\x96"},
      {"\xC2\xA0", "\xC2\xA0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown_Text(c.In), c.Out) << c.In;
}

TEST(ShownText, ALineIsQuotedByItsFirstSixtyCharacters) {
  EXPECT_EQ(Shown_Line_Start(std::string(60, 'a')), std::string(60, 'a'));
  EXPECT_EQ(Shown_Line_Start(std::string(61, 'a')), std::string(60, 'a') + "...");
  EXPECT_EQ(Shown_Line_Start(std::string(100 << 20, 'b')), std::string(60, 'b') + "...");
  // A character counts as one however many bytes it takes, an escaped byte too.
  std::string e;
  for (int i = 0; i < 61; i++) e += "\xC3\xA9";
  std::string want;
  for (int i = 0; i < 60; i++) want += "\xC3\xA9";
  EXPECT_EQ(Shown_Line_Start(e), want + "...");
  EXPECT_EQ(Shown_Line_Start(std::string(59, 'a') + "\x1b[2J"), std::string(59, 'a') + "\\x1B...");
}

}  // namespace
