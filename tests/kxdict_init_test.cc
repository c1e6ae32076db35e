// kxdict: the command dispatch, the word-list reader and 'kxdict init'.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config.h"
#include "common/dict.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "tools/kxdict.h"
#include "tools/wordlist.h"
#include "sorter/lexorder.h"
#include "tests/hostfs_faults.h"

namespace {

// Gives an empty string for a file that cannot be opened, just as for an empty file, so a check
// against "" needs a separate check that the file exists.
std::string Read_Host_File(const std::string& path) {
  std::string s;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return s;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// ASSERT_NE returns from this helper alone: the test is marked as failed, but its caller goes on
// running.
void Write_Host_File(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Collects the names with their case kept and without "." and "..", sorted by the set, so tests
// can compare a whole directory in one step. A directory that cannot be opened gives the empty
// set, the same as an empty one.
std::set<std::string> Dir_Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  }
  ::closedir(d);
  return names;
}

// True for a directory as well as for a file; a stat that fails for whatever reason counts as
// absent.
bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Reads four bytes, lowest first; the bytes 01 02 00 00 give 0x201 = 513. The inner cast to
// uint8_t keeps bytes from 0x80 up from being sign-extended into the higher ones. The caller makes
// sure that at + 3 lies inside s.
uint32_t Le32(const std::string& s, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

// The number i written in the letters a to z (a word of letters for each number).
std::string Letters(int i) {
  // Base 26 with a as zero, the lowest digit found first and put in front: 0 gives "a", 25 "z", 26
  // "ba", 3000 "elk". The loop tests at its end so that 0 still yields a letter. Different numbers
  // never share a spelling, so words built from them survive the removal of duplicates.
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('a' + i % 26));
    i /= 26;
  } while (i > 0);
  return s;
}

// The stored form of a string: one length byte, then the bytes. It holds for lengths up to 255,
// since the length must fit the single byte.
std::string Record(const std::string& w) { return std::string(1, static_cast<char>(w.size())) + w; }

// The expected DOS form of a host directory, as KELVX.CFG stores it.
std::string Dos_Dir_Of(const std::string& host_dir) {
  // A relative host_dir depends on the current directory, so call this while the directory is the
  // one that init ran in. The closing backslash is added when it is not there yet, because the
  // stored path ends in one.
  Text t = Dos_Full_Path(Text_Of(host_dir));
  std::string s = Text_Bytes(t);
  if (s.empty() || s.back() != '\\') s += '\\';
  return s;
}

class KxdictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before a test body runs; the rebuild test at the end catches ProgramExit around
    // LexOrder_Main.
    StopThrows = true;
    Stop_Fault_Fs();
    // The captures point at members of this fixture, so TearDown has to clear them before the
    // object goes away.
    KxOutCapture = &Out;
    KxErrCapture = &Err;
    // mkdtemp writes the name it picked over the six X characters, hence a writable array and not
    // a string literal.
    char tmpl[] = "/tmp/kxinitXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    Root = tmpl;
  }
  void TearDown() override {
    KxOutCapture = nullptr;
    KxErrCapture = nullptr;
    Stop_Fault_Fs();
    std::string cmd = "rm -rf '" + Root + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << Root;
  }

  // Calls Kx_Main as main would be called: the program name first, a null pointer after the last
  // argument and not counted in argc. Out and Err are emptied first, so after a call they hold the
  // text of that run alone.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "kxdict");
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, so the program name must already be inserted:
    // a later insert could move the strings and leave argv dangling.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Out.clear();
    Err.clear();
    return Kx_Main(static_cast<int>(args.size()), argv.data());
  }

  // The counter gives each list its own name, so one test can write several lists without
  // overwriting an earlier one. The path starts with Root and is absolute, which keeps it good
  // after a chdir.
  std::string Words_File(const std::string& bytes) {
    std::string path = Root + "/words-" + std::to_string(++Files) + ".txt";
    Write_Host_File(path, bytes);
    return path;
  }

  std::string Root;
  std::string Out;
  std::string Err;
  int Files = 0;
};

// ---------------------------------------------------------------------------------
// Dispatch

TEST_F(KxdictTest, DispatchHelpAndUsageErrors) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(Out.find("init [--encoding ENC] [--format FMT] [--strict] DIR [WORDLIST]"), std::string::npos) << Out;
  EXPECT_EQ(Run({"init", "--help"}), 0);
  EXPECT_NE(Out.find("Usage: kxdict init [--encoding ENC] [--format FMT] [--strict] DIR [WORDLIST]"),
            std::string::npos)
      << Out;

  struct Case {
    std::vector<std::string> Args;
    const char* Says;
  } cases[] = {
      {{}, "no command"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"init", "--force", Root + "/d"}, "unknown option '--force'"},
      {{"init"}, "DIR is missing"},
      {{"init", Root + "/d", "a", "b"}, "too many arguments"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.Args), KxExitUsage) << c.Says;
    EXPECT_NE(Err.find(c.Says), std::string::npos) << Err;
    // A usage error is exactly one line on the error output, and nothing goes to the standard
    // output.
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    EXPECT_TRUE(Out.empty());
  }
  // Two of the cases name this directory; a command line that is refused must not create it.
  EXPECT_FALSE(Exists(Root + "/d"));
}

// ---------------------------------------------------------------------------------
// Word lists

TEST(WordListTest, Utf8Validity) {
  struct Case {
    // A C string, so a case ends at its first zero byte. The refused forms would decode to a
    // number if the ranges were not checked: ED A0 80 gives 0xD800, F4 90 80 80 gives 0x110000,
    // and E0 80 AF gives 0x2F, which fits in one byte.
    const char* Bytes;
    bool Valid;
  } cases[] = {
      {"plain ascii\n", true},
      {"caf\xC3\xA9", true},             // U+00E9
      {"\xE2\x96\xA0", true},            // U+25A0
      {"\xF0\x9F\x98\x80", true},        // U+1F600
      {"caf\x82", false},                // a lone code page 437 byte
      {"\xC0\x80", false},               // overlong form of U+0000
      {"\xE0\x80\xAF", false},           // overlong form of "/"
      {"\xED\xA0\x80", false},           // a surrogate
      {"\xF4\x90\x80\x80", false},       // above U+10FFFF
      {"\xC3", false},                   // cut short at the end
      {"\xE2\x96", false},
      {"\xC3\x28", false},               // bad continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(Is_Valid_Utf8(c.Bytes), c.Valid) << c.Bytes;
}

// The words of a parsed list, in order, duplicates included.
std::vector<std::string> Words_Of(const WordList& list) {
  // Records holds length-prefixed words end to end with no separator, so the walk goes from length
  // byte to length byte. For 3 A N T 2 B E it stops at 0, then 4, and ends at 7.
  std::vector<std::string> words;
  for (size_t p = 0; p < list.Records.size();) {
    size_t n = static_cast<uint8_t>(list.Records[p]);
    words.push_back(list.Records.substr(p + 1, n));
    p += 1 + n;
  }
  return words;
}

TEST(WordListTest, WordsFromLines) {
  const std::string a35(35, 'a');
  const std::string A35(35, 'A');
  struct Case {
    const char* What;
    // A hex escape takes in every hex digit that follows it, so some literals are split: "\x01"
    // "b" is two characters, while "\x01b" would be one.
    std::string Bytes;
    WordEncoding Encoding;
    std::vector<std::string> Words;
    // Lines that hold something but yield no word. Blank lines are not counted here and give no
    // warning, as the first case shows.
    uint32_t Skipped;
    // Words shortened to 35 characters; they stay in the list. In the case with two long lines the
    // first has 38 letters and is cut, the second has exactly 35 and is not, so the count is 1.
    uint32_t Cut;
  } cases[] = {
      {"upper-cased, blank lines and blanks around words dropped", "ant\n\n  Bee \t\n\t\ncAt",
       EncodingUtf8, {"ANT", "BEE", "CAT"}, 0, 0},
      {"LF, CR LF and CR alone end lines", "one\r\ntwo\rthree\n\r\nfour\r\r", EncodingUtf8,
       {"ONE", "TWO", "THREE", "FOUR"}, 0, 0},
      {"duplicates are kept in the list", "b\na\nB\n", EncodingUtf8, {"B", "A", "B"}, 0, 0},
      {"cut to 35 characters", a35 + "xyz\n" + A35 + "\n", EncodingUtf8, {A35, A35}, 0, 1},
      {"apostrophes and hyphens stay", "o'clock\n'tis\nmid-day\n", EncodingUtf8,
       {"O'CLOCK", "'TIS", "MID-DAY"}, 0, 0},
      {"a blank inside skips the line, it is not squeezed", "hello world\nok\n", EncodingUtf8,
       {"OK"}, 1, 0},
      {"digits and punctuation skip the line", "r2d2\nok\nwhat?\nfine.\n", EncodingUtf8, {"OK"},
       3, 0},
      {"apostrophes and hyphens alone are no word", "--\n'\nok\n", EncodingUtf8, {"OK"}, 2, 0},
      {"Ctrl-Z ends the text", "one\r\ntwo\r\n\x1a" "garbage\n", EncodingUtf8, {"ONE", "TWO"}, 0, 0},
      {"byte order mark dropped", "\xEF\xBB\xBF" "first\n", EncodingUtf8, {"FIRST"}, 0, 0},
      // Only a to z are upper-cased: code page 437 letters such as e acute (130) stay.
      {"UTF-8 translated to code page 437", "caf\xC3\xA9\n\xC3\x85ngstr\xC3\xB6m\n", EncodingUtf8,
       {"CAF\x82", "\x8FNGSTR\x94M"}, 0, 0},
      {"UTF-8 character code page 437 lacks: line skipped",
       "s\xC3\xA3o\npaulo\n\xE2\x82\xAC" "uro\n", EncodingUtf8, {"PAULO"}, 2, 0},
      {"a code page 437 character that is no letter: line skipped", "\xE2\x96\x91x\nok\n",
       EncodingUtf8, {"OK"}, 1, 0},
      {"code page 437 bytes as they are", "caf\x82\n\x8Fngstr\x94m\n", EncodingCp437,
       {"CAF\x82", "\x8FNGSTR\x94M"}, 0, 0},
      {"code page 437 box drawing is no letter", "\xB0\xB1\nok\n", EncodingCp437, {"OK"}, 1, 0},
      {"Latin-1 bytes translated", "caf\xE9\n\xC5ngstr\xF6m\n", EncodingLatin1,
       {"CAF\x82", "\x8FNGSTR\x94M"}, 0, 0},
      {"Latin-1 character code page 437 lacks", "s\xE3o\nok\n", EncodingLatin1, {"OK"}, 1, 0},
      {"control characters: line skipped", std::string("a\x01" "b\nok\nx\x7Fy\n"), EncodingUtf8,
       {"OK"}, 2, 0},
      {"code 255 is no letter", "\xFF\xFF\nok\n", EncodingCp437, {"OK"}, 1, 0},
      {"one-letter lines end to end, the last without a line end", "a\nb\rc d\ne", EncodingUtf8,
       {"A", "B", "E"}, 1, 0},
  };
  // A file is parsed over its own bytes: the same words and warnings as from a copy.
  const std::string file = ::testing::TempDir() + "kxdict_wordlist_" + std::to_string(getpid());
  for (const Case& c : cases) {
    WordList list;
    std::string error;
    ASSERT_TRUE(Parse_Word_List(c.Bytes, c.Encoding, list, error)) << c.What << ": " << error;
    EXPECT_EQ(Words_Of(list), c.Words) << c.What;
    EXPECT_EQ(list.Words, c.Words.size()) << c.What;
    EXPECT_EQ(list.Skipped, c.Skipped) << c.What;
    EXPECT_EQ(list.Cut, c.Cut) << c.What;
    // Each skipped line and each cut word gives one warning, and nothing else in these cases does.
    EXPECT_EQ(list.Warnings.size(), c.Skipped + c.Cut) << c.What;
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(c.Bytes.data(), 1, c.Bytes.size(), f), c.Bytes.size());
    std::fclose(f);
    WordList read;
    ASSERT_TRUE(Read_Word_List(file, c.Encoding, read, error)) << c.What << ": " << error;
    EXPECT_EQ(read.Records, list.Records) << c.What;
    EXPECT_EQ(read.Warnings, list.Warnings) << c.What;
    // The table has no expected value for Lines; it is compared only between the two ways of
    // parsing.
    EXPECT_EQ(read.Lines, list.Lines) << c.What;
  }
  std::remove(file.c_str());
}

TEST(WordListTest, InvalidUtf8IsRefusedNamingTheFirstBadLine) {
  WordList list;
  std::string error;
  EXPECT_FALSE(Parse_Word_List("ant\r\nbee\rcaf\x82\nna\xA4" "a\n", EncodingUtf8, list, error));
  EXPECT_NE(error.find("line 3 "), std::string::npos) << error;
  // The two good lines before the invalid one are not kept: a refused list reports no words.
  EXPECT_EQ(list.Words, 0u);
  // The same bytes are fine once their encoding is given.
  ASSERT_TRUE(Parse_Word_List("ant\r\nbee\rcaf\x82\nna\xA4" "a\n", EncodingCp437, list, error));
  EXPECT_EQ(list.Words, 4u);
}

TEST(WordListTest, WarningNamesLineAndCharacter) {
  WordList list;
  std::string error;
  ASSERT_TRUE(Parse_Word_List("fine\rs\xC3\xA3o\nab#c\n", EncodingUtf8, list, error));
  ASSERT_EQ(list.Warnings.size(), 2u);
  // Warnings come in the order of the lines. The first quotes the line as it was read, in UTF-8,
  // and names the character that code page 437 lacks; the second names the character that is no
  // letter.
  EXPECT_NE(list.Warnings[0].find("line 2"), std::string::npos) << list.Warnings[0];
  EXPECT_NE(list.Warnings[0].find("s\xC3\xA3o"), std::string::npos) << list.Warnings[0];
  EXPECT_NE(list.Warnings[0].find("U+00E3"), std::string::npos) << list.Warnings[0];
  EXPECT_NE(list.Warnings[1].find("line 3"), std::string::npos) << list.Warnings[1];
  EXPECT_NE(list.Warnings[1].find("'#'"), std::string::npos) << list.Warnings[1];
}

// A hunspell .dic and an aspell personal list: what is no word is dropped (the count
// line, the /FLAGS and the fields after a word; the header), and in a plain list such a
// first line is skipped with a warning that names its format.
TEST(WordListTest, HunspellAndAspellListsKeepOnlyTheirWords) {
  struct Case {
    const char* What;
    std::string Bytes;
    WordFormat Format;
    std::vector<std::string> Words;
    // Flagged counts words that lost their flags. In the first case cat/S and emu/AB count, while
    // yak/ has nothing behind its slash and does not, which makes 2. In and\/or/X the /X is
    // dropped and counted, then the word is skipped for its backslash, so both counts are 1.
    uint32_t Skipped, Flagged;
    const char* Warning;  // in the first warning
  } cases[] = {
      {".dic: count, flags, a field after a tab or a blank", "4\ncat/S\ndog\tpo:noun\nemu/AB st:emu\nyak/\n",
       FormatHunspell, {"CAT", "DOG", "EMU", "YAK"}, 0, 2, ""},
      {".dic: an escaped slash is the word's", "1\nand\\/or/X\n", FormatHunspell, {}, 1, 1, "'\\'"},
      {".dic without a count line", "ant\nbee/Q\n", FormatHunspell, {"ANT", "BEE"}, 0, 1, ""},
      {".dic: a number after the first line is a bad word", "2\n42\nok\n", FormatHunspell, {"OK"}, 1, 0, "'4'"},
      {"aspell: the header", "personal_ws-1.1 en 2 utf-8\nkelvaxion\nquokka\n", FormatAspell,
       {"KELVAXION", "QUOKKA"}, 0, 0, ""},
      {"plain: a count line named", "12\nant\n", FormatPlain, {"ANT"}, 1, 0, "word count of a hunspell .dic"},
      {"plain: an aspell header named", "personal_ws-1.1 en 1\nant\n", FormatPlain, {"ANT"}, 1, 0,
       "header of an aspell personal word list"},
      {"plain: flags are no letters", "cat/S\n", FormatPlain, {}, 1, 0, "'/'"},
  };
  for (const Case& c : cases) {
    WordList list;
    std::string error;
    ASSERT_TRUE(Parse_Word_List(c.Bytes, EncodingUtf8, list, error, c.Format)) << c.What << ": " << error;
    EXPECT_EQ(Words_Of(list), c.Words) << c.What;
    EXPECT_EQ(list.Skipped, c.Skipped) << c.What;
    EXPECT_EQ(list.Flagged, c.Flagged) << c.What;
    // An empty Warning means that the text of the warnings is not checked for this case.
    if (c.Warning[0] != 0) {
      ASSERT_FALSE(list.Warnings.empty()) << c.What;
      EXPECT_NE(list.Warnings[0].find(c.Warning), std::string::npos) << c.What << ": " << list.Warnings[0];
    }
  }
  // An aspell header's encoding is taken when none was given.
  WordList list;
  std::string error;
  // The last argument lets the header replace the encoding passed in. The byte FC is then read as
  // Latin-1 and becomes 81 in code page 437. With false, as in the call further down, UTF-8 stays
  // in force and FC is invalid there, so the list is refused.
  ASSERT_TRUE(Parse_Word_List("personal_ws-1.1 de 1 iso-8859-1\nm\xFCsli\n", EncodingUtf8, list, error,
                              FormatAspell, true))
      << error;
  EXPECT_EQ(list.Encoding, EncodingLatin1);
  EXPECT_EQ(Words_Of(list), std::vector<std::string>{"M\x81SLI"});
  EXPECT_FALSE(Parse_Word_List("personal_ws-1.1 de 1 iso-8859-1\nm\xFCsli\n", EncodingUtf8, list, error,
                               FormatAspell, false));
}

// Encodings as iconv names them, in any case; nothing else.
TEST(WordListTest, EncodingNamesAsIconvSpellsThem) {
  struct Case {
    const char* Name;
    bool Known;
    WordEncoding Encoding;
  } cases[] = {{"UTF-8", true, EncodingUtf8},       {"utf8", true, EncodingUtf8},
               {"Utf-8", true, EncodingUtf8},       {"ISO-8859-1", true, EncodingLatin1},
               {"iso8859-1", true, EncodingLatin1}, {"ISO_8859-1", true, EncodingLatin1},
               {"LATIN1", true, EncodingLatin1},    {"latin1", true, EncodingLatin1},
               {"l1", true, EncodingLatin1},        {"CP437", true, EncodingCp437},
               {"IBM437", true, EncodingCp437},     {"ibm437", true, EncodingCp437},
               {"437", true, EncodingCp437},        {"latin-1", false, EncodingUtf8},
               {"utf-16", false, EncodingUtf8},     {"", false, EncodingUtf8},
               {"cp-437", false, EncodingUtf8}};
  for (const Case& c : cases) {
    WordEncoding e = EncodingUtf8;
    EXPECT_EQ(Parse_Encoding_Name(c.Name, e), c.Known) << c.Name;
    // For an unknown name only the return value is checked; the Encoding column of those rows is a
    // filler.
    if (c.Known) {
      EXPECT_EQ(e, c.Encoding) << c.Name;
    }
  }
}

TEST(WordListTest, MissingFileIsAnError) {
  WordList list;
  std::string error;
  EXPECT_FALSE(Read_Word_List("/nonexistent/words.txt", EncodingUtf8, list, error));
  EXPECT_FALSE(error.empty());
}

// ---------------------------------------------------------------------------------
// kxdict init

TEST_F(KxdictTest, InitLaysOutBucketsAndUnsortedArea) {
  // Relative to the current directory, with parents to create.
  char cwd[4096];
  // The old directory is restored before rc is checked, so a failed init cannot leave the process
  // inside Root, which TearDown removes.
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(Root.c_str()), 0);
  std::string list = Words_File(
      "zzzz\nAnts\nant\nO'Neil\nzzz\nabz\nab\xC3\xA9\nan\n'tis\nabc\nabcd\na\nant\n" +
      std::string(40, 'q') + "\n");
  int rc = Run({"init", "sub/dict", list});
  std::string dos_dir = Dos_Dir_Of("sub/dict");
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_EQ(rc, 0) << Err;
  EXPECT_NE(Err.find("line 14: '" + std::string(40, 'q') + "' cut to 35"), std::string::npos) << Err;
  EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
  const std::string dir = Root + "/sub/dict";

  EXPECT_EQ(Dir_Entries(dir),
            (std::set<std::string>{"KELVX.CFG", "KXUSRDIC.IDX", "KX_DIC.IDX", "KX_DIC.DAT"}));

  // KELVX.CFG: zeros but for the dictionary directory at offset 757.
  std::string cfg = Read_Host_File(dir + "/KELVX.CFG");
  ASSERT_EQ(cfg.size(), ConfigRecordSize);
  EXPECT_EQ(dos_dir.substr(dos_dir.size() - 10), "\\SUB\\DICT\\");
  std::string expected_cfg(ConfigRecordSize, '\0');
  // The record is one byte longer than the path, for its length byte, and replaces as many zeros,
  // so the expected file keeps its size.
  expected_cfg.replace(DictionaryDirOffset, dos_dir.size() + 1, Record(dos_dir));
  EXPECT_EQ(cfg, expected_cfg);
  // A missing file would read as "" too; the directory listing above has already shown that it
  // exists.
  EXPECT_EQ(Read_Host_File(dir + "/KXUSRDIC.IDX"), "");

  // Buckets in slot order, each sorted by unsigned bytes with the shorter word first;
  // then the words without a bucket, in the order of the list.
  const std::string q35(35, 'Q');
  // Key is the three letters that pick the slot. Words that are too short are filled up with A:
  // "A" goes to AAA and "AN" to ANA.
  struct Bucket {
    const char* Key;
    std::vector<std::string> Words;
  } buckets[] = {
      {"AAA", {"A"}},
      {"ABC", {"ABC", "ABCD"}},
      {"ABZ", {"ABZ"}},
      {"AB\x82", {}},  // no bucket: its word is in the unsorted area
      {"ANA", {"AN"}},
      {"ANT", {"ANT", "ANTS"}},
      {"QQQ", {q35}},
      {"ZZZ", {"ZZZ", "ZZZZ"}},
  };
  std::string data_area;
  // 0xFFFFFFFF marks a slot without words; slots not filled below must read so in the file.
  std::vector<uint32_t> index(SlotCount, 0xFFFFFFFFu);
  for (const Bucket& b : buckets) {
    // Skips before Prefix_Slot is called, since AB\x82 has no slot that could index the vector.
    if (b.Words.empty()) continue;
    // Offsets count from the start of the data area, not of the file. Here AAA is at 0, ABC at 2,
    // ABZ at 11, ANA at 15, ANT at 18, QQQ at 27 and ZZZ at 63, which puts the unsorted area at
    // 72.
    index[static_cast<size_t>(Prefix_Slot(Text_Of(b.Key)))] = static_cast<uint32_t>(data_area.size());
    for (const std::string& w : b.Words) data_area += Record(w);
  }
  const uint32_t unsorted_at = static_cast<uint32_t>(data_area.size());
  data_area += Record("O'NEIL") + Record("AB\x82") + Record("'TIS");

  std::string idx = Read_Host_File(dir + "/KX_DIC.IDX");
  ASSERT_EQ(idx.size(), IndexFileSize);
  for (int32_t s = 0; s < SlotCount; s++) {
    ASSERT_EQ(Le32(idx, 4 * static_cast<size_t>(s)), index[static_cast<size_t>(s)]) << "slot " << s;
  }
  std::string dat = Read_Host_File(dir + "/KX_DIC.DAT");
  // An assertion that ends the test, because substr further down throws when the file is shorter
  // than the header.
  ASSERT_GE(dat.size(), HeaderSize);
  EXPECT_EQ(Le32(dat, 252), unsorted_at);
  EXPECT_EQ(dat.substr(HeaderSize), data_area);

  // The readers of the dictionary layer see the same.
  ASSERT_EQ(::setenv("KELVX", dir.c_str(), 1), 0);
  Reset_Config();
  Locate_Config();
  ::unsetenv("KELVX");
  EXPECT_EQ(Text_Bytes(DictionaryDir), dos_dir);
  DosFile fi, fd;
  Open_Dictionary(fi, fd);
  // 357 is the slot of ANT with the letters as base 26 digits: 0 * 676 + 13 * 26 + 19.
  EXPECT_EQ(Read_Slot(fi, Prefix_Slot(Text_Of("ANT"))), static_cast<int32_t>(index[357]));
  EXPECT_EQ(Read_Unsorted_Pointer(fd), static_cast<int32_t>(unsorted_at));
  Dos_Close(fi);
  Dos_Close(fd);
  Reset_Config();
}

TEST_F(KxdictTest, InitRefusesAnExistingDictionary) {
  // Any one of the three, in whatever case, is enough; nothing is written then.
  for (const char* present : {"KELVX.CFG", "kx_dic.idx", "Kx_Dic.Dat"}) {
    std::string dir = Root + "/d-" + present;
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    Write_Host_File(dir + "/" + present, "old");
    EXPECT_EQ(Run({"init", dir, Words_File("ant\n")}), KxExitFailed) << present;
    EXPECT_NE(Err.find("already holds a dictionary"), std::string::npos) << Err;
    // The listing shows that no file was added, the next check that the old one still has its
    // content.
    EXPECT_EQ(Dir_Entries(dir), std::set<std::string>{present});
    EXPECT_EQ(Read_Host_File(dir + "/" + present), "old");
  }
}

TEST_F(KxdictTest, InitKeepsAnExistingUserList) {
  std::string dir = Root + "/d";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  // The name is in lower case on purpose of the check: init must recognise it as the user list and
  // not put a second KXUSRDIC.IDX beside it.
  Write_Host_File(dir + "/kxusrdic.idx", std::string(36, 'u'));
  ASSERT_EQ(Run({"init", dir, Words_File("ant\n")}), 0) << Err;
  EXPECT_EQ(Dir_Entries(dir),
            (std::set<std::string>{"KELVX.CFG", "kxusrdic.idx", "KX_DIC.IDX", "KX_DIC.DAT"}));
  EXPECT_EQ(Read_Host_File(dir + "/kxusrdic.idx"), std::string(36, 'u'));
}

TEST_F(KxdictTest, InitDirectoryPathMustFitInSixtyCharacters) {
  // Pad the last component so that the DOS path, backslash included, is 60 or 61 long.
  const size_t base = Dos_Dir_Of(Root + "/").size();
  // The lengths are unsigned, so a base of 60 or more would wrap around to a huge count in the
  // subtractions.
  ASSERT_LT(base, 55u);
  std::string fits = Root + "/" + std::string(60 - base - 1, 'f');
  std::string too_long = Root + "/" + std::string(61 - base - 1, 'g');
  ASSERT_EQ(Dos_Dir_Of(fits).size(), 60u);
  ASSERT_EQ(Dos_Dir_Of(too_long).size(), 61u);

  // The slash typed at the end must not be counted twice: the message still says 61.
  EXPECT_EQ(Run({"init", too_long + "/", Words_File("ant\n")}), KxExitFailed);
  EXPECT_NE(Err.find("61 characters"), std::string::npos) << Err;
  EXPECT_FALSE(Exists(too_long));
  EXPECT_EQ(Run({"init", Root + "/" + std::string(300, 'h'), Words_File("ant\n")}), KxExitFailed);
  EXPECT_NE(Err.find("too long"), std::string::npos) << Err;

  ASSERT_EQ(Run({"init", fits, Words_File("ant\n")}), 0) << Err;
  std::string cfg = Read_Host_File(fits + "/KELVX.CFG");
  // The path is stored behind its length byte, so the byte at the offset itself is the length.
  EXPECT_EQ(static_cast<uint8_t>(cfg[DictionaryDirOffset]), 60);
}

TEST_F(KxdictTest, InitRefusesWhatARebuildCannotTake) {
  std::string big_bucket;
  // i runs from 0 to 3000, which makes 3001 different words from ABCA to ABCELK, all in the bucket
  // ABC and one more than it may hold.
  for (int i = 0; i < 3001; i++) big_bucket += "abc" + Letters(i) + "\n";
  std::string many_unsorted = "ant\n";
  // The leading apostrophe keeps a word from having three capital letters in front, so all 1501 go
  // to the unsorted area.
  for (int i = 0; i < 1501; i++) many_unsorted += "'" + Letters(i) + "\n";
  struct Case {
    const char* What;
    std::string Words;
    const char* Says;
  } cases[] = {
      {"a bucket of 3001 words", big_bucket, "the bucket ABC would hold 3001 words"},
      {"1501 words without a bucket", many_unsorted, "1501 words do not begin with three capital letters"},
  };
  for (const Case& c : cases) {
    // Both cases can use the same directory because a refused run does not create it.
    std::string dir = Root + "/d";
    EXPECT_EQ(Run({"init", dir, Words_File(c.Words)}), KxExitFailed) << c.What;
    EXPECT_NE(Err.find(c.Says), std::string::npos) << Err;
    EXPECT_FALSE(Exists(dir)) << c.What;
  }
  // The limits themselves are fine.
  std::string at_limit;
  for (int i = 0; i < 3000; i++) at_limit += "abc" + Letters(i) + "\n";
  for (int i = 0; i < 1500; i++) at_limit += "'" + Letters(i) + "\n";
  EXPECT_EQ(Run({"init", Root + "/ok", Words_File(at_limit)}), 0) << Err;
}

TEST_F(KxdictTest, InitWarnsAboutSkippedWordsAndReadsCodePage437) {
  std::string dir = Root + "/d";
  // Without --encoding the list is taken as UTF-8, where a lone 82 is invalid. The run stops
  // before it creates the directory, so the same path serves for the second run.
  EXPECT_EQ(Run({"init", dir, Words_File("caf\x82\nna\xA4" "a\n")}), KxExitFailed);
  EXPECT_NE(Err.find("line 1 is not valid UTF-8"), std::string::npos) << Err;
  EXPECT_FALSE(Exists(dir));
  ASSERT_EQ(Run({"init", "--encoding", "cp437", dir, Words_File("caf\x82\nna\xA4" "a\n")}), 0) << Err;
  EXPECT_NE(Out.find("code page 437"), std::string::npos) << Out;
  std::string dat = Read_Host_File(dir + "/KX_DIC.DAT");
  // CAF fills a bucket, but the third character of the other word is no capital from A to Z, so
  // that word follows in the unsorted area.
  EXPECT_EQ(dat.substr(HeaderSize), Record("CAF\x82") + Record("NA\xA4" "A"));

  std::string dir2 = Root + "/d2";
  // Skipping a word is a warning and not a failure: init returns 0 and stores what is left.
  ASSERT_EQ(Run({"init", dir2, Words_File("s\xC3\xA3o\ncaf\xC3\xA9\n")}), 0) << Err;
  EXPECT_NE(Err.find("warning"), std::string::npos) << Err;
  EXPECT_NE(Err.find("U+00E3"), std::string::npos) << Err;
  EXPECT_EQ(Read_Host_File(dir2 + "/KX_DIC.DAT").substr(HeaderSize), Record("CAF\x82"));
}

TEST_F(KxdictTest, InitUsesTheDemoWordListByDefault) {
  std::string dir = Root + "/demo";
  ASSERT_EQ(Run({"init", dir}), 0) << Err;
  EXPECT_NE(Out.find("demo-words.txt"), std::string::npos) << Out;
  WordList demo;
  std::string error;
  ASSERT_TRUE(Read_Word_List(KX_SOURCE_DIR "/data/demo-words.txt", EncodingUtf8, demo, error)) << error;
  uint32_t duplicates = 0;
  // Duplicates have to be removed before the sizes are added up, since init stores a repeated word
  // once.
  std::vector<std::string> words = Distinct_Words(demo, duplicates);
  EXPECT_GT(words.size(), 1000u);
  EXPECT_EQ(demo.Skipped, 0u);
  // Every word of the list is stored once: the data area is the sum of their records.
  size_t bytes = 0;
  // One byte for the length in front of each word.
  for (const std::string& w : words) bytes += 1 + w.size();
  EXPECT_EQ(Read_Host_File(dir + "/KX_DIC.DAT").size(), HeaderSize + bytes);
}

TEST_F(KxdictTest, InitFailingFileOperationLeavesNothingBehind) {
  // Make the k-th call of the host seam fail, k = 1, 2, ... until init succeeds: every
  // failed run reports it and leaves the directory without any dictionary file or
  // temporary; a run that has a way round its failing call (the listing of a directory
  // instead of a name looked up) makes the whole dictionary.
  std::string list = Words_File("ant\nbee\no'neil\n");
  std::string dir = Root + "/d";
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  int failures = 0;
  const std::set<std::string> dictionary = {"KELVX.CFG", "KXUSRDIC.IDX", "KX_DIC.IDX", "KX_DIC.DAT"};
  // The bound only stops a loop that would never get a run without a failing call. Each earlier
  // round is expected to leave the directory empty, so the listing after the loop matches only if
  // the final run was reached.
  for (uint32_t k = 1; k < 5000; k++) {
    Fail_Host_Call_At(k);
    int rc = Run({"init", dir, list});
    // Compares the number of host calls with k. If the run ended before its k-th call nothing was
    // made to fail, so init has to succeed and all calls have been covered. The faults end here,
    // before the directory is inspected.
    bool reached = End_Host_Faults() >= k;
    if (!reached) {
      ASSERT_EQ(rc, 0) << Err;
      break;
    }
    if (rc == 0) {
      EXPECT_EQ(Dir_Entries(dir), dictionary) << "k=" << k;
      // The next round needs an empty directory, as init refuses one that already holds a
      // dictionary.
      for (const std::string& f : dictionary) std::remove((dir + "/" + f).c_str());
      continue;
    }
    failures++;
    EXPECT_EQ(rc, KxExitFailed) << "k=" << k;
    EXPECT_NE(Err, "") << "k=" << k;
    // The text behind the check is evaluated only when it fails, and then the set has a first
    // element to show.
    EXPECT_TRUE(Dir_Entries(dir).empty()) << "k=" << k << ": " << *Dir_Entries(dir).begin();
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(Dir_Entries(dir),
            (std::set<std::string>{"KELVX.CFG", "KXUSRDIC.IDX", "KX_DIC.IDX", "KX_DIC.DAT"}));
}

TEST_F(KxdictTest, InitMakesWhatARebuildMakes) {
  // A rebuild by LexOrder of a dictionary fresh from init leaves it byte for byte as it
  // was: the demo list, a list with words that have no bucket, and one at the limits of
  // a rebuild (3000 words in one bucket, 1500 without a bucket).
  std::string at_limit;
  for (int i = 0; i < 3000; i++) at_limit += "abc" + Letters(i) + "\n";
  for (int i = 0; i < 1500; i++) at_limit += "'" + Letters(i) + "\n";
  // From here on at_limit holds the path of the list and no longer its text.
  at_limit = Words_File(at_limit);
  std::string tricky = Words_File("zzzz\nAnts\n'tis\nant\nO'Neil\nab\xC3\xA9\nan\na\nzzz\n" +
                                  std::string(40, 'q') + "\nabcd\nabc\n");
  const std::string work = Root + "/work";
  ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  int n = 0;
  // Also lists whose bucket area is empty: the unsorted area then begins behind the
  // killed record that keeps its offset from reading as a marker value.
  std::string no_bucket = Words_File("'tis\no'neil\n");
  std::string no_word = Words_File("");
  // The empty string stands for the demo list: no WORDLIST argument is passed for it.
  for (const std::string& list : {std::string(), tricky, at_limit, no_bucket, no_word}) {
    const std::string dir = Root + "/dict" + std::to_string(++n);
    std::vector<std::string> args = {"init", dir};
    if (!list.empty()) args.push_back(list);
    ASSERT_EQ(Run(args), 0) << Err;

    ASSERT_EQ(::setenv("KELVX", dir.c_str(), 1), 0);
    // Relative paths used during the rebuild resolve inside Root, which TearDown removes.
    ASSERT_EQ(::chdir(work.c_str()), 0);
    Reset_Config();
    Reset_Sorter();
    Sorter.KeyFd = -1;
    std::string console;
    // Points at a local of this round and is cleared before that string goes out of scope.
    OutCapture = &console;
    int code;
    // LexOrder_Main can return its code or leave by throwing ProgramExit; either way the code ends
    // up in one variable, and the clean-up below runs before it is checked.
    try {
      code = LexOrder_Main();
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    OutCapture = nullptr;
    Reset_Sorter();
    Reset_Config();
    ::unsetenv("KELVX");
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(code, 0) << console;

    // The .BAK files are the ones init wrote, the others come from the rebuild.
    EXPECT_EQ(Read_Host_File(dir + "/KX_DIC.IDX"), Read_Host_File(dir + "/KX_IDX.BAK")) << dir;
    std::string rebuilt = Read_Host_File(dir + "/KX_DIC.DAT");
    // Two missing files would compare as equal, so the rebuilt one must be longer than its header.
    // That holds even for the list without words, thanks to the killed record.
    EXPECT_GT(rebuilt.size(), HeaderSize) << dir;
    // Comparing inside EXPECT_TRUE makes a mismatch print the directory and not the binary content
    // of both files.
    EXPECT_TRUE(rebuilt == Read_Host_File(dir + "/KX_DAT.BAK")) << dir;
  }
}

}  // namespace
