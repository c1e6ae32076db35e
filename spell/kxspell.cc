// kxspell: checks texts against a Kelvaxion dictionary through the pipe protocol of
// "ispell -a", as Emacs's ispell.el and flyspell drive it, and lists unknown words with -l.
//
// The protocol, as ispell and hunspell speak it: after a version line, each input line is
// text to check (a line starting with "^" is text whatever follows) and gets one answer
// per word, "*" for a known word, "-" for one known by its parts, "& WORD COUNT OFFSET:
// SUGGESTION, ..." or "# WORD OFFSET" for an unknown one, then an empty line. OFFSET
// counts the characters of the line as it came, the "^" included. Lines starting with
// "*" or "&" add a word to the personal dictionary, "@" accepts one for the session,
// "#" saves the personal dictionary, "!" and "%" switch terse mode (no "*" and "-"
// answers) on and off, "+", "-" and "~" set the formatter (TeX or not), "$$" lines are
// read and ignored.
//
// Choices made here:
// - Notices (a word kept for the session only, a save put off) go to standard error only
//   when it is not the file standard output goes to: Emacs reads both through one pipe,
//   and a line there would be taken for an answer. A terminal gets them.
// - -p NAME names a user of KXUSRDIC.IDX. ispell.el passes its personal dictionary as an
//   absolute file name; a NAME with a "/" in it that is not a listed name stands for
//   its last part ("/home/ann/Night Owl" is Night Owl).
// - -d DIR names the directory of KELVX.CFG; "-d kelvaxion" (or no -d) is the dictionary
//   the programs find themselves (the KELVX directory, the current directory, the
//   program's directory).
// - The dictionary is read again when its files changed, before a line that came after
//   a wait for input (lines already read are checked with the words they met).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/wordclean.h"
#include "spell/speller.h"

namespace {

constexpr const char* Banner =
    "@(#) International Ispell Version 3.2.06 (but really kxspell 1.00, Kelvaxion dictionaries)";

const char* const Help =
    "Usage: kxspell -a [OPTION...]   answer lines as \"ispell -a\" does (for Emacs)\n"
    "       kxspell -l [OPTION...]   write the unknown words of standard input\n"
    "       kxspell -v | -vv         print the version line\n"
    "\n"
    "Checks text against the Kelvaxion dictionary that KELVX.CFG names (found in the\n"
    "KELVX directory, the current directory or kxspell's own directory).\n"
    "\n"
    "Options:\n"
    "  -d DIR           use the KELVX.CFG in DIR (\"kelvaxion\": the one found as\n"
    "                   above)\n"
    "  -p NAME          the personal dictionary of the user NAME of KXUSRDIC.IDX: its\n"
    "                   words are known, and \"*WORD\" lines add to it (a NAME holding\n"
    "                   a \"/\" that is no listed name stands for its last part)\n"
    "  --encoding ENC   the text's encoding: utf8 (the default), cp437 or latin1\n"
    "  -T TYPE          utf8, cp437, latin1 as --encoding; tex or latex: TeX mode\n"
    "  -t, -n           TeX mode, nroff (plain) mode\n"
    "  -C               two known words run together are a word\n"
    "  -B               they are not (the default)\n"
    "  -W N             words of N characters or fewer are always known\n"
    "  -w CHARS         these characters count as letters too\n"
    "  -m, -S           accepted, no effect (suggestions are always best first)\n"
    "  -h, --help       this text\n";

// The program's state for its run.
struct KxSpellState {
  Speller S;
  SpellSource Source;
  WordEncoding Encoding = EncodingUtf8;
  SpellWordRules Rules;
  bool Pipe = false;       // -a
  bool List = false;       // -l
  bool Terse = false;
  bool Notices = true;     // standard error is not standard output's file
  bool SessionNoticeGiven = false;
  std::string LastRefreshError;
  std::string Out;         // answers waiting for standard output
  std::string ExtraChars;  // -w, decoded once the encoding is known
  bool Failed = false;     // a word could not be saved
};
KxSpellState KxSpell;

void Write_All(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::_Exit(1);  // the reader went away: nothing more to answer
    done += static_cast<size_t>(n);
  }
}

void Flush() {
  if (KxSpell.Out.empty()) return;
  Write_All(STDOUT_FILENO, KxSpell.Out);
  KxSpell.Out.clear();
}

void Notice(const std::string& line) {
  if (KxSpell.Notices) Write_All(STDERR_FILENO, "kxspell: " + line + "\n");
}

// True when standard error leads to the same pipe or file as standard output (a terminal
// is read by a person, who tells the two apart).
bool Stderr_Is_Stdout() {
  struct stat a, b;
  if (::fstat(STDOUT_FILENO, &a) != 0 || ::fstat(STDERR_FILENO, &b) != 0) return false;
  if (::isatty(STDERR_FILENO)) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "kxspell: %s (see 'kxspell --help')\n", message.c_str());
  return 2;
}

// The value of an option given as "-xVALUE" or "-x VALUE".
bool Option_Value(int argc, char** argv, int& i, const char* opt, std::string& value) {
  const char* a = argv[i];
  size_t len = std::strlen(opt);
  if (std::strncmp(a, opt, len) != 0) return false;
  if (a[len] != 0) {
    value = a + len;
    return true;
  }
  if (i + 1 >= argc) {
    value.clear();
    return true;
  }
  value = argv[++i];
  return true;
}

// -T TYPE and "~TYPE": an encoding, or the formatter.
void Take_Type(std::string type) {
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WordEncoding e;
  if (Parse_Encoding_Name(type, e)) {
    KxSpell.Encoding = e;
  } else if (type == "tex" || type == "latex" || type == "plaintex") {
    KxSpell.Rules.Tex = true;
  } else if (type == "nroff" || type == "troff" || type == "plain") {
    KxSpell.Rules.Tex = false;
  }
}

int Parse_Arguments(int argc, char** argv, bool& version) {
  version = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i], v;
    if (a.empty()) continue;  // an empty argument, as some callers pass: no option
    if (a == "-h" || a == "--help") {
      std::fputs(Help, stdout);
      std::exit(0);
    } else if (a == "-a") {
      KxSpell.Pipe = true;
    } else if (a == "-l") {
      KxSpell.List = true;
    } else if (a == "-v" || a == "-vv" || a == "--version") {
      version = true;
    } else if (a == "-B" || a == "-m" || a == "-S" || a == "-n") {
      if (a == "-n") KxSpell.Rules.Tex = false;
    } else if (a == "-C") {
      KxSpell.S.RunTogether = true;
    } else if (a == "-t") {
      KxSpell.Rules.Tex = true;
    } else if (a.rfind("--encoding=", 0) == 0 || a == "--encoding") {
      v = a == "--encoding" ? (i + 1 < argc ? argv[++i] : "") : a.substr(11);
      if (!Parse_Encoding_Name(v, KxSpell.Encoding)) {
        return Usage("--encoding takes utf8, cp437 or latin1, not '" + v + "'");
      }
    } else if (a[0] == '-' && a.size() > 1 && a[1] != '-' && std::strchr("dpTwW", a[1]) != nullptr) {
      std::string opt = a.substr(0, 2);
      Option_Value(argc, argv, i, opt.c_str(), v);
      if (v.empty()) return Usage(opt + " needs a value");
      if (opt == "-d") {
        KxSpell.Source.ConfigDir = v == "kelvaxion" ? "" : v;
      } else if (opt == "-p") {
        KxSpell.Source.User = v;
      } else if (opt == "-T") {
        Take_Type(v);
      } else if (opt == "-w") {
        KxSpell.ExtraChars = v;
      } else {
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (*end != 0 || n < 0 || n > 1000) return Usage("-W takes a number, not '" + v + "'");
        KxSpell.S.ShortLegal = static_cast<uint32_t>(n);
      }
    } else {
      return Usage("unknown option '" + a + "'");
    }
  }
  if (!version && KxSpell.Pipe == KxSpell.List) {
    return Usage(KxSpell.Pipe ? "-a and -l exclude each other" : "give -a (the pipe) or -l (a list)");
  }
  return 0;
}

// -p: a name with a "/" that is not listed stands for its last part.
bool Open_Dictionary(std::string& error) {
  if (Spell_Open(KxSpell.S, KxSpell.Source, error)) return true;
  const std::string user = KxSpell.Source.User;
  size_t slash = user.rfind('/');
  if (slash == std::string::npos || slash + 1 >= user.size()) return false;
  std::string again;
  KxSpell.Source.User = user.substr(slash + 1);
  if (Spell_Open(KxSpell.S, KxSpell.Source, again)) return true;
  KxSpell.Source.User = user;
  return false;
}

void Refresh() {
  std::string message;
  if (Spell_Refresh(KxSpell.S, message)) {
    KxSpell.LastRefreshError.clear();
    return;
  }
  if (message != KxSpell.LastRefreshError) {
    Notice("the dictionary could not be read again: " + message + "; the words read before stay in use");
    KxSpell.LastRefreshError = message;
  }
}

void Save(bool at_end) {
  if (KxSpell.S.Pending.empty()) return;
  std::string message;
  if (Spell_Save(KxSpell.S, message)) return;
  const size_t n = KxSpell.S.Pending.size();
  const std::string count = std::to_string(n) + (n == 1 ? " word" : " words");
  if (!at_end) {
    Notice(count + " not saved to the personal dictionary yet (" + message +
           "): tried again at the next # and at the end");
    return;
  }
  std::string words;
  for (const Text& t : KxSpell.S.Pending) {
    words += " ";
    Spell_Encode(t, EncodingUtf8, words);
  }
  // At the end the words would be lost unseen: they are named whatever standard error is.
  Write_All(STDERR_FILENO, "kxspell: " + count + " could not be saved to the personal dictionary (" +
                               message + "):" + words + "\n");
  KxSpell.Failed = true;
}

// The answers for one piece of a line; base: the characters of the line before it.
void Check_Piece(std::string_view piece, size_t base) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Spell_Decode(piece, KxSpell.Encoding, line);
  Spell_Words(line, KxSpell.Rules, words);
  std::vector<Text> suggestions;
  for (const SpellSpan& w : words) {
    const uint32_t* chars = line.Chars.data() + w.First;
    SpellVerdict v = Spell_Check(KxSpell.S, chars, w.Count);
    std::string_view original = piece.substr(line.Bytes[w.First], line.Bytes[w.First + w.Count] - line.Bytes[w.First]);
    if (KxSpell.List) {
      if (v == SpellUnknown) {
        KxSpell.Out.append(original);
        KxSpell.Out.push_back('\n');
      }
      continue;
    }
    if (v != SpellUnknown) {
      if (!KxSpell.Terse) KxSpell.Out += v == SpellKnown ? "*\n" : "-\n";
      continue;
    }
    Spell_Suggest(KxSpell.S, chars, w.Count, suggestions);
    std::vector<std::string> shown;
    for (const Text& t : suggestions) {
      std::string e;
      if (Spell_Encode(t, KxSpell.Encoding, e)) shown.push_back(e);
    }
    const std::string offset = std::to_string(base + w.First);
    if (shown.empty()) {
      KxSpell.Out += "# ";
      KxSpell.Out.append(original);
      KxSpell.Out += " " + offset + "\n";
      continue;
    }
    KxSpell.Out += "& ";
    KxSpell.Out.append(original);
    KxSpell.Out += " " + std::to_string(shown.size()) + " " + offset + ":";
    for (size_t k = 0; k < shown.size(); k++) KxSpell.Out += (k == 0 ? " " : ", ") + shown[k];
    KxSpell.Out += "\n";
  }
  if (KxSpell.Out.size() >= (1u << 16)) Flush();
}

// The words of a command line's argument ("*WORD"), each added.
void Add_Words(std::string_view text, bool personal) {
  SpellLine line;
  std::vector<SpellSpan> words;
  Spell_Decode(text, KxSpell.Encoding, line);
  Spell_Words(line, KxSpell.Rules, words);
  for (const SpellSpan& w : words) {
    const uint32_t* chars = line.Chars.data() + w.First;
    if (!personal) {
      Spell_Add_Session(KxSpell.S, chars, w.Count);
      continue;
    }
    SpellAddResult r = Spell_Add_Personal(KxSpell.S, chars, w.Count);
    if (r != SpellAddSessionOnly) continue;
    std::string shown(text.substr(line.Bytes[w.First], line.Bytes[w.First + w.Count] - line.Bytes[w.First]));
    if (KxSpell.S.PersonalName.Len == 0) {
      if (!KxSpell.SessionNoticeGiven) {
        Notice("no personal dictionary is named (-p NAME): words added with * or & are kept for this session only");
        KxSpell.SessionNoticeGiven = true;
      }
    } else {
      Notice("'" + shown + "' cannot be stored in a personal dictionary (a character it cannot hold): kept for this session only");
    }
  }
}

// One whole line of the pipe (the line end taken off).
bool Pipe_Line(std::string_view line) {
  char c = line.empty() ? 0 : line[0];
  std::string_view rest = line.empty() ? line : line.substr(1);
  switch (c) {
    case '*':
    case '&':
      Add_Words(rest, true);
      return true;
    case '@':
      Add_Words(rest, false);
      return true;
    case '#':
      Save(false);
      return true;
    case '!':
      KxSpell.Terse = true;
      return true;
    case '%':
      KxSpell.Terse = false;
      return true;
    case '+':
      KxSpell.Rules.Tex = true;
      return true;
    case '-':
      KxSpell.Rules.Tex = false;
      return true;
    case '~':
      Take_Type(std::string(rest));
      return true;
    case '\x1A':
      return false;
    case '$':
      if (rest.size() > 0 && rest[0] == '$') return true;
      break;
    default:
      break;
  }
  return true;  // text
}

bool Is_Command(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == '$') return line.size() > 1 && line[1] == '$';
  return std::strchr("*&@#!%+-~\x1A", line[0]) != nullptr && line[0] != 0;
}

// Reads standard input line by line (a line longer than SpellMaxPiece in pieces).
int Run() {
  SpellReader in;
  in.Fd = STDIN_FILENO;
  in.Before_Read = Flush;
  std::string piece;
  bool whole = true;
  bool line_started = false, in_command = false, command_cut = false;
  size_t line_chars = 0;  // characters of the current line in the pieces checked before
  while (Spell_Next_Piece(in, KxSpell.Rules, piece, whole)) {
    if (!line_started) {
      if (KxSpell.Pipe && in.Waited) Refresh();
      in.Waited = false;
      in_command = KxSpell.Pipe && Is_Command(piece);
      command_cut = false;
      line_started = true;
      line_chars = 0;
    }
    if (in_command) {
      // A command longer than a piece is no command of the protocol: it is dropped.
      if (!whole) command_cut = true;
      else if (!command_cut && !Pipe_Line(piece)) break;
    } else {
      Check_Piece(piece, line_chars);
      if (!whole) {
        SpellLine counted;
        Spell_Decode(piece, KxSpell.Encoding, counted);
        line_chars += counted.Chars.size();
      }
      if (whole && KxSpell.Pipe) KxSpell.Out += "\n";
    }
    if (whole) {
      line_started = false;
      if (KxSpell.Pipe) Flush();
    }
  }
  Flush();
  Save(true);
  return KxSpell.Failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool version = false;
  int code = Parse_Arguments(argc, argv, version);
  if (code != 0) return code;
  if (version) {
    std::printf("%s\n", Banner);
    return 0;
  }
  KxSpell.Notices = !Stderr_Is_Stdout();
  KxSpell.Source.Program = "kxspell";
  if (!KxSpell.ExtraChars.empty()) {
    SpellLine extra;
    Spell_Decode(KxSpell.ExtraChars, KxSpell.Encoding, extra);
    for (uint32_t c : extra.Chars) {
      if (c <= 255) KxSpell.Rules.Extra[c] = true;
    }
  }
  std::string error;
  const bool run_together = KxSpell.S.RunTogether;
  const uint32_t short_legal = KxSpell.S.ShortLegal;
  if (!Open_Dictionary(error)) {
    std::fprintf(stderr, "kxspell: %s\n", error.c_str());
    return 2;
  }
  KxSpell.S.RunTogether = run_together;
  KxSpell.S.ShortLegal = short_legal;
  if (KxSpell.Pipe) {
    KxSpell.Out = std::string(Banner) + "\n";
    Flush();
  }
  return Run();
}
