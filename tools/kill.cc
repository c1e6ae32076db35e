// kxdict kill: kills words of the main dictionary in place, as the editor's Del does.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/shown.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/wordlist.h"

// The typed words are cleaned into a map from their bytes to the first argument that gave them,
// and that map drives two searches: one through each word's own bucket, then one walk over the
// unsorted area for all the words together. Matching records are overwritten in place, so no other
// record moves and the index stays valid. The string problem is shared by the steps and by
// kill_at: once it is set, the remaining searches and writes are skipped, the pair is closed and
// the message replaces the report.
static const char* const KillHelp =
    "Usage: kxdict kill [--quiet] WORD...\n"
    "\n"
    "Kills every live record of each WORD in the main dictionary that KELVX.CFG\n"
    "names, as LEXIMEND's Del does: in its bucket and in the unsorted area, each\n"
    "record keeps its place and length and has its characters set to 0xFF; the next\n"
    "LexOrder run drops it. One line per word tells \"killed\" with the number of\n"
    "records, or \"not found\" (none with --quiet, -q). A WORD is cleaned as a word of\n"
    "a word list is (upper-cased a to z; the letters of code page 437, the apostrophe\n"
    "and the hyphen; cut to 35 characters). Put \"--\" before words that begin with a\n"
    "hyphen.\n"
    "\n"
    "Exit status: 0 when every word was killed, 1 when one was not found or cannot\n"
    "be a word, or the dictionary cannot be changed.\n";

// Any failure and any word not killed give KxExitFailed. Records overwritten before a failure stay
// overwritten; nothing is rolled back.
int Kx_Kill(int argc, char** argv) {
  const char* Name = "kill";
  if (Kx_Wants_Help(argc, argv, KillHelp)) return KxExitOk;
  std::vector<std::string> typed;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && Kx_Is_Quiet_Option(a)) {
      KxGlobal.Quiet = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      typed.push_back(a);
    }
  }
  if (typed.empty()) return Kx_Usage_Error(Name, "no word given");

  // The exclusive lock is taken before the pair is opened, since positions found by reading are
  // written to afterwards and must not shift in between.
  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  KxDictionary d;
  if (!Kx_Open_Pair(Name, d, false)) return KxExitFailed;
  uint32_t unsorted_at = 0;
  bool beyond_end = false;
  // unsorted_at is the limit for every bucket walk below; beyond_end turns off the walk of the
  // unsorted area.
  std::string problem = Read_Unsorted_Start(d, unsorted_at, beyond_end);
  if (!problem.empty()) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, problem);
  }

  // The words, cleaned; each distinct one is looked for once (a word given twice is
  // not found the second time: its records are killed by then).
  bool all = true;
  std::vector<Text> words(typed.size());
  std::vector<bool> usable(typed.size(), false);
  std::vector<uint32_t> killed(typed.size(), 0);
  std::unordered_map<std::string, size_t> first_of;
  for (size_t i = 0; i < typed.size(); i++) {
    bool cut = false;
    std::string reason;
    if (!Clean_Typed_Word(typed[i], words[i], cut, reason)) {
      // An unusable word only affects the exit status; the others are still looked for. Its usable
      // flag stays false, so the report leaves it out.
      Kx_Err("kxdict kill: '" + Shown_Text(typed[i]) + "' skipped: " + reason + "\n");
      all = false;
      continue;
    }
    usable[i] = true;
    // emplace keeps the first index: "cat CAT" cleans to CAT twice, the map holds index 0, and all
    // kills are counted there.
    first_of.emplace(Text_Bytes(words[i]), i);
  }

  // Each record as Kill_Word_Record rewrites it: its length byte, then n bytes 0xFF.
  auto kill_at = [&d, &problem](uint32_t at, uint8_t n) {
    uint8_t rec[1 + 255];
    rec[0] = n;
    std::memset(rec + 1, 0xFF, n);
    int e = Dos_Seek(d.Data, at);
    // For n = 3 this writes four bytes, 03 FF FF FF. The length byte keeps its value, so the next
    // record is still found where it was.
    if (e == DosOk) e = Dos_Write(d.Data, rec, 1u + n);
    if (e != DosOk) problem = "cannot write KX_DIC.DAT: " + Dos_Error_Text(e);
  };

  // The live records of each word in its bucket.
  for (const auto& [bytes, i] : first_of) {
    const Text& word = words[i];
    const Text key = Prefix_Key(word);
    // A word whose prefix has no index slot, such as O'NEIL, can stand only in the unsorted area
    // and is left to the second search.
    if (!Key_Has_Slot(key) || !problem.empty()) continue;
    int32_t offset = -1;
    problem = Read_Bucket_Offset(d, Prefix_Slot(key), offset);
    // A negative offset means there is no bucket to walk. Others count from the end of the header,
    // so offset 1000 is file position 1256; a bucket starting at or after the unsorted area is
    // passed over. The 64-bit sum cannot overflow.
    if (!problem.empty() || offset < 0 || static_cast<int64_t>(offset) + HeaderSize >= unsorted_at) continue;
    // The live records of the word that the next rebuild's walk of the bucket takes.
    DataWindow bucket;
    Window_Of_File(bucket, d.Data, d.DataSize);
    std::vector<uint32_t> matches;
    uint32_t taken = 0;
    int e = Walk_Bucket_Records(bucket, HeaderSize + static_cast<uint32_t>(offset), unsorted_at, key,
                                &word, taken, &matches);
    if (e != DosOk) problem = "cannot read KX_DIC.DAT: " + Dos_Error_Text(e);
    // The kills start only after the bucket walk has finished, so nothing is written while its
    // window is being read.
    for (size_t k = 0; problem.empty() && k < matches.size(); k++) {
      kill_at(matches[k], word.Len);
      killed[i]++;
    }
  }
  // Those in the unsorted area, in one walk through a window of fixed size, as add reads
  // it: memory does not grow with the area.
  if (problem.empty() && !beyond_end) {
    DataWindow area;
    // The walk stops at the smaller of the file size and AddressableSize, so no record beyond the
    // addressable range is changed.
    Window_Of_File(area, d.Data, static_cast<uint64_t>(d.DataSize) <= AddressableSize ? d.DataSize
                                                                                       : AddressableSize);
    FileWalk walk;
    File_Walk_Start(walk, area, true);
    PairRecord r;
    while (problem.empty() && File_Walk_Next(walk, area, r)) {
      // Killed records need no test here: their 0xFF characters are not letters of code page 437,
      // so they match no cleaned word.
      if (r.Len == 0 || Record_Is_Cut(r)) continue;
      auto found = first_of.find(Text_Bytes(r.Word));
      if (found == first_of.end()) continue;
      // Overwriting during the walk does not disturb it, because the record keeps its length and
      // the next one its position.
      kill_at(r.Pos, r.Len);
      killed[found->second]++;
    }
    if (problem.empty() && area.Error != DosOk) {
      problem = "cannot read KX_DIC.DAT: " + Dos_Error_Text(area.Error);
    }
  }
  bool any = false;
  for (uint32_t k : killed) any = any || k > 0;
  // Synced only when something was overwritten, and before the close, so that a failure can still
  // be reported in place of "killed".
  if (problem.empty() && any) {
    int e = Dos_Sync(d.Data);
    if (e != DosOk) problem = "cannot write KX_DIC.DAT: " + Dos_Error_Text(e);
  }
  Kx_Close_Dictionary(d);
  if (!problem.empty()) return Kx_Fail(Name, problem);

  std::string out;
  for (size_t i = 0; i < typed.size(); i++) {
    if (!usable[i]) continue;
    // Only the argument that owns the map entry shows the count; a repeat shows zero and so "not
    // found". The lookup adds no entry, as every usable word was put in the map above.
    const uint32_t n = first_of[Text_Bytes(words[i])] == i ? killed[i] : 0;
    if (n == 0) {
      out += Kx_Utf8(words[i]) + ": not found\n";
      all = false;
    } else {
      out += Kx_Utf8(words[i]) + ": killed (" + std::to_string(n) + (n == 1 ? " record)\n" : " records)\n");
    }
  }
  if (!KxGlobal.Quiet) Kx_Out(out);
  // Depends on any and not on Quiet, so it also runs when only some of the words were found.
  if (any) Kx_Name_Changed_Dictionary(Name);
  return all ? KxExitOk : KxExitFailed;
}
