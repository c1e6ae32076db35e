// kxdict spell: the words of texts that the dictionary does not know, as hunspell -l
// lists them, or with -n as FILE:LINE:COLUMN: WORD for an editor's list of places.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/cp437.h"
#include "spell/speller.h"
#include "tools/dictread.h"
#include "common/shown.h"
#include "tools/kxdict.h"

// Reads each text piece by piece, decodes a piece into characters, cuts it into words and looks
// each one up in the opened Speller. Kx_Spell parses the options into one SpellRun, opens the
// dictionary, then passes the files in order to Check_File, which adds to the run's output and
// sets its flags. The exit status is worked out from those flags at the end, so an unreadable file
// does not stop the ones after it.
static const char* const SpellHelp =
    "Usage: kxdict spell [--user NAME] [-n] [--encoding ENC] [FILE...]\n"
    "\n"
    "Checks the words of each FILE (standard input when there is none, or for \"-\")\n"
    "against the main dictionary that KELVX.CFG names, and with --user against that\n"
    "user's personal dictionary too. A word is a run of letters (a to z, A to Z and\n"
    "the letters of code page 437) with an apostrophe or a hyphen inside it kept;\n"
    "case does not matter, and a hyphenated word is known when each of its parts\n"
    "is. Each unknown word is written once for each line it stands on, in the order\n"
    "met; with -n as FILE:LINE:COLUMN: WORD (lines and columns counted from 1, a\n"
    "column being a character), which editors read as a list of places.\n"
    "\n"
    "Options:\n"
    "  --user NAME      the words of NAME's personal dictionary are known too\n"
    "  -n               FILE:LINE:COLUMN: before each word\n"
    "  --encoding ENC   the files' encoding: UTF-8 (the default), CP437 or\n"
    "                   ISO-8859-1, named as iconv names them (utf8, IBM437, LATIN1,\n"
    "                   ...); a file that is not valid UTF-8 is named on standard\n"
    "                   error\n"
    "\n"
    "Exit status: 0 when every word is known, 1 when a word is not, 2 when the\n"
    "dictionary or a file cannot be read.\n";

namespace {

std::string Shown(const std::string& s) { return Shown_Text(s); }

// Picks one to four bytes by the size of u: U+20AC is below 0x10000 and becomes E2 82 AC. The
// value must fit in 21 bits, or the lead byte of the last branch would be wrong; the caller masks
// it for that reason.
void Append_Utf8(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

// The word as UTF-8: its own bytes in a UTF-8 text, its characters otherwise.
std::string Word_Utf8(const std::string& piece, const SpellLine& line, const SpellSpan& w,
                      WordEncoding encoding) {
  if (encoding == EncodingUtf8) {
    // Spans count characters, and Bytes turns a character index into a byte offset. In "né a" the
    // first word has First 0 and Count 2; Bytes[2] is 3, so three bytes are taken. A word that
    // ends the piece needs the entry one past the last character.
    return piece.substr(line.Bytes[w.First], line.Bytes[w.First + w.Count] - line.Bytes[w.First]);
  }
  std::string out;
  for (uint32_t i = w.First; i < w.First + w.Count; i++) {
    uint32_t c = line.Chars[i];
    // Values up to 255 are written as single-byte glyphs. Larger ones are written as code points
    // from their low 21 bits, and higher bits are dropped.
    if (c <= 255) Append_Glyph_Utf8(out, static_cast<uint8_t>(c));
    else Append_Utf8(out, c & 0x1FFFFF);
  }
  return out;
}

// The state that the files of one command share. Unknown and Trouble are set but never cleared, so
// one bad file or word decides the exit status whatever follows it.
struct SpellRun {
  Speller S;
  WordEncoding Encoding = EncodingUtf8;
  bool Places = false;  // -n
  bool Unknown = false;
  // Set when a file cannot be opened or read, and also for invalid UTF-8, even though the words of
  // such a file are still checked.
  bool Trouble = false;
  // Carries over from file to file; Kx_Spell must write what is left after the last one.
  std::string Out;
};

void Check_File(SpellRun& run, const std::string& name) {
  const bool is_stdin = name == "-";
  int fd = is_stdin ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Kx_Err("kxdict spell: cannot read '" + Shown(name) + "': " + std::strerror(errno) + "\n");
    run.Trouble = true;
    return;
  }
  SpellReader in;
  in.Fd = fd;
  // The reader and the word splitter get the same rules, so both go by one definition of a word.
  SpellWordRules rules;
  std::string piece;
  bool whole = true;
  uint64_t line_number = 1, column = 0;  // column: characters of the line before the piece
  bool invalid_told = false;
  std::unordered_set<std::string> seen;  // the unknown words written for this line
  SpellLine line;
  std::vector<SpellSpan> words;
  const std::string shown_name = Shown(name);
  while (Spell_Next_Piece(in, rules, piece, whole)) {
    Spell_Decode(piece, run.Encoding, line);
    // Told once for each file, with the first line concerned; checking goes on after it.
    if (line.Invalid && !invalid_told) {
      Kx_Err("kxdict spell: " + shown_name + ": line " + std::to_string(line_number) +
             " is not valid UTF-8 (give --encoding cp437 or --encoding latin1 for a text in one of those)\n");
      invalid_told = true;
      run.Trouble = true;
    }
    Spell_Words(line, rules, words);
    for (const SpellSpan& w : words) {
      if (Spell_Check(run.S, line.Chars.data() + w.First, w.Count) != SpellUnknown) continue;
      run.Unknown = true;
      std::string word = Word_Utf8(piece, line, w, run.Encoding);
      // The comparison is by exact spelling, so "Teh" and "teh" on one line are both written. A
      // repeated word gives only its first place with -n.
      if (!seen.insert(word).second) continue;
      if (run.Places) {
        run.Out += shown_name + ":" + std::to_string(line_number) + ":" +
                   std::to_string(column + w.First + 1) + ": ";
      }
      run.Out += word + "\n";
    }
    // Output is written in blocks of at least 64 KiB, which keeps memory bounded on long texts.
    // The test comes after a whole piece, so the buffer can grow somewhat past that size.
    if (run.Out.size() >= (1u << 16)) {
      Kx_Out(run.Out);
      run.Out.clear();
    }
    // A long line can arrive in several pieces, and its number and its set of seen words must last
    // until the piece that ends it. After an unfinished piece of 4096 characters column is 4096,
    // so a word with First 4 in the next piece is shown at column 4101.
    if (whole) {
      line_number++;
      column = 0;
      seen.clear();
    } else {
      column += line.Chars.size();
    }
  }
  if (in.Error != 0) {
    Kx_Err("kxdict spell: cannot read '" + shown_name + "': " + std::strerror(in.Error) + "\n");
    run.Trouble = true;
  }
  // Standard input stays open because "-" may be named more than once. Were it closed, the next
  // file opened could take descriptor 0 and be read in its place.
  if (!is_stdin) ::close(fd);
}

}  // namespace

// Opens the dictionary for spell and suggest: false (message written) when it cannot be
// read.
bool Kx_Open_Speller(const char* command, Speller& s, const std::string& user) {
  SpellSource source;
  if (KxGlobal.DirGiven) source.ConfigDir = Text_Bytes(KxGlobal.DirProduct);
  source.User = user;
  source.Program = "kxdict";
  std::string error;
  // A KELVX.CFG found nowhere is said in kxdict's words (the places looked in), not in
  // the programs' line, which sends the user to LEXIMEND.
  if (!KxGlobal.DirGiven && !Kx_Locate_Quietly(error, true)) {
    Kx_Err(std::string("kxdict ") + command + ": " + error + "\n");
    return false;
  }
  if (Spell_Open(s, source, error)) return true;
  Kx_Err(std::string("kxdict ") + command + ": " + error + "\n");
  return false;
}

int Kx_Spell(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, SpellHelp)) return KxExitOk;
  SpellRun run;
  std::string user;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // After the first "--" everything is a file name, a second "--" included.
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--user" || a == "--encoding")) {
      if (i + 1 >= argc) return Kx_Usage_Error("spell", a + " needs a value");
      std::string v = argv[++i];
      if (a == "--user") {
        user = v;
      } else if (!Parse_Encoding_Name(v, run.Encoding)) {
        return Kx_Usage_Error("spell", "unknown encoding '" + Shown(v) + "' (UTF-8, CP437 or ISO-8859-1)");
      }
    } else if (options && a.rfind("--user=", 0) == 0) {
      // "--user=" is 7 characters long and "--encoding=" 11. Both forms must be tested before the
      // general test for a leading hyphen, which would refuse them as unknown options.
      user = a.substr(7);
    } else if (options && a.rfind("--encoding=", 0) == 0) {
      if (!Parse_Encoding_Name(a.substr(11), run.Encoding)) {
        return Kx_Usage_Error("spell", "unknown encoding '" + Shown(a.substr(11)) + "' (UTF-8, CP437 or ISO-8859-1)");
      }
    } else if (options && a == "-n") {
      run.Places = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      // A lone "-" is too short for this branch and is kept as a file name.
      return Kx_Usage_Error("spell", "unknown option '" + Shown(a) + "'");
    } else {
      files.push_back(a);
    }
  }
  // Opened before any text is read, so a dictionary failure leaves no words on the output.
  if (!Kx_Open_Speller("spell", run.S, user)) return KxExitUnreadable;
  if (files.empty()) files.push_back("-");
  for (const std::string& f : files) Check_File(run, f);
  Kx_Out(run.Out);
  // Trouble is tested first: a run that met both an unknown word and an unreadable file reports
  // the file.
  if (run.Trouble) return KxExitUnreadable;
  return run.Unknown ? KxExitFailed : KxExitOk;
}
