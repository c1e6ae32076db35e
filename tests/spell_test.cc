// The spell checker library: the words of a text, the lookup in a real pair and personal
// file, the suggestions' order, reading again what changed on disk, and saving words
// into a personal dictionary under the lock.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/dictlock.h"
#include "spell/speller.h"
#include "tests/lock_holder.h"
#include "tests/dict_fixture.h"

namespace {

namespace fs = std::filesystem;
using dictfx::DictImage;
using dictfx::Rec;

// The words of a text as UTF-8 strings.
std::vector<std::string> Words(const std::string& text, WordEncoding enc = EncodingUtf8,
                               const SpellWordRules& rules = SpellWordRules{}) {
  SpellLine line;
  std::vector<SpellSpan> spans;
  Spell_Decode(text, enc, line);
  Spell_Words(line, rules, spans);
  std::vector<std::string> out;
  for (const SpellSpan& s : spans) {
    out.push_back(text.substr(line.Bytes[s.First], line.Bytes[s.First + s.Count] - line.Bytes[s.First]));
  }
  return out;
}

TEST(SpellWordsTest, RunsOfLettersWithInnerApostrophesAndHyphens) {
  struct Case {
    std::string Text;
    WordEncoding Enc;
    std::vector<std::string> Want;
  } cases[] = {
      {"don't 'quoted' -x- well-known", EncodingUtf8, {"don't", "quoted", "x", "well-known"}},
      {"a--b a-'b end. o'-", EncodingUtf8, {"a", "b", "a", "b", "end", "o"}},
      {"abc123def 42", EncodingUtf8, {"abc", "def"}},
      {"caf\xC3\xA9 na\xC3\xAFve \xC3\x89" "CLAIR", EncodingUtf8, {"caf\xC3\xA9", "na\xC3\xAFve", "\xC3\x89""CLAIR"}},
      // A letter the code page lacks (ā) stays in its word; a dash (—) and a byte that is
      // not UTF-8 part words.
      {"T\xC4\x81nia word\xE2\x80\x94word bad\xFFok", EncodingUtf8, {"T\xC4\x81nia", "word", "word", "bad", "ok"}},
      // The typographic apostrophe is one.
      {"don\xE2\x80\x99t", EncodingUtf8, {"don\xE2\x80\x99t"}},
      {"caf\xE9 \xC0la", EncodingLatin1, {"caf\xE9", "\xC0la"}},
      {"caf\x82 \xE1", EncodingCp437, {"caf\x82", "\xE1"}},  // é, and ß alone
  };
  for (const Case& c : cases) EXPECT_EQ(Words(c.Text, c.Enc), c.Want) << c.Text;
  SpellWordRules tex;
  tex.Tex = true;
  // A backslash and the letters after it, or one other character, are a command.
  EXPECT_EQ(Words("\\emph{word} \\\\ and \\'e", EncodingUtf8, tex),
            (std::vector<std::string>{"word", "and", "e"}));
  SpellWordRules extra;
  extra.Extra['1'] = extra.Extra['_'] = true;
  EXPECT_EQ(Words("a1b_c d", EncodingUtf8, extra), (std::vector<std::string>{"a1b_c", "d"}));
}

TEST(SpellWordsTest, OffsetsCountCharactersAndEncodingRoundTrips) {
  SpellLine line;
  Spell_Decode("\xC3\xA9t\xC3\xA9 x", EncodingUtf8, line);
  ASSERT_EQ(line.Chars.size(), 5u);
  EXPECT_EQ(line.Bytes, (std::vector<uint32_t>{0, 2, 3, 5, 6, 7}));
  EXPECT_FALSE(line.Invalid);
  Spell_Decode("a\xC3", EncodingUtf8, line);  // a sequence cut short
  EXPECT_TRUE(line.Invalid);
  std::string out;
  EXPECT_TRUE(Spell_Encode(Text_Of("CAF\x82"), EncodingLatin1, out));
  EXPECT_EQ(out, "CAF\xE9");
  out.clear();
  EXPECT_FALSE(Spell_Encode(Text_Of("\xE5"), EncodingLatin1, out));  // σ
  EXPECT_TRUE(Spell_Encode(Text_Of("\xE5"), EncodingUtf8, out));
  EXPECT_EQ(out, "\xCF\x83");
}

// A dictionary directory with KELVX.CFG beside the pair, a user list and a personal file.
class SpellFixture : public ::testing::Test {
 protected:
  fs::path Root;
  Speller S;

  void SetUp() override {
    char tmpl[] = "/tmp/kxspell.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Root = tmpl;
    rebuildcheck::Put_Config(Root / "KELVX.CFG", rebuildcheck::Dos_Dir(Root));
  }
  void TearDown() override {
    Spell_Close(S);
    Unlock_Dictionary();
    Reset_Config();
    fs::remove_all(Root);
  }
  void Install(const DictImage& d) {
    dictfx::Write_File(Root / "KX_DIC.IDX", d.Idx());
    dictfx::Write_File(Root / "KX_DIC.DAT", d.Dat());
  }
  // Users Night Owl (OWL.NIG) and Ann Smith (SMITH.ANN, no file yet).
  void Users(const std::string& owl_file) {
    std::string users;
    for (std::string name : {"Night Owl", "Ann Smith"}) {
      std::string rec(36, '\0');
      rec[0] = static_cast<char>(name.size());
      rec.replace(1, name.size(), name);
      users += rec;
    }
    dictfx::Write_File(Root / "KXUSRDIC.IDX", users);
    dictfx::Write_File(Root / "OWL.NIG", owl_file);
  }
  void Open(const std::string& user = "") {
    SpellSource src;
    src.ConfigDir = Root.string();
    src.User = user;
    std::string error;
    ASSERT_TRUE(Spell_Open(S, src, error)) << error;
  }
  SpellVerdict Check(const std::string& word) {
    SpellLine line;
    Spell_Decode(word, EncodingUtf8, line);
    return Spell_Check(S, line.Chars.data(), line.Chars.size());
  }
  std::vector<std::string> Suggest(const std::string& word) {
    SpellLine line;
    Spell_Decode(word, EncodingUtf8, line);
    std::vector<Text> found;
    Spell_Suggest(S, line.Chars.data(), line.Chars.size(), found);
    std::vector<std::string> out;
    for (const Text& t : found) {
      std::string u;
      Spell_Encode(t, EncodingUtf8, u);
      out.push_back(u);
    }
    return out;
  }
  void Add(const std::string& word, bool personal) {
    SpellLine line;
    Spell_Decode(word, EncodingUtf8, line);
    if (personal) Spell_Add_Personal(S, line.Chars.data(), line.Chars.size());
    else Spell_Add_Session(S, line.Chars.data(), line.Chars.size());
  }
};

TEST_F(SpellFixture, LooksUpBucketsAndUnsortedAreaWithCaseFoldedAndKilledRecordsLeftOut) {
  DictImage d;
  d.Bucket("ABB", {Rec("ABBOT"), Rec(dictfx::Killed(5)), Rec("ABBEY")});
  d.Bucket("THE", {Rec("THE")});
  d.Raw(std::string(3, '\0'));  // records of length 0 are stepped over
  d.Bucket("WEL", {Rec("WELL")});
  d.Start_Unsorted();
  d.Raw(Rec("\x82""CLAIR") + Rec("KNOWN") + Rec(std::string(35, 'P')) + Rec("GONE"));
  d.Raw("\x09""CUT");  // a record that the end of the file cuts short: no word
  Install(d);
  // GONE killed in place after the pair was made.
  std::string dat = dictfx::Read_File(Root / "KX_DIC.DAT");
  dat.replace(dat.rfind("GONE"), 4, dictfx::Killed(4));
  dictfx::Write_File(Root / "KX_DIC.DAT", dat);
  Open();
  EXPECT_EQ(S.MainWords, 7u);
  struct {
    const char* Word;
    SpellVerdict Want;
  } cases[] = {
      {"abbot", SpellKnown},   {"Abbey", SpellKnown},     {"THE", SpellKnown},
      {"\xC3\xA9""clair", SpellKnown}, {"\xC3\x89""CLAIR", SpellKnown},  // é stored, É typed
      {"well-known", SpellKnownParts}, {"well-knwn", SpellUnknown},
      {"gone", SpellUnknown},  {"cut", SpellUnknown},     {"abbots", SpellUnknown},
      // Longer than the 35 characters a stored word keeps: its first 35 are looked up.
      {"PPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP", SpellKnown},
      {"T\xC4\x81nia", SpellUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.Word), c.Want) << c.Word;
  Add("T\xC4\x81nia", false);  // a word the code page cannot hold, for the session
  EXPECT_EQ(Check("T\xC4\x81nia"), SpellKnown);
  EXPECT_EQ(Check("T\xC4\x81nib"), SpellUnknown);
  EXPECT_EQ(Check("thewell"), SpellUnknown);
  S.RunTogether = true;
  EXPECT_EQ(Check("thewell"), SpellKnownRunTogether);
}

TEST_F(SpellFixture, SuggestionsRankOneSlipAndTakeTheCaseOfTheWordChecked) {
  DictImage d;
  d.Start_Unsorted();
  for (const char* w : {"THE", "TEN", "TEA", "TECH", "LETTER", "LATER", "DON'T", "DONE", "CAT",
                        "CAF\x82", "CAFE'S", "WORLD", "WELL", "WELD", "A", "I", "ACCOMMODATE"}) {
    d.Raw(Rec(w));
  }
  Install(d);
  Open();
  struct {
    const char* Typed;
    std::vector<std::string> Want;  // the first suggestions, in order
  } cases[] = {
      {"teh", {"the", "tech", "ten", "tea"}},  // swapped, then left out, then changed
      {"Teh", {"The"}},
      {"TEH", {"THE"}},
      {"leter", {"letter", "later"}},  // a doubled letter left single counts twice
      {"dont", {"don't", "done"}},     // an apostrophe left out
      {"cafe", {"caf\xC3\xA9"}},       // an accent left off
      {"thecat", {"the cat"}},         // two words run together
      {"Thecat", {"The cat"}},
      {"acomodate", {"accommodate"}},  // two edits, when nothing is one away
      {"wrld", {"world", "weld"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got = Suggest(c.Typed);
    got.resize(std::min(got.size(), c.Want.size()));
    EXPECT_EQ(got, c.Want) << c.Typed;
  }
  EXPECT_TRUE(Suggest("qqqqqqqqq").empty());
  EXPECT_LE(Suggest("ae").size(), SpellMaxSuggestions);
}

TEST_F(SpellFixture, PersonalWordsAreKnownAndAUserMustBeListed) {
  DictImage d;
  d.Start_Unsorted();
  d.Raw(Rec("THE"));
  Install(d);
  Users(Rec("*PDF* Night Owl") + Rec("ZYZZYVA") + Rec(dictfx::Killed(6)) + Rec("nocturne"));
  Open("Night Owl");
  EXPECT_EQ(S.PersonalWords, 2u);
  EXPECT_EQ(Check("zyzzyva"), SpellKnown);
  EXPECT_EQ(Check("NOCTURNE"), SpellKnown);
  EXPECT_EQ(Check("PDF"), SpellUnknown);  // a marker entry is no word
  EXPECT_EQ(Suggest("zyzzyvs"), (std::vector<std::string>{"zyzzyva"}));
  Spell_Close(S);
  SpellSource src;
  src.ConfigDir = Root.string();
  std::string error;
  for (const char* who : {"Nobody", "Night  Owl", ""}) {
    src.User = who;
    if (src.User.empty()) continue;
    EXPECT_FALSE(Spell_Open(S, src, error)) << who;
    EXPECT_NE(error.find("not listed"), std::string::npos) << error;
  }
  src.User = "Ann Smith";  // listed, no file yet: no personal words
  EXPECT_TRUE(Spell_Open(S, src, error)) << error;
  EXPECT_EQ(S.PersonalWords, 0u);
}

TEST_F(SpellFixture, RefreshSeesAppendsKillsRebuildsAndPersonalChanges) {
  DictImage d;
  d.Bucket("ABB", {Rec("ABBOT")});
  d.Start_Unsorted();
  Install(d);
  Users(Rec("ZYZZYVA"));
  Open("Night Owl");
  std::string message;
  EXPECT_TRUE(Spell_Refresh(S, message));  // nothing changed
  EXPECT_EQ(Check("quokka"), SpellUnknown);
  std::string dat = dictfx::Read_File(Root / "KX_DIC.DAT");
  dictfx::Write_File(Root / "KX_DIC.DAT", dat + Rec("QUOKKA"));  // an append
  ASSERT_TRUE(Spell_Refresh(S, message)) << message;
  EXPECT_EQ(Check("quokka"), SpellKnown);
  // A kill in place keeps the size: the times tell.
  dat = dictfx::Read_File(Root / "KX_DIC.DAT");
  dat.replace(dat.find("ABBOT"), 5, dictfx::Killed(5));
  usleep(20000);
  dictfx::Write_File(Root / "KX_DIC.DAT", dat);
  ASSERT_TRUE(Spell_Refresh(S, message)) << message;
  EXPECT_EQ(Check("abbot"), SpellUnknown);
  // A new pair put in place by a rename.
  DictImage e;
  e.Bucket("WOM", {Rec("WOMBAT")});
  e.Start_Unsorted();
  dictfx::Write_File(Root / "new.dat", e.Dat());
  fs::rename(Root / "new.dat", Root / "KX_DIC.DAT");
  ASSERT_TRUE(Spell_Refresh(S, message)) << message;
  EXPECT_EQ(Check("wombat"), SpellKnown);
  EXPECT_EQ(Check("quokka"), SpellUnknown);
  // The personal file, rewritten.
  dictfx::Write_File(Root / "OWL.NIG", Rec("NOCTURNE"));
  ASSERT_TRUE(Spell_Refresh(S, message)) << message;
  EXPECT_EQ(Check("nocturne"), SpellKnown);
  EXPECT_EQ(Check("zyzzyva"), SpellUnknown);
}

TEST_F(SpellFixture, ReadsUnderTheLockOrBesideAnEditorAndKeepsItsWordsWhenRefused) {
  DictImage d;
  d.Bucket("ABB", {Rec("ABBOT")});
  d.Start_Unsorted();
  Install(d);
  {
    // A rebuild (any writer but an editor session) refuses the reading.
    LockHolder rebuild(Root, LOCK_EX, "LexOrder");
    SpellSource src;
    src.ConfigDir = Root.string();
    std::string error;
    EXPECT_FALSE(Spell_Open(S, src, error));
    EXPECT_NE(error.find("in use by LexOrder"), std::string::npos) << error;
  }
  {
    // Beside an editor session the files are read without the lock.
    LockHolder editor(Root, LOCK_EX);
    Open();
  }
  EXPECT_FALSE(DictLock.Held);  // no lock held between reads
  EXPECT_EQ(Check("abbot"), SpellKnown);
  std::string dat = dictfx::Read_File(Root / "KX_DIC.DAT");
  dictfx::Write_File(Root / "KX_DIC.DAT", dat + Rec("QUOKKA"));
  std::string message;
  {
    // A word the editor appended is seen at the next refresh.
    LockHolder editor(Root, LOCK_EX);
    ASSERT_TRUE(Spell_Refresh(S, message)) << message;
    EXPECT_EQ(Check("quokka"), SpellKnown);
  }
  dictfx::Write_File(Root / "KX_DIC.DAT", dat + Rec("QUOKKA") + Rec("WOMBAT"));
  {
    LockHolder writer(Root, LOCK_EX, "kxdict");
    EXPECT_FALSE(Spell_Refresh(S, message));
    EXPECT_EQ(Check("abbot"), SpellKnown);  // the words read before stay
    EXPECT_EQ(Check("quokka"), SpellKnown);
    EXPECT_EQ(Check("wombat"), SpellUnknown);
  }
  {
    LockHolder reader(Root, LOCK_SH);  // another reader does not stand in the way
    ASSERT_TRUE(Spell_Refresh(S, message)) << message;
  }
  EXPECT_EQ(Check("wombat"), SpellKnown);
}

TEST_F(SpellFixture, SavesPendingWordsAsRecordsUnderTheLockAndNotTwice) {
  DictImage d;
  d.Start_Unsorted();
  d.Raw(Rec("THE"));
  Install(d);
  // The personal file ends in a record cut short by a stopped write.
  Users(Rec("ZYZZYVA") + "\x07NOCT");
  Open("Night Owl");
  Add("wombat", true);
  Add("the", true);       // known: nothing to save
  Add("Wombat", true);    // the same stored word
  Add("b\xC3\xA6r", true);  // bær: stored as B, æ, R
  EXPECT_EQ(Check("wombat"), SpellKnown);  // at once
  ASSERT_EQ(S.Pending.size(), 2u);
  std::string message;
  {
    LockHolder editor(Root, LOCK_EX);
    EXPECT_FALSE(Spell_Save(S, message));
    EXPECT_NE(message.find("in use"), std::string::npos) << message;
    EXPECT_EQ(S.Pending.size(), 2u);
    EXPECT_EQ(dictfx::Read_File(Root / "OWL.NIG"), Rec("ZYZZYVA") + "\x07NOCT");
  }
  ASSERT_TRUE(Spell_Save(S, message)) << message;
  EXPECT_TRUE(S.Pending.empty());
  EXPECT_EQ(dictfx::Read_File(Root / "OWL.NIG"), Rec("ZYZZYVA") + Rec("WOMBAT") + Rec("B\x91R"));
  EXPECT_FALSE(DictLock.Held);
  // A second session adding the same word (and one more) writes only the new one.
  Speller other;
  SpellSource src;
  src.ConfigDir = Root.string();
  src.User = "Night Owl";
  std::string error;
  ASSERT_TRUE(Spell_Open(other, src, error)) << error;
  SpellLine line;
  Spell_Decode("numbat", EncodingUtf8, line);
  Spell_Add_Personal(other, line.Chars.data(), line.Chars.size());
  Spell_Close(S);
  Open("Night Owl");
  Spell_Decode("numbat", EncodingUtf8, line);
  Spell_Add_Personal(S, line.Chars.data(), line.Chars.size());
  ASSERT_TRUE(Spell_Save(other, error)) << error;
  ASSERT_TRUE(Spell_Save(S, error)) << error;
  EXPECT_EQ(dictfx::Read_File(Root / "OWL.NIG"), Rec("ZYZZYVA") + Rec("WOMBAT") + Rec("B\x91R") + Rec("NUMBAT"));
  Spell_Close(other);
  // A listed user without a file gets one; a word of a letter the code page lacks is
  // for the session only.
  Spell_Close(S);
  Open("Ann Smith");
  Add("quokka", true);
  SpellLine foreign;
  Spell_Decode("T\xC4\x81nia", EncodingUtf8, foreign);
  EXPECT_EQ(Spell_Add_Personal(S, foreign.Chars.data(), foreign.Chars.size()), SpellAddSessionOnly);
  ASSERT_TRUE(Spell_Save(S, message)) << message;
  EXPECT_EQ(dictfx::Read_File(Root / "SMITH.ANN"), Rec("QUOKKA"));
  EXPECT_FALSE(fs::exists(Root / "KXSPELL.$PD"));
}

}  // namespace
