// kxdict add: appends words to the unsorted area of the main dictionary, as the
// editor's Ins does.
#include <cstring>
#include <string>
#include <vector>

#include "common/dict.h"
#include "common/shown.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/wordlist.h"

// Gathers words from the command line and an optional word list into one vector, typed words
// first, and hands it on to be appended to the main dictionary. Options are parsed first, then the
// typed words are cleaned, then the list is loaded. Only after that are the configuration and the
// dictionary looked for, so a usage error, a strict refusal or a list that fails to load ends the
// run with the dictionary unopened.
static const char* const AddHelp =
    "Usage: kxdict add [--quiet] [--encoding ENC] [--format FMT] [--strict]\n"
    "                  [--file LIST] [WORD...]\n"
    "\n"
    "Adds each WORD, then each word of the word list LIST, to the main dictionary\n"
    "that KELVX.CFG names, as LEXIMEND adds a new word: a word already in its bucket\n"
    "or in the unsorted area is not added again; a new one is appended to the\n"
    "unsorted area, where the next LexOrder run takes it into its bucket. One line\n"
    "per word tells \"added\" or \"exists\" (none with --quiet, -q). Words are cleaned by\n"
    "the rule below; a WORD that cannot be stored is named on standard error and\n"
    "makes the exit status 1.\n"
    "\n"
    "When the next rebuild could not take the new words (more than 1500 records in\n"
    "the unsorted area, or a prefix gathering more than LexOrder's tables hold),\n"
    "nothing is written: 'kxdict merge LIST' adds a long list in one rebuild\n"
    "instead, and the message says so when merge would take the same words; when\n"
    "the format cannot hold them, it names every limit they break.\n"
    "\n";

int Kx_Add(int argc, char** argv) {
  const char* Name = "add";
  if (Kx_Wants_Help(argc, argv, (std::string(AddHelp) + WordListHelp).c_str())) return KxExitOk;
  std::vector<std::string> typed;
  std::string list_path;
  bool have_list = false;
  WordListOptions options;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // A negative result is a usage error, a positive one means the option was taken, and 0 leaves
    // the argument to the tests below.
    int taken = options_done ? 0 : Take_Word_List_Option(Name, argc, argv, i, options);
    if (taken < 0) return KxExitUsage;
    if (taken > 0) continue;
    if (!options_done && a == "--") {
      // From here on each argument is a word, even one that begins with a hyphen or is another
      // "--".
      options_done = true;
    } else if (!options_done && Kx_Is_Quiet_Option(a)) {
      KxGlobal.Quiet = true;
    } else if (!options_done && (a == "--file" || a.rfind("--file=", 0) == 0)) {
      if (have_list) return Kx_Usage_Error(Name, "--file given twice");
      if (a == "--file") {
        if (i + 1 >= argc) return Kx_Usage_Error(Name, "--file needs a word list");
        list_path = argv[++i];
      } else {
        list_path = a.substr(7);
      }
      // A flag of its own records that a list was named, so "--file=" with an empty path still
      // counts as given.
      have_list = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      typed.push_back(a);
    }
  }
  if (typed.empty() && !have_list) return Kx_Usage_Error(Name, "no word given");

  // The words, cleaned, before the dictionary is opened.
  std::vector<Text> words;
  bool refused = false;
  uint32_t cut = 0;
  for (const std::string& t : typed) {
    Text w;
    bool was_cut = false;
    std::string reason;
    if (!Clean_Typed_Word(t, w, was_cut, reason)) {
      Kx_Err(std::string("kxdict add: ") + (options.Strict ? "error" : "warning") + ": '" +
             Shown_Text(t) + "' skipped: " + reason + "\n");
      refused = true;
      continue;
    }
    if (was_cut) {
      Kx_Err(std::string("kxdict add: ") + (options.Strict ? "error" : "warning") + ": '" +
             Shown_Text(t) + "' cut to 35 characters\n");
      cut++;
    }
    words.push_back(w);
  }
  // Tested after the loop, so that every skipped or cut word has been named before the run gives
  // up.
  if (options.Strict && (refused || cut > 0)) {
    return Kx_Fail(Name, "--strict: a word was skipped or cut; nothing written");
  }
  if (have_list) {
    WordList list;
    if (!Load_Word_List(Name, list_path, options, list)) return KxExitFailed;
    for (size_t p = 0; p < list.Records.size();) {
      // Each record is a length byte followed by its characters: with "THE" and "WELL", p goes
      // from 0 to 4 to 9, the end. The cast keeps a length above 127 from turning negative.
      size_t n = static_cast<uint8_t>(list.Records[p]);
      words.push_back(Text_Of(std::string_view(list.Records.data() + p + 1, n)));
      p += 1 + n;
    }
  }

  // The exclusive lock is asked for because words will be appended; the list has been read by
  // then.
  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  if (!Kx_Add_Words_And_Report(Name, words)) return KxExitFailed;
  // A skipped word makes the exit status a failure even though the other words were handled.
  return refused ? KxExitFailed : KxExitOk;
}
