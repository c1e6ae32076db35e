// kxdict check: whether the main dictionary holds a word, and where. Only the word's
// bucket and the unsorted area are read.
#include <cstring>

#include "common/cp437.h"
#include "common/shown.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/wordlist.h"

static const char* const CheckHelp =
    "Usage: kxdict check [--quiet] WORD...\n"
    "\n"
    "Looks each WORD up in the main dictionary that KELVX.CFG names. A word is\n"
    "cleaned as init and add clean the words they store: upper-cased (a to z), the\n"
    "letters of code page 437, the apostrophe and the hyphen, cut to 35 characters;\n"
    "a WORD holding a blank or another character is not a word (its line shows\n"
    "its control characters as \\xHH). For each word one line tells where it is:\n"
    "\"in bucket ABC\", \"in the unsorted area\" or \"not found\"; with --quiet (-q)\n"
    "nothing is written and the exit status alone tells, as grep -q's does.\n"
    "A letter of code page 437 that has two cases is found in either case (as spell\n"
    "finds it); the line shows the word as cleaned. Killed records are stepped\n"
    "over. Put \"--\" before words that begin with a hyphen.\n"
    "\n"
    "Exit status: 0 when every word is found, 1 when one is not (and for nothing\n"
    "else), 2 when the dictionary cannot be found, read or locked, or on a usage\n"
    "error.\n";

// Where the word was found.
enum : int { FoundNowhere, FoundInBucket, FoundUnsorted, FoundError };

// The dictionary's state a lookup needs: where the bucket area ends and the unsorted area
// begins (file positions; an unsorted offset that is negative or beyond the end leaves no
// unsorted area, as export reads it).
struct CheckFiles {
  KxDictionary Dict;
  uint32_t BucketLimit = 0;
  uint32_t UnsortedStart = 0;
};

static int Read_Areas(CheckFiles& c) {
  uint8_t b[4];
  uint32_t got = 0;
  int err = Dos_Seek(c.Dict.Data, UnsortedPointerAt);
  if (err == DosOk) err = Dos_Read(c.Dict.Data, b, 4, got);
  if (err == DosOk && got != 4) err = DosReadFault;
  if (err != DosOk) return err;
  int32_t p = Unsorted_Offset_Of(b);
  int64_t data_area = static_cast<int64_t>(c.Dict.DataSize) - HeaderSize;
  if (p >= 0 && p <= data_area) {
    c.BucketLimit = c.UnsortedStart = HeaderSize + static_cast<uint32_t>(p);
  } else {
    c.BucketLimit = c.UnsortedStart = c.Dict.DataSize;
  }
  return DosOk;
}

// Whether the stored word w is the word looked for: the same letters, case folded for
// every letter code page 437 has in both cases (a stored "\x82CLAIR" is "\x90CLAIR"
// typed), as the spell checker looks words up.
static bool Same_Word_Folded(const Text& w, const Text& word) {
  if (w.Len != word.Len) return false;
  for (int i = 0; i < w.Len; i++) {
    if (Cp437_Upper(static_cast<uint8_t>(w.Ch[i])) != Cp437_Upper(static_cast<uint8_t>(word.Ch[i]))) {
      return false;
    }
  }
  return true;
}

// Walks from pos up to limit; in a bucket (key given) the walk ends at the first live
// record of another key. Killed records and records of length 0 are stepped over.
static int Walk_For(DosFile& f, uint32_t pos, uint32_t limit, const Text* key,
                    const Text& word, bool& found) {
  found = false;
  int err = Dos_Seek(f, pos);
  while (err == DosOk && pos < limit) {
    Text w;
    RecordRead r;
    err = Read_Record(f, w, r);
    if (err != DosOk || r.EndOfFile) break;
    pos += 1 + r.Got;
    if (Is_Killed(w)) continue;  // a record of length 0 (or of which nothing is left) too
    if (Same_Word_Folded(w, word)) {
      found = true;
      break;
    }
    if (key != nullptr && !(Prefix_Key(w) == *key)) break;
  }
  return err;
}

static int Look_Up(CheckFiles& c, const Text& word, std::string& where) {
  Text key = Prefix_Key(word);
  bool found = false;
  int err = DosOk;
  // A key that is not three capital letters has no bucket: only the unsorted area can
  // hold such a word.
  if (Key_Has_Slot(key)) {
    int32_t slot = Prefix_Slot(key);
    uint8_t b[4];
    uint32_t got = 0;
    err = Dos_Seek(c.Dict.Index, static_cast<uint32_t>(slot) * 4u);
    if (err == DosOk) err = Dos_Read(c.Dict.Index, b, 4, got);
    if (err == DosOk && got != 4) err = DosReadFault;
    if (err != DosOk) return err;
    int32_t offset = Get_I32(b);
    // -1 marks an empty slot; no other negative offset can start a bucket.
    if (offset >= 0) {
      err = Walk_For(c.Dict.Data, HeaderSize + static_cast<uint32_t>(offset), c.BucketLimit, &key,
                     word, found);
      if (err != DosOk) return err;
      if (found) {
        where = "in bucket " + Kx_Utf8(key);
        return DosOk;
      }
    }
  }
  err = Walk_For(c.Dict.Data, c.UnsortedStart, c.Dict.DataSize, nullptr, word, found);
  if (err != DosOk) return err;
  where = found ? "in the unsorted area" : "not found";
  return DosOk;
}

int Kx_Check(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, CheckHelp)) return KxExitOk;
  std::vector<std::string> words;
  bool options = true;
  for (int i = 1; i < argc; i++) {
    if (options && std::strcmp(argv[i], "--") == 0) {
      options = false;
    } else if (options && Kx_Is_Quiet_Option(argv[i])) {
      KxGlobal.Quiet = true;
    } else if (options && argv[i][0] == '-' && argv[i][1] != 0) {
      return Kx_Usage_Error("check", std::string("unknown option '") + argv[i] + "'");
    } else {
      words.push_back(argv[i]);
    }
  }
  if (words.empty()) return Kx_Usage_Error("check", "no word given");
  CheckFiles c;
  if (!Kx_Open_Dictionary("check", c.Dict)) return KxExitUnreadable;
  int err = Read_Areas(c);
  bool all_found = true;
  std::string out;
  for (size_t i = 0; i < words.size() && err == DosOk; i++) {
    Text word;
    bool cut = false;
    std::string reason;
    if (!Clean_Typed_Word(words[i], word, cut, reason)) {
      out += "'" + Shown_Text(words[i]) + "': not a word (" + reason + ")\n";
      all_found = false;
      continue;
    }
    std::string where = "not found";
    err = Look_Up(c, word, where);
    if (err != DosOk) break;
    if (where == "not found") all_found = false;
    out += Kx_Utf8(word) + ": " + where + "\n";
  }
  Kx_Close_Dictionary(c.Dict);
  if (!KxGlobal.Quiet) Kx_Out(out);
  if (err != DosOk) {
    Kx_Err("kxdict check: cannot read the dictionary (error " + std::to_string(err) + ")\n");
    return KxExitUnreadable;
  }
  return all_found ? KxExitOk : KxExitFailed;
}
