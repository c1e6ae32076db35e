// The Enchant provider's configuration lines: tags as Enchant normalises them, the
// directory and the user of each line, the lines that cannot be used, and the order in
// which files override each other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "enchant/provider_conf.h"

namespace {

TEST(ProviderConf, TagsAreNormalisedAsEnchantDoes) {
  struct Case {
    const char* In;
    const char* Normal;
    bool Valid;
  } cases[] = {
      {"kelvaxion", "kelvaxion", true},
      {"  KxWork ", "kxwork", true},
      {"kelvaxion-work", "kelvaxion_WORK", true},
      {"Kelvaxion_work_2", "kelvaxion_WORK_2", true},
      {"en_GB.UTF-8", "en_GB", true},
      {"de_DE@euro", "de_DE", true},
      {"a-b-c", "a_B-C", false},   // only the first "-" becomes "_"
      {"tag!", "tag!", false},
      {"", "", false},
      {"@x", "", false},
  };
  for (const Case& c : cases) {
    std::string normal = Provider_Normal_Tag(c.In);
    EXPECT_EQ(normal, c.Normal) << c.In;
    EXPECT_EQ(Provider_Valid_Tag(normal), c.Valid) << c.In;
  }
}

TEST(ProviderConf, EachLineGivesATagADirectoryAndAUser) {
  struct Case {
    const char* Line;
    const char* Tag;
    const char* Dir;
    const char* User;
    const char* Problem;  // a part of the problem; "" for none
  } cases[] = {
      {"kxwork /srv/dict", "kxwork", "/srv/dict", "", ""},
      {"kxwork\t/srv/dict\tNight Owl  ", "kxwork", "/srv/dict", "Night Owl", ""},
      {"kxann \"/srv/my dict\" Ann Smith", "kxann", "/srv/my dict", "Ann Smith", ""},
      {"kxann /srv/dict \"Ann Smith\"", "kxann", "/srv/dict", "Ann Smith", ""},
      {"kxhome ~/dict", "kxhome", "/home/ann/dict", "", ""},
      {"kxhome ~", "kxhome", "/home/ann", "", ""},
      {"kxlook - Night Owl", "kxlook", "", "Night Owl", ""},
      {"kxquote \"-\"", "kxquote", "", "", "not an absolute path"},
      {"kxrel dict/work", "kxrel", "", "", "line 1: the directory dict/work is not an absolute path"},
      {"kxnone", "kxnone", "", "", "line 1: no directory after the tag kxnone"},
      {"kxopen \"/srv/dict", "kxopen", "", "", "closing quote is missing"},
      {"kxglued \"/srv\"x", "kxglued", "", "", "a blank must follow the quoted directory"},
      {"kxuser ~other/dict", "kxuser", "", "", "not an absolute path"},
  };
  for (const Case& c : cases) {
    std::vector<ProviderEntry> entries;
    Provider_Parse_Conf(c.Line, "/etc/enchant/kelvaxion.conf", "/home/ann", entries);
    ASSERT_EQ(entries.size(), 1u) << c.Line;
    const ProviderEntry& e = entries[0];
    EXPECT_EQ(e.Tag, c.Tag) << c.Line;
    if (c.Problem[0] == 0) {
      EXPECT_EQ(e.Problem, "") << c.Line;
      EXPECT_EQ(e.ConfigDir, c.Dir) << c.Line;
      EXPECT_EQ(e.User, c.User) << c.Line;
    } else {
      EXPECT_NE(e.Problem.find(c.Problem), std::string::npos) << c.Line << ": " << e.Problem;
      EXPECT_EQ(e.Problem.rfind("/etc/enchant/kelvaxion.conf line 1: ", 0), 0u) << e.Problem;
    }
  }
  // Without a home directory, "~/" cannot be told.
  std::vector<ProviderEntry> entries;
  Provider_Parse_Conf("kxhome ~/dict", "f", "", entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].Problem.find("no home directory"), std::string::npos);
}

TEST(ProviderConf, CommentsAndLinesWithoutATagAreDropped) {
  std::vector<ProviderEntry> entries;
  Provider_Parse_Conf("# a comment\n\n   \n  # indented comment\nbad!tag /srv/x\n"
                      "kxa /srv/a\r\n\tkxb /srv/b",
                      "f", "/home/ann", entries);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Tag, "kxa");
  EXPECT_EQ(entries[0].ConfigDir, "/srv/a");  // the carriage return is no part of it
  EXPECT_EQ(entries[1].Tag, "kxb");
  EXPECT_EQ(Provider_Find_Entry(entries, "kxb"), &entries[1]);
  EXPECT_EQ(Provider_Find_Entry(entries, "kxc"), nullptr);
  // A problem names its own line.
  Provider_Parse_Conf("\n\nkxc rel", "f", "/home/ann", entries);
  ASSERT_NE(Provider_Find_Entry(entries, "kxc"), nullptr);
  EXPECT_EQ(Provider_Find_Entry(entries, "kxc")->Problem.rfind("f line 3: ", 0), 0u);
}

TEST(ProviderConf, LaterLinesOverrideAndTheDefaultTagKeepsItsDictionary) {
  std::vector<ProviderEntry> entries;
  Provider_Default_Entries(entries);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Tag, ProviderDefaultTag);
  EXPECT_EQ(entries[0].ConfigDir, "");
  // The system's file, then the user's.
  Provider_Parse_Conf("kxwork /srv/work Ann\nkelvaxion - Night Owl\n", "system", "/home/ann",
                      entries);
  Provider_Parse_Conf("KXWORK ~/work\n", "user", "/home/ann", entries);
  ASSERT_EQ(entries.size(), 2u);
  const ProviderEntry* work = Provider_Find_Entry(entries, "kxwork");
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->ConfigDir, "/home/ann/work");
  EXPECT_EQ(work->User, "");
  // The default tag takes a user, never another directory; a line for it that cannot be
  // used leaves it as it was.
  const ProviderEntry* def = Provider_Find_Entry(entries, ProviderDefaultTag);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->User, "Night Owl");
  Provider_Parse_Conf("kelvaxion /srv/other Ann\nKelvaxion\nkelvaxion rel\n", "user",
                      "/home/ann", entries);
  def = Provider_Find_Entry(entries, ProviderDefaultTag);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->ConfigDir, "");
  EXPECT_EQ(def->User, "Night Owl");
  EXPECT_EQ(def->Problem, "");
  // A faulty line for another tag replaces its entry: asking for it is then an error,
  // never the dictionary of an earlier line.
  Provider_Parse_Conf("kxwork relative", "user", "/home/ann", entries);
  work = Provider_Find_Entry(entries, "kxwork");
  ASSERT_NE(work, nullptr);
  EXPECT_NE(work->Problem, "");
}

}  // namespace
