// The dictionary file operations: prefix keys and slots, index records, the unsorted-area
// offset and its marker values, word records, appends, kills and opening the pair.
#include "common/dict.h"

#include <gtest/gtest.h>

#include <string>

#include "common/config.h"
#include "tests/dict_fixture.h"

using namespace dictfx;

namespace {

// Checks the dictionary routines from the bottom up: the pure text functions first, then the
// record and slot routines on a file of handmade bytes, and last the opening of the index and data
// pair. The file tests share one handle, F, which Open fills after writing the bytes to the
// scratch directory. A run-time stop arrives as a ProgramExit exception with its message in Out,
// so a test can check both and go on.
Text T(const std::string& s) { return Text_Of(s); }

TEST(PrefixKey, PadsShortWordsWithACutsLongOnes) {
  struct Case { const char* word; const char* key; };
  // The key is exactly three characters: "AN" is filled up to "ANA" and the empty word becomes
  // "AAA". Case and punctuation pass through unchanged, so "b" gives "bAA".
  const Case cases[] = {
      {"A", "AAA"}, {"AN", "ANA"}, {"ANT", "ANT"}, {"ANTS", "ANT"}, {"", "AAA"},
      {"O'CLOCK", "O'C"}, {"ZZZEBRA", "ZZZ"}, {"b", "bAA"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text_Bytes(Prefix_Key(T(c.word))), c.key) << c.word;
}

// With A as 0, the slot is first * 676 + second * 26 + third. ANT gives 0 + 13 * 26 + 19 = 357,
// and ZZZ gives the last slot, 17575.
TEST(PrefixSlot, FormulaOverTheThreeCodes) {
  struct Case { const char* key; int32_t slot; bool has_slot; };
  // The formula does no range check, so a number alone does not prove a key valid: "AA[" gives 26,
  // which is ABA's slot, and "aaa" gives 22496, past the last one. Key_Has_Slot has to be asked as
  // well.
  const Case cases[] = {
      {"AAA", 0, true},     {"AAB", 1, true},     {"ABA", 26, true},  {"BAA", 676, true},
      {"ANT", 357, true},   {"ZZZ", 17575, true}, {"LAA", 11 * 676, true},
      {"O'C", 8790, false},  // the formula lands on NAC's slot; the key has none of its own
      {"AA@", -1, false},   {"AA[", 26, false},   {"aaa", 32 * 703, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prefix_Slot(T(c.key)), c.slot) << c.key;
    EXPECT_EQ(Key_Has_Slot(T(c.key)), c.has_slot) << c.key;
  }
  EXPECT_FALSE(Key_Has_Slot(T("AN")));
  EXPECT_FALSE(Key_Has_Slot(T("ANTS")));
}

TEST(IsKilled, AllFFOfItsOwnLength) {
  // The empty word counts as killed, since it has no character that differs from FF.
  EXPECT_TRUE(Is_Killed(T("")));
  EXPECT_TRUE(Is_Killed(T(Killed(1))));
  EXPECT_TRUE(Is_Killed(T(Killed(35))));
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape before it.
  EXPECT_FALSE(Is_Killed(T("\xFF\xFF" "A")));
  EXPECT_FALSE(Is_Killed(T("A")));
}

// Files opened through the host layer in the scratch dictionary directory.
class DictFiles : public SorterFixture {
 protected:
  DosFile F;
  void TearDown() override {
    // A test that ends at a failed assertion or a stop can leave F open, so it is closed here
    // before the base fixture's teardown.
    if (F.Fd >= 0) Dos_Close(F);
    SorterFixture::TearDown();
  }
  void Open(const char* name, const std::string& bytes) {
    Write_File(DictDir / name, bytes);
    ASSERT_EQ(Dos_Open(F, T(Dos_Dir(DictDir) + name)), DosOk);
  }
  // Runs body, which must end in the I/O-error stop; returns its exit code.
  template <typename Body>
  int Stop_Code(Body body) {
    try {
      body();
    } catch (const ProgramExit& e) {
      return e.Code;
    }
    // Reaching this point means body returned normally; -1 keeps the caller's comparison with a
    // real exit code from passing.
    ADD_FAILURE() << "no stop";
    return -1;
  }
};

TEST_F(DictFiles, ReadSlotReadsLittleEndianRecords) {
  DictImage d;
  d.Index[0] = 0;
  // Four different bytes, so a wrong byte order cannot go unnoticed. The record starts at byte 4 *
  // 357 = 1428.
  d.Index[357] = 0x01020304;
  d.Index[17575] = -2;
  Open("KX_DIC.IDX", d.Idx());
  EXPECT_EQ(Read_Slot(F, 0), 0);
  // A slot the image was not given reads as -1, while 0 is a real offset.
  EXPECT_EQ(Read_Slot(F, 1), -1);
  EXPECT_EQ(Read_Slot(F, 357), 0x01020304);
  EXPECT_EQ(Read_Slot(F, 17575), -2);
}

TEST_F(DictFiles, ReadSlotBeyondAShortIndexIsTheReadStop) {
  DictImage d;
  // Slot 17574 ends at byte 70300 and the file at 70302, so the last slot has two of its four
  // bytes; a partial record stops the program just as a missing one would.
  Open("KX_DIC.IDX", d.Idx().substr(0, 4 * 17575 + 2));
  EXPECT_EQ(Read_Slot(F, 17574), -1);
  EXPECT_EQ(Stop_Code([&] { Read_Slot(F, 17575); }), 100);
  EXPECT_EQ(Out, "Runtime error 100 at Read_Slot.\n");
}

TEST_F(DictFiles, UnsortedPointerMarkersGiveTheDefaultOffset) {
  struct Case { std::string bytes; int32_t result; };
  // The field is the last four bytes of the 256-byte header, low byte first. The default replaces
  // exact values only: 0x01000000 is a marker, yet the larger 0x7FFFFFFF comes back as it is, and
  // so does -1. Strings with zero bytes need an explicit length, or they would end at the first
  // zero.
  const Case cases[] = {
      {"\x73\x0D\x0A\x1A", 440061},
      {std::string("\0\0\0\0", 4), 440061},
      {std::string("\0\0\0\x01", 4), 440061},
      {std::string("\0\0\x01\0", 4), 65536},
      {std::string("\x01\0\0\0", 4), 1},
      {"\xFF\xFF\xFF\xFF", -1},
      {"\xFF\xFF\xFF\x7F", 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    Open("KX_DIC.DAT", std::string(252, 'h') + c.bytes + Rec("WORD"));
    EXPECT_EQ(Read_Unsorted_Pointer(F), c.result);
    Dos_Close(F);
  }
}

TEST_F(DictFiles, UnsortedPointerOfAFileShorterThanItsHeaderIsTheReadStop) {
  // 254 bytes leave two of the four bytes of the field at 252.
  Open("KX_DIC.DAT", std::string(254, 'h'));
  EXPECT_EQ(Stop_Code([&] { Read_Unsorted_Pointer(F); }), 100);
  EXPECT_EQ(Out, "Runtime error 100 at Read_Unsorted_Pointer.\n");
}

TEST_F(DictFiles, ReadWordRecordCountsTheCharactersObtained) {
  // A word, a record of length 0, a killed record, and one cut short by the end.
  Open("KX_DIC.DAT", Rec("ANT") + std::string(1, '\0') + Rec(Killed(2)) + "\x0A" "ZZZQ");
  struct Step { std::string word; uint32_t got; };
  // Reading starts at the current position, so no header is needed here. The last record claims 10
  // characters but only 4 are left, and got reports those 4. A count of 0 stands both for the
  // empty record and for the end.
  const Step steps[] = {{"ANT", 3}, {"", 0}, {Killed(2), 2}, {"ZZZQ", 4}, {"", 0}, {"", 0}};
  for (const Step& s : steps) {
    uint32_t got = 99;
    Text w = Read_Word_Record(F, got);
    EXPECT_EQ(got, s.got);
    if (got > 0) {
      EXPECT_EQ(Text_Bytes(w), s.word);
    }
  }
}

// The end of the file is told apart from a record of length 0 and from a length byte
// that the end of the file leaves without its characters.
TEST_F(DictFiles, ReadWordRecordTellsTheEndOfTheFileFromAnEmptyRecord) {
  Open("KX_DIC.DAT", Rec("ANT") + std::string(1, '\0') + Rec(Killed(2)) + "\x05");
  struct Step { std::string word; uint32_t got; bool end; };
  const Step steps[] = {{"ANT", 3, false}, {"", 0, false}, {Killed(2), 2, false},
                        {"", 0, false},    {"", 0, true},  {"", 0, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.word + "/" + std::to_string(s.got));
    uint32_t got = 99;
    // Starts as the opposite of the expected value, so a call that leaves end unset fails the
    // check.
    bool end = !s.end;
    Text w = Read_Word_Record(F, got, end);
    EXPECT_EQ(got, s.got);
    EXPECT_EQ(end, s.end);
    EXPECT_EQ(Text_Bytes(w), s.word);
  }
}

TEST_F(DictFiles, ReadWordRecordBeyondTheEndObtainsNothing) {
  Open("KX_DIC.DAT", std::string(256, 'h') + Rec("ANT"));
  // Offsets count from the end of the header, hence the added 256. This is where the default
  // offset leads in a file of only 260 bytes.
  ASSERT_EQ(Dos_Seek(F, 256u + 440061u), DosOk);
  uint32_t got = 99;
  Read_Word_Record(F, got);
  EXPECT_EQ(got, 0u);
}

TEST_F(DictFiles, AppendWritesOneRecordAtTheEnd) {
  std::string before = std::string(256, 'h') + Rec("ANT");
  Open("KX_DIC.DAT", before);
  ASSERT_EQ(Dos_Seek(F, 3), DosOk);  // wherever the file was left
  Append_Word_Record(F, T(""));
  Append_Word_Record(F, T("ZEBRA"));
  ASSERT_EQ(Dos_Close(F), DosOk);
  EXPECT_EQ(Dict("KX_DIC.DAT"), before + Rec("ZEBRA"));
}

TEST_F(DictFiles, AppendingTheEmptyWordLeavesTheFileAlone) {
  std::string before = std::string(256, 'h') + Rec("ANT");
  Open("KX_DIC.DAT", before);
  Append_Word_Record(F, T(""));
  ASSERT_EQ(Dos_Close(F), DosOk);
  EXPECT_EQ(Dict("KX_DIC.DAT"), before);
}

TEST_F(DictFiles, KillRewritesExactlyTheRecord) {
  std::string head = std::string(256, 'h') + Rec("AB");
  Open("KX_DIC.DAT", head + Rec("ANTS") + Rec("BEE"));
  // The position is that of the length byte, counted from the start of the file: 256 + 3 = 259.
  // The length stays 4 and only the characters become FF, so the record after it can still be
  // found.
  Kill_Word_Record(F, static_cast<uint32_t>(head.size()), 4);
  ASSERT_EQ(Dos_Close(F), DosOk);
  EXPECT_EQ(Dict("KX_DIC.DAT"), head + "\x04" + Killed(4) + Rec("BEE"));
}

// Opening the pair: the index first; a failure names the file and ends with 0.
TEST_F(DictFiles, OpenFailuresNameTheFileAndChangeNothing) {
  struct Case {
    const char* what;
    bool idx, dat, idx_read_only, dat_read_only, dir_missing;
    const char* named;
  };
  const Case cases[] = {
      {"both missing", false, false, false, false, false, "KX_DIC.IDX"},
      {"data missing", true, false, false, false, false, "KX_DIC.DAT"},
      {"index missing", false, true, false, false, false, "KX_DIC.IDX"},
      {"index read-only", true, true, true, false, false, "KX_DIC.IDX"},
      {"data read-only", true, true, false, true, false, "KX_DIC.DAT"},
      {"no such directory", false, false, false, false, true, "KX_DIC.IDX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case from an empty directory, so no file or permission is left over from the one
    // before.
    fs::remove_all(DictDir);
    fs::create_directories(DictDir);
    if (c.idx) Write_File(DictDir / "KX_DIC.IDX", "index");
    if (c.dat) Write_File(DictDir / "KX_DIC.DAT", "data");
    if (c.idx_read_only) fs::permissions(DictDir / "KX_DIC.IDX", fs::perms::owner_write, fs::perm_options::remove);
    if (c.dat_read_only) fs::permissions(DictDir / "KX_DIC.DAT", fs::perms::owner_write, fs::perm_options::remove);
    std::string dir = Dos_Dir(c.dir_missing ? DictDir / "NOWHERE" : DictDir);
    DictionaryDir = T(dir);
    Out.clear();
    DosFile idx, dat;
    // Stays -1 if the opening succeeds, which then fails the check for exit code 1.
    int code = -1;
    try {
      Open_Dictionary(idx, dat);
    } catch (const ProgramExit& e) {
      code = e.Code;
    }
    // When the data file is the one that fails, the index has already been opened and its handle
    // is still to be closed.
    if (idx.Fd >= 0) Dos_Close(idx);
    if (dat.Fd >= 0) Dos_Close(dat);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Out, "Could not locate " + dir + c.named + "!\n");
    if (c.idx) {
      EXPECT_EQ(Dict("KX_DIC.IDX"), "index");
    }
    if (c.dat) {
      EXPECT_EQ(Dict("KX_DIC.DAT"), "data");
    }
  }
}

TEST_F(DictFiles, OpenGivesBothFilesReadyToRead) {
  DictImage d;
  d.Bucket("ANT", {Rec("ANT")});
  Install(d);
  DictionaryDir = T(Dos_Dir(DictDir));
  DosFile idx, dat;
  Open_Dictionary(idx, dat);
  EXPECT_EQ(Read_Slot(idx, 357), 0);
  // The unsorted area begins right after the one sorted record, whose length byte and three
  // letters take 4 bytes.
  EXPECT_EQ(Read_Unsorted_Pointer(dat), 4);
  EXPECT_EQ(Out, "");
  Dos_Close(idx);
  Dos_Close(dat);
}

}  // namespace
