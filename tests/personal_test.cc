// Personal dictionaries in LEXIMEND, run in-process on the headless console: file names
// from user names, the chooser (legends, status line, rows, scrolling, the notice when
// nobody has a dictionary), opening a dictionary without its marker entries, the keys of
// personal mode, and leaving it by Esc with the file packed or left alone. Damaged user
// lists and personal files, and a failure of every file operation of an opening.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/personal.h"
#include "tests/editor_fixture.h"
#include "tests/hostfs_faults.h"

using namespace edtest;

namespace {

const std::vector<std::string> MainWords = {"ABACK", "ABBEY", "ACORN", "BAKER", "BASIN"};

// One 36-byte user record: the length byte, the name, the rest of the field unused.
std::string User_Record(const std::string& name, int length = -1) {
  std::string r(UserRecordSize, '\0');
  r[0] = static_cast<char>(length < 0 ? static_cast<int>(name.size()) : length);
  r.replace(1, std::min<size_t>(name.size(), 35), name.substr(0, 35));
  return r;
}

std::string Records_Of(const std::vector<std::string>& entries) {
  std::string s;
  for (const std::string& e : entries) s += Record(e);
  return s;
}

// The whole console: image, window, cursor and attribute.
std::string Console_Snapshot() {
  std::string s(reinterpret_cast<const char*>(Con.Image), ScreenBytes);
  for (uint8_t b : {Con.WinX1, Con.WinY1, Con.WinX2, Con.WinY2, Con.CurX, Con.CurY, Con.Attr})
    s.push_back(static_cast<char>(b));
  return s;
}

// "" when the snapshots look the same, else where they first differ, as text and
// attributes. A blank shows only its background, so the foreground of blanks is not
// compared (legends of different lengths leave blanks of other colours behind).
std::string Screen_Difference(const std::string& got, const std::string& want) {
  if (got.size() != want.size()) return "snapshot sizes differ";
  auto seen = [](const std::string& snap, size_t i) {
    const size_t cell = i & ~size_t{1};
    const bool blank = snap[cell] == ' ';
    return (i & 1) && blank ? static_cast<char>(snap[i] & 0xF0) : snap[i];
  };
  for (size_t i = 0; i < static_cast<size_t>(ScreenBytes); i++) {
    if (seen(got, i) == seen(want, i)) continue;
    const int row = static_cast<int>(i / (2 * ScreenCols)) + 1;
    const int col = static_cast<int>(i % (2 * ScreenCols)) / 2 + 1;
    auto row_of = [row](const std::string& snap, bool attrs) {
      std::string r;
      for (int x = 0; x < ScreenCols; x++) {
        unsigned char b = static_cast<unsigned char>(snap[(row - 1) * 2 * ScreenCols + 2 * x + attrs]);
        if (attrs) r += "0123456789ABCDEF"[b & 15];
        else Append_Glyph_Utf8(r, b);
      }
      return r;
    };
    return "row " + std::to_string(row) + " column " + std::to_string(col) + ":\n got  " +
           row_of(got, false) + "\n want " + row_of(want, false) + "\n got  " + row_of(got, true) +
           "\n want " + row_of(want, true);
  }
  if (got.substr(ScreenBytes) != want.substr(ScreenBytes)) return "window, cursor or attribute differ";
  return "";
}

std::string Rule(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "─";
  return s;
}

std::vector<std::string> Padded(std::vector<std::string> rows) {
  rows.resize(ListRows);
  return rows;
}

std::string* HookSawOut = nullptr;
int HookRuns = 0;
bool HookRanFirst = false;
void Record_Hook() {
  HookRuns++;
  HookRanFirst = HookSawOut != nullptr && HookSawOut->empty();
}

class PersonalTest : public EditorTest {
 protected:
  std::filesystem::path OldCwd;

  void SetUp() override {
    EditorTest::SetUp();
    // "$$DICTMP.$$$" is made in the current directory.
    OldCwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    Install(Make_Dictionary(Records(MainWords)));
    HookSawOut = &Out;
    HookRuns = 0;
    HookRanFirst = false;
    Hook = Record_Hook;
  }
  void TearDown() override {
    std::filesystem::current_path(OldCwd);
    EditorTest::TearDown();
  }

  void Users(const std::vector<std::string>& names, const std::string& tail = "") {
    std::string bytes;
    for (const std::string& n : names) bytes += User_Record(n);
    Write_File(Dir / "KXUSRDIC.IDX", bytes + tail);
  }
  void Personal(const std::string& file, const std::string& bytes) { Write_File(Dir / file, bytes); }
  std::string Personal(const std::string& file) const { return Read_File(Dir / file); }
  bool Exists(const std::string& file) const { return std::filesystem::exists(Dir / file); }
  ino_t Inode(const std::string& file) const {
    struct stat st {};
    stat((Dir / file).c_str(), &st);
    return st.st_ino;
  }
  // The screen as the key loop shows it before any key: what Esc in the chooser and the
  // notice must leave behind.
  std::string Start_Screen(const std::string& keys = "") {
    EXPECT_EQ(Run(keys), Ended::KeysRanOut);
    return Console_Snapshot();
  }
};

// The night owl's dictionary: markers at both ends, a word the main dictionary has,
// two it lacks.
const std::vector<std::string> OwlEntries = {"*PDF* Night Owl", "ABBEY", "ZYZZYVA", "NOCTURNE",
                                             "*PDF* end"};

TEST(PersonalNames, FileNameComesFromTheLettersOfTheName) {
  struct Case {
    const char* Name;
    const char* File;
  } cases[] = {
      {"Night Owl", "OWL.NIG"},
      {"Blue Mountaintop", "MOUNTAIN.BLU"},
      {"Webmaster", ".WEB"},
      {"night owl", "OWL.NIG"},                 // lower case becomes upper case
      {"R2 D2 Unit", "DUNIT.R"},                // digits and blanks dropped
      {"Al Di Meola", "DIMEOLA.AL"},            // a first word of two letters
      {"Jo", ".JO"},
      {"X Y", "Y.X"},
      {"  Night Owl ", "NIGHTOWL."},            // split at the first blank: no first part
      {"Mary-Jane O'Hara", "OHARA.MAR"},        // punctuation dropped
      {"Jos\x82 N\xA3\xA4" "ez", "NEZ.JOS"},    // code page 437 letters above 127 dropped
      {"2001 Odyssey", "ODYSSEY."},
      {"", "."},
  };
  for (const Case& c : cases) {
    Text first, rest;
    Split_User_Name(Text_Of(c.Name), first, rest);
    EXPECT_EQ(Text_Bytes(Personal_File_Name(first, rest)), c.File) << c.Name;
  }
  EXPECT_EQ(Text_Bytes(Display_Name(Text())), "[unknown name]");
  EXPECT_EQ(Text_Bytes(Display_Name(Text_Of("Night Owl"))), "Night Owl");
}

TEST_F(PersonalTest, NoticeWhenNobodyHasADictionaryThenTheScreenAsBefore) {
  struct Case {
    const char* Name;
    std::vector<std::string> Users;  // empty and no Tail: no KXUSRDIC.IDX at all
    std::string Tail;
    bool ReadOnlyFile;
  } cases[] = {
      {"no KXUSRDIC.IDX", {}, "", false},
      {"all records empty", {"", "", ""}, "", false},
      {"users without files", {"Blue Mountaintop", "Webmaster"}, "", false},
      {"the one file read-only", {"Night Owl"}, "", true},
      {"the only user in a trailing partial record", {}, User_Record("Night Owl").substr(0, 35),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(Dir / "KXUSRDIC.IDX");
    std::filesystem::remove(Dir / "OWL.NIG");
    if (!c.Users.empty() || !c.Tail.empty()) Users(c.Users, c.Tail);
    if (c.Name != std::string("users without files")) Personal("OWL.NIG", Records_Of(OwlEntries));
    if (c.ReadOnlyFile) std::filesystem::permissions(Dir / "OWL.NIG", std::filesystem::perms::owner_read);
    const std::string before = Start_Screen();
    const std::string owl = Exists("OWL.NIG") ? Personal("OWL.NIG") : "";

    // The notice, over the chooser's legends and status line.
    ASSERT_EQ(Run(Home), Ended::KeysRanOut);
    EXPECT_EQ(Status_Text(), "Current Dictionary: Personal User Dictionaries");
    EXPECT_EQ(Row_Text(9, 18, 60), "┌" + Rule(41) + "┐");
    EXPECT_EQ(Row_Text(11, 18, 60), "│ Sorry, there are no personal dictionar- │");
    EXPECT_EQ(Row_Text(12, 18, 60), "│ ies available for editing at this time. │");
    EXPECT_EQ(Row_Text(13, 18, 60), "│" + std::string(41, ' ') + "│");
    EXPECT_EQ(Row_Text(14, 18, 60), "│                          Press any key. │");
    EXPECT_EQ(Row_Text(16, 18, 60), "└" + Rule(41) + "┘");
    EXPECT_EQ(Row_Attrs(11, 18, 62), "bb" + std::string(39, '.') + "bbss");
    EXPECT_EQ(Row_Attrs(17, 20, 62), std::string(43, 's'));

    // An arrow key only dismisses it: the key loop does not move the bar.
    ASSERT_EQ(Run(Home + Down), Ended::KeysRanOut);
    EXPECT_EQ(Screen_Difference(Console_Snapshot(), before), "");
    EXPECT_FALSE(PersonalMode);
    if (!owl.empty()) {
      EXPECT_EQ(Personal("OWL.NIG"), owl);
    }
    if (c.ReadOnlyFile) {
      std::filesystem::permissions(Dir / "OWL.NIG", std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add);
    }
  }
}

TEST_F(PersonalTest, ChooserListsTheUsersWithADictionaryAndEscChangesNothing) {
  Users({"Night Owl", "", "Webmaster", "Blue Mountaintop", "Ann Nobody"});
  Personal("OWL.NIG", Records_Of(OwlEntries));
  Personal(".WEB", Record("HTML"));
  Personal("MOUNTAIN.BLU", "");
  const std::string before = Start_Screen("b");
  const std::string data = Data();

  ASSERT_EQ(Run("b" + Home), Ended::KeysRanOut);
  EXPECT_EQ(Status_Text(), "Current Dictionary: Personal User Dictionaries");
  EXPECT_EQ(Legend_Text(15), "ENTER Edit user's dictionary");
  EXPECT_EQ(Legend_Text(16), "ESC   Back to main dictionary");
  EXPECT_EQ(Legend_Text(17), "");
  EXPECT_EQ(Row_Attrs(15, 45, 73), "WWWWW" + std::string(24, '.'));
  EXPECT_EQ(Row_Attrs(16, 45, 74), "WWWWW" + std::string(25, '.'));
  EXPECT_EQ(List_Words(), Padded({"Night Owl", "Webmaster", "Blue Mountaintop"}));
  EXPECT_EQ(Bar_Row(), 1);

  ASSERT_EQ(Run("b" + Home + Down + Esc), Ended::KeysRanOut);
  EXPECT_EQ(Screen_Difference(Console_Snapshot(), before), "");
  EXPECT_FALSE(PersonalMode);
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Personal("OWL.NIG"), Records_Of(OwlEntries));
}

TEST_F(PersonalTest, UsersWhoseFileIsOneOfTheDictionarysOwnAreLeftOut) {
  // "Cfg Kelvx" names KELVX.CFG, "Idx Kxusrdic" KXUSRDIC.IDX; Mountain's file is a hard
  // link to KX_DIC.DAT and Owl's a symbolic link to KX_DIC.IDX. Only Webmaster is listed;
  // Esc in personal mode then packs nothing of the dictionary's.
  Users({"Cfg Kelvx", "Idx Kxusrdic", "Blue Mountaintop", "Night Owl", "Webmaster"});
  std::filesystem::create_hard_link(Dir / "KX_DIC.DAT", Dir / "MOUNTAIN.BLU");
  std::filesystem::create_symlink(Dir / "KX_DIC.IDX", Dir / "OWL.NIG");
  Personal(".WEB", Record("HTML") + Killed(3));
  const std::string cfg = Read_File(Dir / "KELVX.CFG"), users = Read_File(Dir / "KXUSRDIC.IDX");
  const std::string data = Data(), index = Index();
  ASSERT_EQ(Run(Home), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), Padded({"Webmaster"}));
  ASSERT_EQ(Run(Home + Enter + Esc), Ended::KeysRanOut);
  EXPECT_FALSE(PersonalMode);
  EXPECT_EQ(Personal(".WEB"), Record("HTML"));
  EXPECT_EQ(Read_File(Dir / "KELVX.CFG"), cfg);
  EXPECT_EQ(Read_File(Dir / "KXUSRDIC.IDX"), users);
  EXPECT_EQ(Data(), data);
  EXPECT_EQ(Index(), index);

  // With only such users: the notice that nobody has a dictionary.
  Users({"Cfg Kelvx", "Idx Kxusrdic", "Night Owl"});
  ASSERT_EQ(Run(Home), Ended::KeysRanOut);
  EXPECT_EQ(Row_Text(11, 20, 58), "Sorry, there are no personal dictionar-");
  EXPECT_EQ(Read_File(Dir / "KELVX.CFG"), cfg);
}

std::filesystem::path LinkDir;
void Link_Owl_To_Data(int keys_read) {
  if (keys_read != 2) return;  // after Home, before Enter
  std::filesystem::remove(LinkDir / "OWL.NIG");
  std::filesystem::create_hard_link(LinkDir / "KX_DIC.DAT", LinkDir / "OWL.NIG");
}

TEST_F(PersonalTest, AFileMadeALinkToAnOwnFileAfterTheListIsNotOpened) {
  // The chooser lists Night Owl; before Enter, OWL.NIG becomes a hard link to
  // KX_DIC.DAT. The opening takes it as a file that is not there: the stop with error 2,
  // and neither file is changed.
  Users({"Night Owl"});
  Personal("OWL.NIG", Records_Of(OwlEntries));
  const std::string data = Data();
  LinkDir = Dir;
  Stop_Fault_Fs();
  Reset_Editor_State();
  Reset_Config();
  Start_Headless();
  Reset_Kit();
  StopThrows = true;
  Headless_Keys(Home + Enter + Esc);
  HeadlessKeyHook = Link_Owl_To_Data;
  int code = -1;
  try {
    Leximend_Main();
  } catch (const ProgramExit& e) {
    code = e.Code;
  } catch (const HeadlessKeysExhausted&) {
  }
  HeadlessKeyHook = nullptr;
  EXPECT_EQ(code, 2);
  Reset_Editor_State();
  EXPECT_EQ(Data(), data);
}

// Made in personal mode, after the Del and before the Esc that packs.
bool LinkSymbolic = false;
std::string LinkTarget;
void Link_Owl_While_Open(int keys_read) {
  if (keys_read != 5) return;  // Home, Enter, Del read
  std::filesystem::remove(LinkDir / "OWL.NIG");
  if (LinkSymbolic) std::filesystem::create_symlink(LinkTarget, LinkDir / "OWL.NIG");
  else std::filesystem::create_hard_link(LinkDir / LinkTarget, LinkDir / "OWL.NIG");
}

TEST_F(PersonalTest, AFileMadeALinkToAnOwnFileInPersonalModeIsNotPacked) {
  // A word of Night Owl's is killed; before Esc, OWL.NIG becomes a link to one of the
  // dictionary's own files. The packing takes it as a file that is not there: the stop
  // with error 2, and the own file is not rewritten as if it were a personal dictionary.
  struct Case {
    const char* Target;
    bool Symbolic;
  };
  for (const Case& c : {Case{"KX_DIC.DAT", true}, Case{"KX_DIC.DAT", false},
                        Case{"KELVX.CFG", true}, Case{"KX_DIC.IDX", false}}) {
    SCOPED_TRACE(std::string(c.Target) + (c.Symbolic ? " symbolic" : " hard"));
    Install(With_Killed(Make_Dictionary(Records(MainWords)), "ABBEY"));
    Users({"Night Owl"});
    Personal("OWL.NIG", Records_Of(OwlEntries));
    const std::string own = Read_File(Dir / c.Target);
    LinkDir = Dir;
    LinkTarget = c.Target;
    LinkSymbolic = c.Symbolic;
    Stop_Fault_Fs();
    Reset_Editor_State();
    Reset_Config();
    Start_Headless();
    Reset_Kit();
    StopThrows = true;
    Headless_Keys(Home + Enter + Del + Esc + Esc);
    HeadlessKeyHook = Link_Owl_While_Open;
    int code = -1;
    try {
      Leximend_Main();
    } catch (const ProgramExit& e) {
      code = e.Code;
    } catch (const HeadlessKeysExhausted&) {
    }
    HeadlessKeyHook = nullptr;
    EXPECT_EQ(code, 2);
    Reset_Editor_State();
    EXPECT_TRUE(Read_File(Dir / c.Target) == own) << c.Target << " was rewritten";
    EXPECT_FALSE(std::filesystem::exists(Dir / "$$DICTMP.$$$"));
    std::filesystem::remove(Dir / "OWL.NIG");
  }
}

TEST_F(PersonalTest, ChooserScrollsLikeTheWordList) {
  const std::vector<std::string> all = {"Amy Alpha", "Bob Bravo",   "Cal Charlie", "Dee Delta",
                                        "Eve Echo",  "Fay Foxtrot", "Gus Golf",    "Hal Hotel",
                                        "Ida India", "Jon Juliet"};
  auto downs = [](int n) {
    std::string k;
    for (int i = 0; i < n; i++) k += Down;
    return k;
  };
  auto ups = [](int n) {
    std::string k;
    for (int i = 0; i < n; i++) k += Up;
    return k;
  };
  struct Case {
    int Users;
    std::string Keys;
    int Top;  // users scrolled above the window
    int Bar;
  } cases[] = {
      {3, downs(5), 0, 3},           {3, Up, 0, 1},
      {9, downs(7), 0, 8},           {9, downs(8), 1, 8},
      {9, downs(9), 1, 8},           {9, downs(8) + ups(7), 1, 1},
      {9, downs(8) + ups(8), 0, 1},  {10, downs(9) + ups(8), 1, 1},
      {10, downs(9), 2, 8},          {1, downs(2) + ups(2), 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Users) + " users, keys of length " + std::to_string(c.Keys.size()));
    std::vector<std::string> users(all.begin(), all.begin() + c.Users), files;
    Users(users);
    for (const std::string& u : users) {
      Text first, rest;
      Split_User_Name(Text_Of(u), first, rest);
      files.push_back(Text_Bytes(Personal_File_Name(first, rest)));
      Personal(files.back(), Record(u.substr(4)));
    }
    ASSERT_EQ(Run(Home + c.Keys), Ended::KeysRanOut);
    std::vector<std::string> shown;
    for (int k = 1; k <= ListRows && c.Top + k <= c.Users; k++) shown.push_back(users[c.Top + k - 1]);
    EXPECT_EQ(List_Words(), Padded(shown));
    EXPECT_EQ(Bar_Row(), c.Bar);

    // Enter opens the user under the bar.
    ASSERT_EQ(Run(Home + c.Keys + Enter), Ended::KeysRanOut);
    const std::string chosen = users[c.Top + c.Bar - 1];
    EXPECT_EQ(List_Words(), Padded({chosen.substr(4)}));
    EXPECT_TRUE(PersonalMode);
    for (const std::string& f : files) std::filesystem::remove(Dir / f);
  }
}

TEST_F(PersonalTest, EnterOpensTheDictionaryWithoutItsMarkerEntries) {
  struct Case {
    const char* Name;
    std::vector<std::string> Entries;
    std::vector<std::string> Listed;
  } cases[] = {
      {"markers at both ends", OwlEntries, {"ABBEY", "ZYZZYVA", "NOCTURNE"}},
      {"markers between words", {"OWLET", "*PDF*", "*PDF* x", "HOOT"}, {"OWLET", "HOOT"}},
      {"only markers", {"*PDF* one", "*PDF* two"}, {}},
      {"an empty file", {}, {}},
      {"not quite markers", {"*PDF", "*pdf* x", " *PDF*"}, {"*PDF", "*pdf* x", " *PDF*"}},
      {"a killed entry is listed", {"*PDF* a", std::string(5, '\xFF'), "HOOT"}, {"[empty]", "HOOT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Users({"Night Owl"});
    Personal("OWL.NIG", Records_Of(c.Entries));
    ASSERT_EQ(Run(Home + Enter), Ended::KeysRanOut);
    EXPECT_TRUE(PersonalMode);
    EXPECT_EQ(Status_Text(), "Current Dictionary: Personal Dictionary, OWL.NIG");
    EXPECT_EQ(ListCount, c.Listed.size());
    EXPECT_EQ(List_Words(), Padded(c.Listed));
    EXPECT_EQ(Bar_Row(), 1);
    EXPECT_EQ(Legend_Text(15), "ENTER Edit Word  INS Add Word");
    EXPECT_EQ(Row_Bytes(16, 45, 74), "DEL   Kill Word  ESC Main Dic ")
        << "nothing of the main-mode legend may stay behind";
    EXPECT_EQ(Legend_Text(17), "PGUP  Add word to main dic");
  }
}

TEST_F(PersonalTest, TwoUsersWithOneFileNameOpenTheSameFile) {
  Users({"Night Owl", "Nightingale Owl"});
  Personal("OWL.NIG", Records_Of({"HOOT", "OWLET"}));
  ASSERT_EQ(Run(Home), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), Padded({"Night Owl", "Nightingale Owl"}));
  ASSERT_EQ(Run(Home + Down + Enter + Down + Del + Esc), Ended::KeysRanOut);
  EXPECT_EQ(Personal("OWL.NIG"), Record("HOOT"));
}

TEST_F(PersonalTest, EscPacksTheDictionaryAndReturnsToTheSection) {
  struct Case {
    const char* Name;
    std::string Keys;  // after Home, Enter
    std::vector<std::string> After;
    bool Rewritten;
  } cases[] = {
      {"two words killed: dropped, markers kept", Del + Down + Down + Del,
       {"*PDF* Night Owl", "ZYZZYVA", "*PDF* end"}, true},
      {"nothing killed: the file is left alone", Down + Down, OwlEntries, false},
      {"a word killed twice", Del + Del, {"*PDF* Night Owl", "ZYZZYVA", "NOCTURNE", "*PDF* end"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Users({"Night Owl"});
    Personal("OWL.NIG", Records_Of(OwlEntries));
    const ino_t inode = Inode("OWL.NIG");
    const std::string section_b = Start_Screen("b");
    const std::string data = Data();

    ASSERT_EQ(Run("b" + Home + Enter + c.Keys + Esc), Ended::KeysRanOut);
    EXPECT_EQ(Personal("OWL.NIG"), Records_Of(c.After));
    EXPECT_EQ(Inode("OWL.NIG") != inode, c.Rewritten);
    EXPECT_FALSE(Exists("$$DICTMP.$$$"));
    EXPECT_FALSE(PersonalMode);
    EXPECT_EQ(Data(), data);
    // Back in main mode with section B, its legends and its status line.
    EXPECT_EQ(Screen_Difference(Console_Snapshot(), section_b), "");

    // A second Esc ends the program.
    EXPECT_EQ(Run("b" + Home + Enter + c.Keys + Esc + Esc), Ended::Normally);
  }
}

TEST_F(PersonalTest, PgUpPromotesTheWordAtTheCursor) {
  struct Case {
    const char* Name;
    std::string Keys;  // after Home, Enter
    const char* Row15;
    std::string Appended;
  } cases[] = {
      {"a word the main dictionary has", PgUp, "  Word already exists in main", ""},
      {"a new word", Down + PgUp, "ZYZZYVA added.", Record("ZYZZYVA")},
      {"[empty]: nothing", Del + PgUp, "ENTER Edit Word  INS Add Word", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Users({"Night Owl"});
    Personal("OWL.NIG", Records_Of(OwlEntries));
    const std::string data = Data();
    ASSERT_EQ(Run(Home + Enter + c.Keys), Ended::KeysRanOut);
    EXPECT_EQ(Legend_Text(15), c.Row15);
    Reset_Editor_State();  // closes (and so writes out) what the run left open
    EXPECT_EQ(Data(), data + c.Appended);
    // The word stays in the personal dictionary, and the list is not reloaded.
    ASSERT_EQ(Run(Home + Enter + c.Keys + " "), Ended::KeysRanOut);
    EXPECT_EQ(List_Words()[2], "NOCTURNE");
    EXPECT_EQ(Legend_Text(17), "PGUP  Add word to main dic");
  }
}

TEST_F(PersonalTest, EnterEditsThePersonalFileAndAddsChangedWordsToTheMainDictionary) {
  const std::string killed = std::string(8, '\xFF');
  struct Case {
    const char* Name;
    std::string Keys;  // after Home, Enter; a key at the end dismisses any notice
    std::vector<std::string> Entries;  // the personal file afterwards
    std::string Appended;              // to KX_DIC.DAT
    std::vector<std::string> Listed;
  } cases[] = {
      {"same length and first three: in place, the list kept", Down + Enter + "\bX" + Enter + " ",
       {"*PDF* Night Owl", "ABBEY", "ZYZZYVX", "NOCTURNE", "*PDF* end"}, "",
       {"ABBEY", "ZYZZYVX", "NOCTURNE"}},
      {"length changed: killed here, added there, the list reloaded",
       Down + Down + Enter + "S" + Enter + " ",
       {"*PDF* Night Owl", "ABBEY", "ZYZZYVA", killed, "*PDF* end"}, Record("NOCTURNES"),
       {"*PDF* Night Owl", "ABBEY", "ZYZZYVA", "[empty]", "*PDF* end"}},
      {"edited into a main-dictionary word: killed here, nothing added",
       Down + Down + Enter + CtrlY + "ACORN" + Enter + " ",
       {"*PDF* Night Owl", "ABBEY", "ZYZZYVA", killed, "*PDF* end"}, "",
       {"*PDF* Night Owl", "ABBEY", "ZYZZYVA", "[empty]", "*PDF* end"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Users({"Night Owl"});
    Personal("OWL.NIG", Records_Of(OwlEntries));
    const std::string data = Data();
    ASSERT_EQ(Run(Home + Enter + c.Keys), Ended::KeysRanOut);
    EXPECT_TRUE(PersonalMode);
    EXPECT_EQ(List_Words(), Padded(c.Listed));
    EXPECT_EQ(Legend_Text(17), "PGUP  Add word to main dic");
    Reset_Editor_State();
    EXPECT_EQ(Personal("OWL.NIG"), Records_Of(c.Entries));
    EXPECT_EQ(Data(), data + c.Appended);
  }
}

TEST_F(PersonalTest, InsAddsToTheMainDictionaryAndListsTheMarkersToo) {
  Users({"Night Owl"});
  Personal("OWL.NIG", Records_Of(OwlEntries));
  const std::string data = Data();
  ASSERT_EQ(Run(Home + Enter + Down + Ins + "quokka" + Enter + " "), Ended::KeysRanOut);
  EXPECT_EQ(Data(), data + Record("QUOKKA"));
  EXPECT_EQ(List_Words(), Padded(OwlEntries));
  EXPECT_EQ(ListCount, OwlEntries.size());
  EXPECT_EQ(Bar_Row(), 1);
  EXPECT_EQ(Row_Bytes(16, 45, 73), "DEL   Kill Word  ESC Main Dic");
  // The personal file itself is not written to.
  EXPECT_EQ(Personal("OWL.NIG"), Records_Of(OwlEntries));
}

TEST_F(PersonalTest, LettersSectionKeysAndHomeAreIgnoredInPersonalMode) {
  Users({"Night Owl"});
  Personal("OWL.NIG", Records_Of(OwlEntries));
  const std::string opened = Start_Screen(Home + Enter + Down);
  ASSERT_EQ(Run(Home + Enter + Down + "b" + "Q" + "!" + Home), Ended::KeysRanOut);
  EXPECT_EQ(Screen_Difference(Console_Snapshot(), opened), "");
  EXPECT_EQ(CurrentSection, 'A');
}

TEST_F(PersonalTest, DamagedUserListsAndNamesAreShownSafely) {
  // Control bytes and 0xFF show as glyphs; a name longer than 31 characters shows its
  // first 31; a length byte above 35 reads as 35; a trailing partial record is ignored.
  const std::string ctl = std::string("Ni\x07gh\x0At") + " O\x0D\x08wl";
  const std::string ff = "\xFFNight Owl";
  const std::string longer = "Maximilian Bartholomew-Fitzgerald";  // 33 characters
  const std::string overlong = "Barnaby Quentin Worthington-Smythe III";  // 38
  std::string users = User_Record(ctl) + User_Record(ff) + User_Record(longer) +
                      User_Record(overlong.substr(0, 35), 200) + User_Record("Hal Hotel").substr(0, 20);
  Write_File(Dir / "KXUSRDIC.IDX", users);
  Personal("OWL.NIG", Record("HOOT"));
  Personal("BARTHOLO.MAX", Record("QUILL"));
  Personal("QUENTINW.BAR", Record("TOME"));
  Personal("HOTEL.HAL", Record("INN"));
  ASSERT_EQ(Run(Home), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), Padded({ctl, ff, longer.substr(0, 31), overlong.substr(0, 31)}));
  EXPECT_EQ(Row_Bytes(13, 5, 37), " " + ctl + std::string(31 - ctl.size(), ' ') + " ");
  ASSERT_EQ(Run(Home + Down + Down + Down + Enter), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), Padded({"TOME"}));
}

TEST_F(PersonalTest, ZeroLengthEntriesAndLongFilesLoseNothing) {
  // An entry of length 0 reads as killed: listed as [empty], dropped by the packing,
  // and the entries behind it stay. A file longer than the list is cut in the list
  // only; packing keeps every entry.
  Users({"Night Owl"});
  std::string bytes = Record("HOOT") + std::string(1, '\0') + Record("OWLET");
  std::vector<std::string> many;
  for (int i = 0; i < MaxListWords + 2; i++) many.push_back("W" + std::to_string(i));
  bytes += Records_Of(many);
  Personal("OWL.NIG", bytes);
  ASSERT_EQ(Run(Home + Enter), Ended::KeysRanOut);
  EXPECT_EQ(ListCount, MaxListWords);
  EXPECT_EQ(Status_Text(), "Current Dictionary: Personal Dictionary, OWL.NIG (first 65535 words)");
  EXPECT_EQ(List_Words(), Padded({"HOOT", "[empty]", "OWLET", "W0", "W1", "W2", "W3", "W4"}));
  ASSERT_EQ(Run(Home + Enter + Esc), Ended::KeysRanOut);
  EXPECT_EQ(Personal("OWL.NIG"), Record("HOOT") + Record("OWLET") + Records_Of(many));

  // Ins reloads the whole file: the entry of length 0 does not end the list.
  Personal("OWL.NIG", Record("*PDF* x") + std::string(1, '\0') + Record("OWLET"));
  ASSERT_EQ(Run(Home + Enter + Ins + Enter), Ended::KeysRanOut);
  EXPECT_EQ(List_Words(), Padded({"*PDF* x", "[empty]", "OWLET"}));
}

TEST_F(PersonalTest, EveryFailingFileOperationOfAnOpeningEndsThroughTheStop) {
  // Every call of the host seam from Home on fails in turn, as a file that is not there
  // (ENOENT). The user list that cannot be opened, and a personal file that cannot (an
  // open of File_Exists), leave nobody listed; a failing read of the user list (100),
  // and the personal file failing to open after the list was built (erased meanwhile, 2),
  // end through the I/O-error stop after the terminal has been given back, as do a file
  // opened whose status then cannot be read (taken as no file to use, 5) and a failing
  // close (101). The files stay unchanged.
  Users({"Night Owl"});
  Personal("OWL.NIG", Records_Of(OwlEntries));
  const std::string data = Data();
  Settle_Host_Stamps(Dir.string());
  ASSERT_EQ(Run(""), Ended::KeysRanOut);
  const uint32_t waiting = HostCalls;
  bool completed = false, open_failed = false, list_failed = false;
  for (uint32_t k = waiting + 1; k < waiting + 400 && !completed; k++) {
    SCOPED_TRACE("failing host call " + std::to_string(k));
    FailAt = k;
    FailError = ENOENT;
    HookRuns = 0;
    Ended how = Run(Home + Enter);
    FailAt = 0;
    FailError = 0;
    completed = HostCalls < k;
    if (how == Ended::Stopped) {
      // The error is that of the call that failed: a name not found (2, or 3 for its
      // directory), a read (100), the status of a file opened (5, or 2 as the error the
      // call gave), a close (101).
      const bool expected =
          FailedCall == HostCall::Pread   ? ExitCode == 100
          : FailedCall == HostCall::Fstat ? ExitCode == 5 || ExitCode == 2
          : FailedCall == HostCall::Close ? ExitCode == 101
                                          : ExitCode == 2 || ExitCode == 3;
      EXPECT_TRUE(expected) << ExitCode << " after a failing call of kind " << static_cast<int>(FailedCall);
      EXPECT_EQ(Out.rfind("Runtime error " + std::to_string(ExitCode) + " at ", 0), 0u) << Out;
      EXPECT_EQ(HookRuns, 1);
      EXPECT_TRUE(HookRanFirst);
      open_failed |= Out == "Runtime error 2 at Open_Personal_Dictionary.\n";
      list_failed |= Out == "Runtime error 100 at Choose_Personal_Dictionary.\n";
    } else {
      EXPECT_EQ(how, Ended::KeysRanOut);
    }
    Reset_Editor_State();
    EXPECT_EQ(Personal("OWL.NIG"), Records_Of(OwlEntries));
    EXPECT_EQ(Data(), data);
  }
  EXPECT_TRUE(completed);
  EXPECT_TRUE(open_failed);
  EXPECT_TRUE(list_failed);
}

TEST_F(PersonalTest, TheChooserListsEveryUserThatARecordNumberReaches) {
  // 3502 users (all with the dictionary OWL.N), more than the DOS chooser held: every
  // one is listed.
  std::vector<std::string> names;
  for (int i = 1; i <= 3502; i++) names.push_back("N" + std::to_string(10000 + i) + " Owl");
  Users(names);
  Personal("OWL.N", Record("HOOT"));
  std::string downs;
  for (int i = 0; i < 3505; i++) downs += Down;
  ASSERT_EQ(Run(Home + downs), Ended::KeysRanOut);
  EXPECT_EQ(List_Words()[ListRows - 1], names.back());
  EXPECT_EQ(Bar_Row(), ListRows);

  // Record numbers are 16-bit: a user behind the first 65536 records is not looked at.
  for (uint32_t last : {MaxUserRecords - 1, MaxUserRecords}) {
    SCOPED_TRACE(last);
    Write_File(Dir / "KXUSRDIC.IDX", std::string(last * UserRecordSize, '\0') + User_Record("Night Owl"));
    Personal("OWL.NIG", Record("HOOT"));
    ASSERT_EQ(Run(Home + Enter), Ended::KeysRanOut);
    EXPECT_EQ(PersonalMode, last < MaxUserRecords);
  }
}

}  // namespace
