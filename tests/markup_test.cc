// Colour markup, the status line and centred text, read back from the headless screen.
#include <gtest/gtest.h>

#include <string>

#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"

namespace {

std::string Row_Chars(int y, int x1, int x2) {
  std::string s;
  for (int x = x1; x <= x2; x++) s.push_back(static_cast<char>(Con_Cell_Char(x, y)));
  return s;
}

class MarkupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Start_Headless();
    Reset_Kit();
    Fill_Screen('.', 0);  // blanks that the markup writes show against it
  }
};

TEST_F(MarkupTest, KeyLegendCellByCell) {
  Con_Set_Attr(0x4E);
  Write_Markup(Text_Of("^\\0FENTER^\\07 Edit Word  ^\\0FINS^\\07 Add Word"));
  const std::string shown = "ENTER Edit Word  INS Add Word";
  ASSERT_EQ(shown.size(), 29u);
  // Key names in 15, descriptions in 7.
  std::string attrs = std::string(5, 'F') + std::string(12, '7') + std::string(3, 'F') +
                      std::string(9, '7');
  for (int i = 0; i < 29; i++) {
    EXPECT_EQ(Con_Cell_Char(i + 1, 1), static_cast<uint8_t>(shown[i])) << i;
    EXPECT_EQ(Con_Cell_Attr(i + 1, 1), attrs[i] == 'F' ? 15 : 7) << i;
  }
  EXPECT_EQ(Con_Cell_Char(30, 1), '.');
  EXPECT_EQ(Con_Where_X(), 30);
  EXPECT_EQ(Con.Attr, 7);
}

TEST_F(MarkupTest, MarkerArguments) {
  struct Case {
    const char* Markup;
    const char* Shown;  // cells written from column 1
    int Attr;           // attribute afterwards
  };
  const Case cases[] = {
      {"plain text", "plain text", 7},
      {"^\\1F", "", 31},
      {"^\\0f", "", 15},
      {"^\\aB", "", 0xAB},
      {"^\\ZZ", "", 255},
      {"^\\+1", "", 255},
      {"^\\ F", "", 255},
      {"^\\s5x", "x", 255},  // only a capital S starts a blank run
      {"^\\S05", "     ", 7},
      {"^\\S 5", "     ", 7},
      {"^\\S$F", "               ", 7},
      {"^\\S00", "", 7},
      {"^\\S-3", "", 7},
      {"^\\Sx1", "", 7},
      {"^\\S5 ", "", 7},
      {"a^\\S", "a", 7},
      {"^\\F", "", 15},        // argument cut short by the end of the text
      {"^\\S7", "       ", 7},
      {"^\\0F^\\07", "", 7},
      {"^\\^\\AB", "AB", 255},  // the second marker is the first one's argument
      {"ab^\\", "ab", 255},     // a marker with nothing after it
      {"^\\0Fx^\\S02y^\\1Ez", "x  yz", 0x1E},
  };
  for (const Case& c : cases) {
    Start_Headless();
    Fill_Screen('.', 0);
    Con_Set_Attr(0x4E);
    Write_Markup(Text_Of(c.Markup));
    int n = static_cast<int>(std::string(c.Shown).size());
    EXPECT_EQ(Row_Chars(1, 1, n), c.Shown) << c.Markup;
    EXPECT_EQ(Con_Cell_Char(n + 1, 1), '.') << c.Markup;
    EXPECT_EQ(Con_Where_X(), n + 1) << c.Markup;
    EXPECT_EQ(Con.Attr, c.Attr) << c.Markup;
  }
}

TEST_F(MarkupTest, EachRunTakesTheAttributeInForce) {
  Write_Markup(Text_Of("a^\\1Fb^\\S02c"));
  const int expect[] = {7, 0x1F, 0x1F, 0x1F, 0x1F};
  for (int i = 0; i < 5; i++) EXPECT_EQ(Con_Cell_Attr(i + 1, 1), expect[i]) << i;
  EXPECT_EQ(Row_Chars(1, 1, 5), "ab  c");
}

TEST_F(MarkupTest, StatusLeavesWindowCursorAndAttributeAsTheyWere) {
  Con_Window(20, 10, 60, 20);
  Con_Goto_XY(5, 3);
  Con_Set_Attr(0x1E);
  Status_Line(Text_Of("Hello ^\\07world"));
  EXPECT_EQ(Con.WinX1, 20);
  EXPECT_EQ(Con.WinY1, 10);
  EXPECT_EQ(Con.WinX2, 60);
  EXPECT_EQ(Con.WinY2, 20);
  EXPECT_EQ(Con.CurX, 24);
  EXPECT_EQ(Con.CurY, 12);
  EXPECT_EQ(Con.Attr, 0x1E);
  EXPECT_EQ(Row_Chars(1, 1, 80), "Hello world" + std::string(69, ' '));
  for (int x = 1; x <= 80; x++) EXPECT_EQ(Con_Cell_Attr(x, 1), x <= 6 ? 15 : 7) << x;
  EXPECT_EQ(Row_Chars(2, 1, 80), std::string(80, '.'));

  // A message longer than the row continues on row 2.
  Status_Line(Text_Of(std::string(100, 'M')));
  EXPECT_EQ(Row_Chars(1, 1, 80), std::string(80, 'M'));
  EXPECT_EQ(Row_Chars(2, 1, 21), std::string(20, 'M') + ".");
  EXPECT_EQ(Con.CurX, 24);
  EXPECT_EQ(Con.CurY, 12);
}

TEST_F(MarkupTest, CentreTextStartColumn) {
  struct Case {
    int Len;
    int Start;  // first column, or where the cursor ends for the empty text
  };
  const Case cases[] = {{0, 40}, {1, 40}, {2, 39}, {3, 39}, {10, 35}, {79, 1}};
  for (const Case& c : cases) {
    Start_Headless();
    Fill_Screen('.', 0);
    Con_Set_Attr(0x2A);
    std::string text(static_cast<size_t>(c.Len), 'T');
    Centre_Text(Text_Of(text), 7);
    EXPECT_EQ(Row_Chars(7, c.Start, c.Start + c.Len - 1), text) << c.Len;
    EXPECT_NE(Con_Cell_Char(c.Start - 1, 7), 'T') << c.Len;
    EXPECT_NE(Con_Cell_Char(c.Start + c.Len, 7), 'T') << c.Len;
    EXPECT_EQ(Con_Where_Y(), 7) << c.Len;
    EXPECT_EQ(Con_Where_X(), c.Start + c.Len) << c.Len;
    EXPECT_EQ(Con.Attr, 0x2A) << c.Len;
    if (c.Len > 0) {
      EXPECT_EQ(Con_Cell_Attr(c.Start, 7), 0x2A) << c.Len;
    }
  }
}

TEST_F(MarkupTest, CentreTextInAWindowAndTooLongForTheRow) {
  Con_Window(11, 5, 70, 20);
  Centre_Text(Text_Of("ABCD"), 2);  // column 38 of the window: screen column 48
  EXPECT_EQ(Row_Chars(6, 48, 51), "ABCD");
  // 80 characters: the start column 0 is ignored, so the text goes where the cursor is.
  Con_Goto_XY(3, 4);
  Centre_Text(Text_Of(std::string(80, 'L')), 9);
  EXPECT_EQ(Con_Cell_Char(13, 8), 'L');
  EXPECT_EQ(Con_Cell_Char(12, 8), '.');
  EXPECT_EQ(Row_Chars(13, 1, 80), std::string(80, '.'));
}

}  // namespace
