// LEXIMEND on damaged records: an entry that no program of the toolset wrote (a length
// byte that reads over its neighbours, a walk begun off a record boundary, a record cut
// short by the end of the file) is listed as it reads but never killed, rewritten or
// promoted, and the status line says so; a record of length 0 reads as killed, so the
// section walks and the duplicate check of Ins and PgUp go on behind it, as the rebuild
// does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/personal_name.h"
#include "tests/editor_fixture.h"

using namespace edtest;

namespace {

// 676 words of section A, each in a bucket of its own: AAAING, AABING, ... AZZING.
std::vector<std::string> Section_A() {
  std::vector<std::string> words;
  for (char b = 'A'; b <= 'Z'; b++)
    for (char c = 'A'; c <= 'Z'; c++) words.push_back(std::string("A") + b + c + "ING");
  return words;
}

std::string User_Record(const std::string& name) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(name.size());
  r.replace(1, name.size(), name);
  return r;
}

const std::string End("\0O", 2);
const std::string Refused = "the entry at the cursor is a damaged record";
const std::string SeeVerify = " (see kxdict verify)";

TEST_F(EditorTest, ADamagedRecordIsNeitherKilledNorRewritten) {
  const Dictionary sound = Make_Dictionary(Records(Section_A()), Records({"EMUQ", "ZEBRA", "YAK"}));
  const size_t first = HeaderSize;  // the length byte of AAAING
  const size_t unsorted = sound.Data.find(Record("EMUQ"));
  struct Case {
    const char* Name;
    std::string Data;
    std::string Keys;  // after the section key
    char Section;
    std::string Status;
  };
  auto with_byte = [&](size_t at, char b) {
    std::string d = sound.Data;
    d[at] = b;
    return d;
  };
  auto with_unsorted = [&](int32_t delta) {
    std::string d = sound.Data;
    Put_Le32(d, 252, static_cast<int32_t>(unsorted - HeaderSize) + delta);
    return d;
  };
  const Case cases[] = {
      {"a length byte of 255: Del", with_byte(first, '\xFF'), Del, 'A', "Not killed: " + Refused + SeeVerify},
      {"a length byte of 255: Enter", with_byte(first, '\xFF'), Enter, 'A',
       "Not changed: " + Refused + SeeVerify},
      {"a length byte of 10 that runs into the next bucket", with_byte(first, '\x0A'), Del, 'A',
       "Not killed: " + Refused + SeeVerify},
      {"the last bucket record runs into the unsorted area", with_unsorted(-1), End + Del, 'A',
       "Not killed: " + Refused + SeeVerify},
      {"the unsorted pointer one byte back", with_unsorted(-1), Del, '!', "Not killed: " + Refused + SeeVerify},
      {"the unsorted pointer one byte on", with_unsorted(1), Del, '!', "Not killed: " + Refused + SeeVerify},
      {"a record cut short by the end of the file", sound.Data + "\x09" "EMU", End + Del, '!',
       "Not killed: " + Refused + SeeVerify},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Install({sound.Index, c.Data});
    ASSERT_EQ(Run(std::string(1, c.Section) + c.Keys), Ended::KeysRanOut);
    EXPECT_GE(ListCount, 1);
    EXPECT_EQ(Status_Text(), c.Status);
    EXPECT_EQ(Data(), c.Data);
  }

  // The same entries in the sound dictionary are killed: the first record, the last one
  // of the bucket area, the last one of the file.
  for (const std::string& keys : {"A" + Del, "A" + End + Del, "!" + End + Del}) {
    Install(sound);
    ASSERT_EQ(Run(keys), Ended::KeysRanOut);
    EXPECT_NE(Data(), sound.Data) << keys;
    EXPECT_EQ(Data().size(), sound.Data.size()) << keys;
    EXPECT_EQ(Row_Text(ListWinY1 + Bar_Row() - 1, 6, 12), "[empty]") << keys;
  }
}

class DamagedRecordsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    Install(Make_Dictionary(Records({"ABACK", "BAKER"})));
    Write_File(Dir / "KXUSRDIC.IDX", User_Record("Night Owl"));
  }
  std::string Owl() const { return Read_File(Dir / "OWL.NIG"); }
};

// In a personal file a length byte of 255 reads over the entries behind it: Del, Enter and
// PgUp leave it and the main dictionary alone. A marker entry longer than a word (a long
// user name) is one kxdict writes, and Del kills it.
TEST_F(DamagedRecordsTest, ADamagedEntryIsNeitherKilledNorPromoted) {
  std::string owl = Record("HOOT") + Record("OWLET") + Record("NIGHTJAR") + Record("MIDNIGHT");
  owl[0] = '\xFF';
  owl += std::string(255, 'Q');  // enough bytes behind it for the whole record
  Write_File(Dir / "OWL.NIG", owl);
  const std::string data = Data();
  const struct {
    std::string Keys, Status;
  } cases[] = {
      {Del, "Not killed: " + Refused},
      {Enter + "X" + Enter, "Not changed: " + Refused},
      {PgUp, "Not added: " + Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Status);
    ASSERT_EQ(Run(Home + Enter + c.Keys), Ended::KeysRanOut);
    EXPECT_TRUE(PersonalMode);
    EXPECT_EQ(Status_Text(), c.Status);
    EXPECT_EQ(Owl(), owl);
    EXPECT_EQ(Data(), data);
  }

  const std::string marker = "*PDF* " + std::string(35, 'N');
  Write_File(Dir / "OWL.NIG", Record(marker) + Record("HOOT"));
  // Ins with nothing typed lists the whole file again, the marker first.
  ASSERT_EQ(Run(Home + Enter + Ins + Enter + Del), Ended::KeysRanOut);
  EXPECT_EQ(Owl(), Killed(marker.size()) + Record("HOOT"));
}

// A record of length 0 in the unsorted area does not hide the words behind it: section !
// lists them, Ins and PgUp find them, and a record cut short behind it is dropped before
// an append, as kxdict add drops it.
TEST_F(DamagedRecordsTest, ARecordOfLengthZeroDoesNotEndTheUnsortedArea) {
  const Dictionary d = Make_Dictionary(Records({"ABACK", "BAKER"}), {Record(""), Record("EMUQ")});
  Install(d);
  Write_File(Dir / "OWL.NIG", Record("EMUQ"));
  ASSERT_EQ(Run("!"), Ended::KeysRanOut);
  EXPECT_EQ(List_Words()[0], "EMUQ");
  EXPECT_EQ(ListCount, 1);
  for (const std::string& keys : {Ins + "emuq" + Enter, Home + Enter + PgUp}) {
    SCOPED_TRACE(keys);
    ASSERT_EQ(Run(keys), Ended::KeysRanOut);
    EXPECT_EQ(Legend_Text(16), "  dictionary!  Press any key.");
    EXPECT_EQ(Data(), d.Data);
  }

  Install({d.Index, d.Data + "\x05" "AB"});
  ASSERT_EQ(Run(Ins + "quill" + Enter), Ended::KeysRanOut);
  EXPECT_EQ(Legend_Text(15), "QUILL added.");
  EXPECT_EQ(Data(), d.Data + Record("QUILL"));
}

}  // namespace
