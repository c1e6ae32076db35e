// The console text of the line-oriented programs, code by code: the four controls as they
// are, every other code as the UTF-8 form of its code page 437 glyph, whichever way the
// text is written (Out_Text, Out_Str, or converted once and written with Out_Console).
#include <gtest/gtest.h>

#include <string>

#include "common/cp437.h"
#include "common/runstop.h"
#include "common/text.h"

namespace {

// UTF-8 of a code point below 0x10000, written out bit by bit.
std::string Utf8(uint32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 + (u >> 6));
    s += static_cast<char>(0x80 + (u & 63));
  } else {
    s += static_cast<char>(0xE0 + (u >> 12));
    s += static_cast<char>(0x80 + ((u >> 6) & 63));
    s += static_cast<char>(0x80 + (u & 63));
  }
  return s;
}

std::string Expected(const std::string& cp437) {
  std::string s;
  for (char ch : cp437) {
    uint8_t c = static_cast<uint8_t>(ch);
    s += c == 7 || c == 8 || c == 10 || c == 13 ? std::string(1, ch) : Utf8(Cp437_To_Unicode(c));
  }
  return s;
}

class ConsoleForm : public ::testing::Test {
 protected:
  void SetUp() override { OutCapture = &Out; }
  void TearDown() override { OutCapture = nullptr; }
  std::string Out;
};

TEST_F(ConsoleForm, EveryCodeOneByOne) {
  for (int c = 0; c < 256; c++) {
    SCOPED_TRACE(c);
    std::string one(1, static_cast<char>(c));
    Out.clear();
    Out_Text(Text_Of(one));
    EXPECT_EQ(Out, Expected(one));
    std::string glyph;
    Append_Glyph_Utf8(glyph, static_cast<uint8_t>(c));
    EXPECT_EQ(glyph, Utf8(Cp437_To_Unicode(static_cast<uint8_t>(c))));
  }
}

// Texts of all 256 codes, and a string long enough to be converted in several blocks,
// with glyphs of three bytes on every block boundary.
TEST_F(ConsoleForm, LongTextsAndFormsWrittenOnce) {
  std::string all;
  for (int c = 255; c >= 0; c--) all += static_cast<char>(c);
  all.erase(all.find('\0'), 1);  // Out_Str stops at a 0
  std::string many;
  for (int i = 0; i < 700; i++) many += static_cast<char>(i % 3 == 0 ? 0xFE : 'a' + i % 26);
  for (const std::string* s : {&all, &many}) {
    Out.clear();
    Out_Str(s->c_str());
    EXPECT_EQ(Out, Expected(*s));
  }
  Text t = Text_Of(all);
  std::string form = Console_Form(t);
  EXPECT_EQ(form, Expected(all.substr(0, 255)));
  Out.clear();
  Out_Text(t);
  Out_Console(form);
  Out_Console(std::string());
  EXPECT_EQ(Out, form + form);
  EXPECT_EQ(Console_Form(Text{}), "");
}

}  // namespace
