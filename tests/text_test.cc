// The text routines, the program stop and the console text of the line-oriented programs.
#include <gtest/gtest.h>

#include <string>

#include "common/runstop.h"
#include "common/text.h"

namespace {

// Tables of inputs and wanted results drive the text routines, with T and S turning plain strings
// into Text and back so that rows can be written and compared as strings. The tests of console
// text and program end share process-wide state: the fixture points OutCapture at its own string
// and sets StopThrows, so a stop reaches the test as a ProgramExit exception to catch. Its
// teardown resets both, and the exit hook with them. The last test runs without the fixture and
// follows the same output calls to standard output.
Text T(const std::string& s) { return Text_Of(s); }
std::string S(const Text& t) { return Text_Bytes(t); }

// Refused text gives -1 in both conversions, the same value as the valid text "-1", so the result
// alone does not tell an error from that number.
TEST(TextNumbers, ConvertWithOneSetOfRules) {
  struct Case {
    std::string In;
    int32_t Long;
    int16_t Int;
  } cases[] = {
      {"0", 0, 0},
      {"123", 123, 123},
      {"   42", 42, 42},
      {"+7", 7, 7},
      {"-15", -15, -15},
      {"-1", -1, -1},
      {"007", 7, 7},
      {"42 ", -1, -1},       // a trailing blank
      {"4 2", -1, -1},
      {"\t42", -1, -1},      // only 32 is a blank
      {"", -1, -1},
      {"    ", -1, -1},
      {"+", -1, -1},
      {"-", -1, -1},
      {"$", -1, -1},
      {"-$", -1, -1},
      {"12a", -1, -1},
      {"$1F", 31, 31},
      {"$1f", 31, 31},
      {"$FF", 255, 255},
      {"$00", 0, 0},
      {"  $0A", 10, 10},
      {"$G", -1, -1},
      {"$ 1", -1, -1},
      {"2147483647", 2147483647, -1},          // low 16 bits FFFF
      {"-2147483648", INT32_MIN, 0},
      {"2147483648", -1, -1},
      {"-2147483649", -1, -1},
      {"99999999999999999999", -1, -1},
      {"32767", 32767, 32767},
      {"32768", 32768, -32768},                // above 32767: its low 16 bits
      {"65535", 65535, -1},
      {"65536", 65536, 0},
      {"70000", 70000, 4464},
      {"$FFFF", 65535, -1},
      {"$7FFFFFFF", 2147483647, -1},
      {"$80000000", INT32_MIN, 0},
      {"$FFFFFFFF", -1, -1},
      {"$000000001", 1, 1},                    // leading zeros are allowed
      {"$100000000", -1, -1},                  // a ninth significant digit
      {"-$10", -16, -16},
      {"-$FFFFFFFF", 1, 1},                    // negated in two's complement
      {"+$10", 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.In + "\"");
    EXPECT_EQ(Text_To_Long(T(c.In)), c.Long);
    // The Int column is the low 16 bits of the Long column, read as signed: 70000 - 65536 = 4464,
    // and 65535 is all ones, so -1.
    EXPECT_EQ(Text_To_Int(T(c.In)), c.Int);
  }
}

TEST(TextRoutines, PathsPaddingTrimmingAndRuns) {
  struct Case {
    const char* What;
    // The routine under test runs while the table is being built; the loop below only compares, so
    // its trace label covers a wrong result but not a crash inside the routine.
    Text Got;
    std::string Want;
  } cases[] = {
      {"dir of a full name", Dir_Of_Path(T("C:\\KELVX\\KELVX.CFG")), "C:\\KELVX\\"},
      {"dir of a bare name", Dir_Of_Path(T("KELVX.CFG")), ""},
      {"dir of drive and name", Dir_Of_Path(T("C:KELVX.CFG")), ""},
      {"dir ending in backslash", Dir_Of_Path(T("C:\\KELVX\\")), "C:\\KELVX\\"},
      {"dir of the root", Dir_Of_Path(T("\\")), "\\"},
      {"dir of nothing", Dir_Of_Path(T("")), ""},
      {"dir: slash is no separator", Dir_Of_Path(T("a\\b/c")), "a\\"},
      {"upper", Upper_Text(T("abc xyz-'Z09")), "ABC XYZ-'Z09"},
      {"upper leaves 128..255", Upper_Text(T("\x82\x84\xa4z")), "\x82\x84\xa4Z"},
      {"pad", Pad_Right(T("ab"), 5), "ab   "},
      {"pad of empty", Pad_Right(T(""), 3), "   "},
      {"pad to the length", Pad_Right(T("abc"), 3), "abc"},
      {"pad never shortens", Pad_Right(T("abcd"), 2), "abcd"},
      {"pad to zero", Pad_Right(T("ab"), 0), "ab"},
      {"pad to negative", Pad_Right(T("ab"), -5), "ab"},
      {"pad beyond 255", Pad_Right(T("ab"), 300), "ab" + std::string(253, ' ')},
      {"trim left", Trim_Left(T("  a b  ")), "a b  "},
      {"trim right", Trim_Right(T("  a b  ")), "  a b"},
      {"trim left of blanks", Trim_Left(T("    ")), ""},
      {"trim right of blanks", Trim_Right(T("    ")), ""},
      {"trim left keeps a tab", Trim_Left(T("\t a ")), "\t a "},
      {"trim right keeps a tab", Trim_Right(T(" a \t")), " a \t"},
      {"repeat none", Repeat_Char(0, 'x'), ""},
      {"repeat", Repeat_Char(3, 0xFF), "\xff\xff\xff"},
      {"repeat 255", Repeat_Char(255, 0xC4), std::string(255, '\xc4')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(S(c.Got), c.Want);
  }
}

// Positions count from 1, so copying 3 characters from position 2 of "abcdef" gives "bcd". A
// result that would pass 255 characters loses its tail: inserting into a full text pushes the last
// character out.
TEST(TextRoutines, EditingStaysWithin255) {
  // 250 characters leave room for five more, so joining the ten digits keeps only "01234".
  std::string long_text(250, 'a');
  struct Case {
    const char* What;
    Text Got;
    std::string Want;
  } cases[] = {
      {"of long bytes", T(std::string(300, 'x')), std::string(255, 'x')},
      {"join", T("ab") + T("cd"), "abcd"},
      {"join cut", T(long_text) + T("0123456789"), long_text + "01234"},
      {"append", T("ab") + static_cast<uint8_t>('c'), "abc"},
      {"append to full", T(std::string(255, 'z')) + static_cast<uint8_t>('c'),
       std::string(255, 'z')},
      {"cut", Cut_Text(T("abcdef"), 3), "abc"},
      {"cut beyond", Cut_Text(T("abc"), 10), "abc"},
      {"copy", Copy_Text(T("abcdef"), 2, 3), "bcd"},
      {"copy past end", Copy_Text(T("abcdef"), 5, 10), "ef"},
      {"copy beyond start", Copy_Text(T("abc"), 4, 1), ""},
      {"copy from 0", Copy_Text(T("abc"), 0, 2), "ab"},
      {"delete", Delete_Text(T("abcdef"), 2, 2), "adef"},
      {"delete past end", Delete_Text(T("abcdef"), 4, 99), "abc"},
      {"delete outside", Delete_Text(T("abc"), 5, 1), "abc"},
      {"insert", Insert_Char(T("abc"), 2, 'X'), "aXbc"},
      {"insert at end", Insert_Char(T("abc"), 4, 'X'), "abcX"},
      {"insert beyond end", Insert_Char(T("abc"), 9, 'X'), "abcX"},
      {"insert into full", Insert_Char(T(std::string(255, 'z')), 1, 'X'),
       "X" + std::string(254, 'z')},
      {"long to text", Long_To_Text(-2147483647 - 1), "-2147483648"},
      {"long to text 0", Long_To_Text(0), "0"},
      {"long to text", Long_To_Text(440061), "440061"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(S(c.Got), c.Want);
  }
  // The result is the position of the first match, counted from 1; 0 stands for no match, and an
  // empty pattern counts as no match too.
  EXPECT_EQ(Find_Text(T("abcabc"), T("ca")), 3);
  EXPECT_EQ(Find_Text(T("abc"), T("x")), 0);
  EXPECT_EQ(Find_Text(T("abc"), T("")), 0);
  EXPECT_EQ(Char_At(T("abc"), 1), 'a');
  // Positions outside the text, on either side, give 0 instead of reading beyond it.
  EXPECT_EQ(Char_At(T("abc"), 4), 0);
  EXPECT_EQ(Char_At(T("abc"), 0), 0);
}

TEST(TextRoutines, CompareByUnsignedCodesThenLength) {
  struct Case {
    std::string A, B;
    // The first differing character decides before the length does, so "B" sorts after "ABC". The
    // rows with codes from 0x80 up would change sign if characters were compared as signed.
    int Sign;
  } cases[] = {
      {"ABC", "ABD", -1}, {"ABC", "ABC", 0}, {"AB", "ABC", -1}, {"", "A", -1},
      {"B", "ABC", 1},    {"\xff", "A", 1},  {"A\x80", "A\x7f", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.A + " / " + c.B);
    int r = Compare_Text(T(c.A), T(c.B));
    // Reduces the result to -1, 0 or 1, so that only its sign is tested and not its size.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign);
    // Equality has to agree with the ordering: two texts are equal exactly when the comparison
    // gives 0.
    EXPECT_EQ(T(c.A) == T(c.B), c.Sign == 0);
  }
}

// Captured console text and the program's end, as the tests of every program use them.
class RunStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StopThrows = true;
    OutCapture = &Out;
  }
  // Out is destroyed with the fixture, so a capture pointer left set would dangle in the next
  // test. The hook is cleared here as well, for a test that fails before its hook has run.
  void TearDown() override {
    OutCapture = nullptr;
    StopThrows = false;
    ExitHook = nullptr;
  }
  std::string Out;
};

TEST_F(RunStopTest, ConsoleTextIsUtf8WithControlsPassedOn) {
  Out_Str("A \xfe B");
  Out_Line_End();
  // The length 7 is given because the literal holds a zero byte, at which a plain C string would
  // end.
  Out_Text(T(std::string("\x07\x08\x0d\x0a\x00\x01\xc4", 7)));
  // Bell, backspace, carriage return and line feed pass unchanged, while code 0 comes out as a
  // blank and code 1 as its code page 437 picture, ☺.
  EXPECT_EQ(Out, "A \xe2\x96\xa0 B\n\x07\x08\r\n \xe2\x98\xba\xe2\x94\x80");
}

// The hook takes no arguments, so it reaches the running test through these globals. A test sets
// HookRuns and HookOut before it installs the hook.
int HookRuns = 0;
std::string OutAtHook;
std::string* HookOut = nullptr;
// Keeps a copy of the output as it stood when the hook ran, which lets a test prove what was
// written before it and what after. HookOut must point to a string by then.
void Count_Hook() {
  HookRuns++;
  OutAtHook = *HookOut;
}

TEST_F(RunStopTest, IOStopRestoresFirstThenWritesTheLine) {
  HookRuns = 0;
  HookOut = &Out;
  ExitHook = Count_Hook;
  Out_Str("before");
  Out_Line_End();
  try {
    IO_Stop(100, "Read_Slot");
    FAIL() << "IO_Stop returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 100);
  }
  EXPECT_EQ(HookRuns, 1);
  // Only the earlier line was there when the hook ran, so the error line is written after the
  // hook.
  EXPECT_EQ(OutAtHook, "before\n");
  EXPECT_EQ(Out, "before\nRuntime error 100 at Read_Slot.\n");
  // The stop clears the hook, so the second stop below cannot run it again.
  EXPECT_EQ(ExitHook, nullptr);
  try {
    // Code 0 means no error and returns; the 17 caught below shows that it was the second call
    // that stopped.
    Check_IO(0, "Nothing");
    Check_IO(17, "Rename_Files");
    FAIL() << "Check_IO returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 17);
  }
  EXPECT_EQ(HookRuns, 1);  // cleared after its one run
  EXPECT_EQ(Out, "before\nRuntime error 100 at Read_Slot.\nRuntime error 17 at Rename_Files.\n");
}

TEST_F(RunStopTest, StopProgramRunsTheHookAndEnds) {
  HookRuns = 0;
  HookOut = &Out;
  ExitHook = Count_Hook;
  try {
    // An ending with code 0 takes the same way as a failure: the hook runs, then the exception
    // leaves the call.
    Stop_Program(0);
    FAIL() << "Stop_Program returned";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.Code, 0);
  }
  EXPECT_EQ(HookRuns, 1);
}

// Without a capture the text goes to standard output, in order, once flushed.
TEST(RunStopOutput, BufferedUntilFlushed) {
  // No fixture sets the capture for this test, so the pointer is cleared here rather than left to
  // what ran before.
  OutCapture = nullptr;
  testing::internal::CaptureStdout();
  Out_Str("one");
  Out_Line_End();
  Out_Str("two \xdb");
  // The flush has to come before the captured text is fetched, since fetching ends the capture and
  // text still in the buffer would be missing.
  Out_Flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo \xe2\x96\x88");
}

}  // namespace
