// kxdict kill: kills words of the main dictionary in place, as the editor's Del does.
#include <cstring>
#include <string>
#include <vector>

#include "common/dict.h"
#include "common/shown.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/wordlist.h"

static const char* const KillHelp =
    "Usage: kxdict kill WORD...\n"
    "\n"
    "Kills every live record of each WORD in the main dictionary that KELVX.CFG\n"
    "names, as LEXIMEND's Del does: in its bucket and in the unsorted area, each\n"
    "record keeps its place and length and has its characters set to 0xFF; the next\n"
    "LexOrder run drops it. One line per word tells \"killed\" with the number of\n"
    "records, or \"not found\". A WORD is cleaned as a word of a word list is\n"
    "(upper-cased a to z; the letters of code page 437, the apostrophe and the\n"
    "hyphen; cut to 35 characters). Put \"--\" before words that begin with a hyphen.\n"
    "\n"
    "Exit status: 0 when every word was killed, 1 when one was not found or cannot\n"
    "be a word, or the dictionary cannot be changed.\n";

int Kx_Kill(int argc, char** argv) {
  const char* Name = "kill";
  if (Kx_Wants_Help(argc, argv, KillHelp)) return KxExitOk;
  std::vector<std::string> typed;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      typed.push_back(a);
    }
  }
  if (typed.empty()) return Kx_Usage_Error(Name, "no word given");

  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  KxDictionary d;
  if (!Kx_Open_Pair(Name, d, false)) return KxExitFailed;
  uint32_t unsorted_at = 0;
  bool beyond_end = false;
  std::string problem = Read_Unsorted_Start(d, unsorted_at, beyond_end);
  std::vector<uint8_t> area;
  if (problem.empty() && unsorted_at < d.DataSize) {
    area.resize(d.DataSize - unsorted_at);
    uint32_t got = 0;
    int e = Read_At(d.Data, unsorted_at, area.data(), static_cast<uint32_t>(area.size()), got);
    if (e == DosOk && got != area.size()) e = DosReadFault;
    if (e != DosOk) problem = "cannot read KX_DIC.DAT: " + Kx_Dos_Error_Text(e);
  }
  if (!problem.empty()) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, problem);
  }

  bool all = true;
  std::string out;
  for (const std::string& t : typed) {
    Text word;
    bool cut = false;
    std::string reason;
    if (!Clean_Typed_Word(t, word, cut, reason)) {
      Kx_Err("kxdict kill: '" + Shown_Text(t) + "' skipped: " + reason + "\n");
      all = false;
      continue;
    }
    // Where the word's live records are: its bucket, then the unsorted area.
    std::vector<uint32_t> at;
    const Text key = Prefix_Key(word);
    if (Key_Has_Slot(key)) {
      int32_t offset = -1;
      problem = Read_Bucket_Offset(d, Prefix_Slot(key), offset);
      if (problem.empty() && offset >= 0 && static_cast<int64_t>(offset) + HeaderSize < unsorted_at) {
        BucketScan scan;
        int e = Scan_Bucket(d.Data, HeaderSize + static_cast<uint32_t>(offset), unsorted_at,
                            d.DataSize, key, &word, scan);
        if (e != DosOk) problem = "cannot read KX_DIC.DAT: " + Kx_Dos_Error_Text(e);
        at = scan.Matches;
      }
    }
    for (size_t p = 0; problem.empty() && p < area.size();) {
      uint8_t n = area[p];
      if (p + 1 + n <= area.size() && n == word.Len && std::memcmp(&area[p + 1], word.Ch, n) == 0) {
        at.push_back(unsorted_at + static_cast<uint32_t>(p));
      }
      p += 1u + n;
    }
    // Each record as Kill_Word_Record rewrites it: its length byte, then n bytes 0xFF.
    for (size_t k = 0; problem.empty() && k < at.size(); k++) {
      uint8_t rec[1 + 255];
      rec[0] = word.Len;
      std::memset(rec + 1, 0xFF, word.Len);
      int e = Dos_Seek(d.Data, at[k]);
      if (e == DosOk) e = Dos_Write(d.Data, rec, 1u + word.Len);
      if (e != DosOk) problem = "cannot write KX_DIC.DAT: " + Kx_Dos_Error_Text(e);
      if (at[k] >= unsorted_at) std::memset(&area[at[k] - unsorted_at + 1], 0xFF, word.Len);
    }
    if (problem.empty() && !at.empty()) {
      int e = Dos_Sync(d.Data);
      if (e != DosOk) problem = "cannot write KX_DIC.DAT: " + Kx_Dos_Error_Text(e);
    }
    if (!problem.empty()) break;
    if (at.empty()) {
      out += Kx_Utf8(word) + ": not found\n";
      all = false;
    } else {
      out += Kx_Utf8(word) + ": killed (" + std::to_string(at.size()) +
             (at.size() == 1 ? " record)\n" : " records)\n");
    }
  }
  Kx_Close_Dictionary(d);
  Kx_Out(out);
  if (!problem.empty()) return Kx_Fail(Name, problem);
  return all ? KxExitOk : KxExitFailed;
}
