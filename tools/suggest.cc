// kxdict suggest: the words of the dictionary that the spell checker suggests for words.
#include <cstring>
#include <string>
#include <vector>

#include "spell/speller.h"
#include "tools/dictread.h"
#include "common/shown.h"
#include "tools/kxdict.h"

// Looks up each word given and asks for suggestions only when the dictionary does not know it.
// Kx_Suggest sorts the arguments into options and words, opens the Speller once through the same
// Kx_Open_Speller as spell, then decodes, splits, checks and if need be suggests for one word at a
// time. The answers are gathered in one string and written at the end, so a usage error or a
// failed opening leaves no partial output.
static const char* const SuggestHelp =
    "Usage: kxdict suggest [--user NAME] WORD...\n"
    "\n"
    "Writes one line for each WORD: the word, a colon and the suggestions of the\n"
    "main dictionary that KELVX.CFG names (with --user, of that user's personal\n"
    "dictionary too), best first, at most 10, in the case of the word given:\n"
    "words one edit away (a letter left out, one too many, one changed, two\n"
    "letters swapped, an apostrophe or hyphen missing or too many), then two words\n"
    "run together, and only when there is none of those, words two edits away.\n"
    "A known word shows \"(known)\", a word without suggestions \"(none)\". Put \"--\"\n"
    "before words that begin with a hyphen.\n"
    "\n"
    "Exit status: 0 when every word is known, 1 when a word is not (or is not a\n"
    "word), 2 when the dictionary cannot be read.\n";

int Kx_Suggest(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, SuggestHelp)) return KxExitOk;
  std::string user;
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--user") {
      if (i + 1 >= argc) return Kx_Usage_Error("suggest", "--user needs a value");
      user = argv[++i];
    } else if (options && a.rfind("--user=", 0) == 0) {
      user = a.substr(7);
    } else if (options && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error("suggest", "unknown option '" + Shown_Text(a) + "'");
    } else {
      words.push_back(a);
    }
  }
  // Tested before the opening, so a call without words is a usage error even when there is no
  // dictionary.
  if (words.empty()) return Kx_Usage_Error("suggest", "no word given");
  Speller s;
  if (!Kx_Open_Speller("suggest", s, user)) return KxExitUnreadable;
  bool all_known = true;
  std::string out;
  SpellLine line;
  std::vector<SpellSpan> spans;
  std::vector<Text> found;
  for (const std::string& w : words) {
    Spell_Decode(w, EncodingUtf8, line);
    Spell_Words(line, SpellWordRules{}, spans);
    // The argument must be one word, whole (an apostrophe or hyphen at either end of it
    // is no part of a word).
    if (spans.size() != 1 || line.Invalid) {
      out += "'" + Shown_Text(w) + "': not a word\n";
      // Counts as an unknown word for the exit status, but the remaining words are still answered.
      all_known = false;
      continue;
    }
    // The span is shown and not the argument: for "teh'" the line begins with "teh:".
    const std::string shown = w.substr(line.Bytes[spans[0].First],
                                       line.Bytes[spans[0].First + spans[0].Count] - line.Bytes[spans[0].First]);
    // Points into line, which the next Spell_Decode refills, so it must not be kept beyond this
    // pass of the loop.
    const uint32_t* chars = line.Chars.data() + spans[0].First;
    if (Spell_Check(s, chars, spans[0].Count) != SpellUnknown) {
      out += shown + ": (known)\n";
      continue;
    }
    all_known = false;
    Spell_Suggest(s, chars, spans[0].Count, found);
    out += shown + ":";
    for (size_t k = 0; k < found.size(); k++) {
      // A space follows the colon and commas separate the rest, as in "teh: the, ten".
      out += k == 0 ? " " : ", ";
      Spell_Encode(found[k], EncodingUtf8, out);
    }
    out += found.empty() ? " (none)\n" : "\n";
  }
  Kx_Out(out);
  return all_known ? KxExitOk : KxExitFailed;
}
