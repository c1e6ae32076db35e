// The properties each fuzz target checks, one routine per reader of outside bytes. Each
// takes a decoded input, runs the program's code on it in a Session (in memory), and
// returns the first property that does not hold ("" when all hold). Shared by the fuzz
// targets and by the test that replays their corpora.
#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/cp437.h"
#include "common/encoding.h"
#include "common/dict.h"
#include "common/exchange.h"
#include "common/pair/names.h"
#include "editor/browser.h"
#include "editor/leximend.h"
#include "editor/personal.h"
#include "editor/state.h"
#include "editor/words.h"
#include "screen/console.h"
#include "screen/headless.h"
#include "screen/kit.h"
#include "sorter/lexorder.h"
#include "tests/fuzz/fuzz_dict.h"
#include "common/pair/rebuild.h"
#include "common/pair/writer.h"
#include "tests/pair_reference.h"
#include "tools/kxdict.h"

namespace fuzzdict {

// The console lines after the progress texts of a run (the last 4 KB), where its report
// or its stop is written; searching the whole capture would cost more than the run.
inline std::string Tail_Of(const std::string& out) {
  return out.size() > 4096 ? out.substr(out.size() - 4096) : out;
}

inline std::string Pos_Name(uint32_t pos) { return "position " + std::to_string(pos); }

// Runs "kxdict args..." and returns its exit code; out and err receive its output.
inline int Run_Kxdict(std::vector<std::string> args, std::string& out, std::string& err) {
  args.insert(args.begin(), "kxdict");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  out.clear();
  err.clear();
  std::string* old_out = KxOutCapture;
  std::string* old_err = KxErrCapture;
  KxOutCapture = &out;
  KxErrCapture = &err;
  int code;
  try {
    code = Kx_Main(static_cast<int>(args.size()), argv.data());
  } catch (const ProgramExit& e) {
    code = 1000 + e.Code;  // no command should end the program
  }
  KxOutCapture = old_out;
  KxErrCapture = old_err;
  Reset_Config();
  return code;
}

// True when kxdict verify calls the installed pair sound.
inline bool Verify_Says_Sound(std::string* report = nullptr) {
  std::string out, err;
  int code = Run_Kxdict({"verify"}, out, err);
  if (report != nullptr) *report = out;
  return code == 0 && (out.rfind("sound: ", 0) == 0 || out.find("\nsound: ") != std::string::npos);
}

// Runs LexOrder on the installed pair; returns its exit code, with its console lines
// appended to s.Out.
inline int Run_LexOrder() {
  Reset_Sorter();
  Sorter.KeyFd = -1;
  int code;
  try {
    code = LexOrder_Main();
  } catch (const ProgramExit& e) {
    code = e.Code;
  }
  Reset_Sorter();
  Reset_Config();
  return code;
}

inline std::string First_Difference(const std::vector<std::string>& want,
                                    const std::vector<std::string>& got) {
  size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
  std::string s = std::to_string(want.size()) + " words expected, " + std::to_string(got.size()) +
                  " written";
  if (i < want.size()) s += "; expected " + want[i];
  if (i < got.size()) s += "; written " + got[i];
  return s;
}

// ---------------------------------------------------------------------------------
// The rebuild: the pass LexOrder runs (common/pair/rebuild.h) with LexOrder's limits, on
// the input's pair installed on the in-memory host back end: the old pair read through
// the file layer's window, the new one made as $KX_DIC.IDX and $KX_DIC.DAT beside it and
// written by the pass's file writer, then the exchange of the pairs, as LexOrder does
// them; no console and no keyboard (LexOrder's console lines, its lock and its keys, on
// the same inputs through real files: sorter_faults_test's replay of this corpus).
// What must hold: the pass stops where the reference rebuild (tests/pair_reference.h)
// stops; a complete pass and exchange leave a well-formed pair holding exactly the words
// the reference keeps, the old pair as the backups and no temporaries; a stopped pass
// leaves the old pair untouched and no backups.

inline const char* Stop_Name(int stop) {
  static const char* const names[] = {"going on", "complete", "short header", "load overflow", "short index",
                                      "MaxEntries", "MaxExtra", "over limit", "failed"};
  return stop >= 0 && stop <= 8 ? names[stop] : "?";
}

// LexOrder's limits, nothing shown.
struct RebuildTargetRules : QuietRules {
  static constexpr RebuildLimits Limits = LimitsStop;
};

inline std::string Check_Rebuild(const Input& in) {
  const pairref::Outcome want = pairref::Rebuild(in.Index, in.Data);
  static const RebuildStop Of[] = {RebuildComplete, RebuildShortHeader, RebuildLoadOverflow,
                                   RebuildShortIndex, RebuildMaxEntries, RebuildMaxExtra};
  const RebuildStop want_stop = Of[want.Ended];
  const std::string dict = Session::Dict;
  Session s(in);
  DosFile old_index, old_data, new_index, new_data;
  RebuildStop got = RebuildFailed;
  int32_t stop_slot = -1, words_processed = 0;
  std::string problem;
  try {
    Locate_Config();
    Open_Dictionary(old_index, old_data);
    uint32_t index_size = 0, data_size = 0;
    if (Dos_Size(old_index, index_size) != DosOk || Dos_Size(old_data, data_size) != DosOk) {
      return "the old pair's sizes cannot be read";
    }
    if (Create_Staged_File(new_index, DictionaryDir, StagedIndexName, IndexName) != DosOk ||
        Create_Staged_File(new_data, DictionaryDir, StagedDataName, DataName) != DosOk) {
      return "the new pair cannot be made";
    }
    {
      FilePairWriter out(new_index, new_data);
      RebuildTargetRules rules;
      RebuildPass<FilePairWriter, RebuildTargetRules> p(out, rules);
      Rebuild_Start(p, old_index, index_size, old_data, data_size);
      got = Rebuild_Whole(p);
      stop_slot = p.StopSlot;
      words_processed = p.WordsProcessed;
      if (got == RebuildFailed) {
        problem = std::string("the pass fails (DOS error ") + std::to_string(p.Error) + " at " +
                  (p.Where != nullptr ? p.Where : "?") + ")";
      }
    }
    if (got == RebuildComplete) {
      PairHandles h;
      h.OldIndex = &old_index;
      h.OldData = &old_data;
      h.NewIndex = &new_index;
      h.NewData = &new_data;
      int e = Exchange_New_Pair(DictionaryDir, h);
      if (e != DosOk) return "the exchange fails with DOS error " + std::to_string(e);
    } else {
      // As LexOrder's stops leave it: the new pair closed and erased, the old one closed.
      Dos_Close(new_index);
      Dos_Close(new_data);
      Dos_Erase(DictionaryDir + Text_Of(StagedIndexName));
      Dos_Erase(DictionaryDir + Text_Of(StagedDataName));
      Dos_Close(old_index);
      Dos_Close(old_data);
    }
  } catch (const ProgramExit& e) {
    return "the rebuild's set-up stops the program (" + std::to_string(e.Code) + ")";
  }
  if (!problem.empty()) return problem;
  if (got != want_stop) {
    return std::string("the pass ends ") + Stop_Name(got) + ", the reference " + Stop_Name(want_stop);
  }
  if (got != RebuildComplete) {
    if (stop_slot != want.StopSlot) {
      return "the pass stops at slot " + std::to_string(stop_slot) + ", the reference at " +
             std::to_string(want.StopSlot);
    }
    if (Host_Get(dict + IndexName) != in.Index || Host_Get(dict + DataName) != in.Data) {
      return "a stopped run changed the old pair";
    }
    if (Host_Exists(dict + IndexBackupName) || Host_Exists(dict + DataBackupName)) {
      return "a stopped run made backups";
    }
    return "";
  }
  long words = 0;
  std::vector<std::string> written;
  problem = rebuildcheck::Check_Rebuilt(Host_Get(dict + IndexName), Host_Get(dict + DataName), in.Data,
                                        words, &written);
  if (!problem.empty()) return problem;
  if (Host_Get(dict + IndexBackupName) != in.Index) return "index backup differs";
  if (Host_Get(dict + DataBackupName) != in.Data) return "data backup differs";
  if (Host_Exists(dict + StagedIndexName) || Host_Exists(dict + StagedDataName)) {
    return "temporaries left behind";
  }
  if (words != words_processed) {
    return "the pass counts " + std::to_string(words_processed) + " words of " + std::to_string(words);
  }
  std::sort(written.begin(), written.end());
  if (written != want.Words) return "the rebuilt words are not the reference's: " + First_Difference(want.Words, written);
  return "";
}

// ---------------------------------------------------------------------------------
// The editor: start-up on the headless console, the files closed again at the end.

class EditorRun {
 public:
  explicit EditorRun(const std::string& keys) {
    Reset_Editor_State();
    Start_Headless();
    Reset_Kit();
    Headless_Keys(keys);
  }
  ~EditorRun() {
    ExitHook = nullptr;
    Reset_Editor_State();
    Reset_Kit();
    Reset_Config();
  }
  EditorRun(const EditorRun&) = delete;
  EditorRun& operator=(const EditorRun&) = delete;
};

// The listed entries of section c against the data image: live records of the section,
// in file order, read back by Read_Word_At; in a sound pair every live word of the
// section's buckets (or of the unsorted area for "!").
inline std::string Check_Listed(const std::string& data, char c, bool sound) {
  std::string where = std::string("section ") + c + ": ";
  std::vector<uint32_t> listed;
  for (int i = 1; i <= ListCount; i++) {
    int32_t p = ListPositions[i];
    if (p < static_cast<int32_t>(HeaderSize) || static_cast<uint32_t>(p) >= data.size()) {
      return where + "entry " + std::to_string(i) + " at " + std::to_string(p) + " outside the data area";
    }
    Rec r = Rec_At(data, static_cast<uint32_t>(p));
    if (!r.Live()) return where + "entry " + std::to_string(i) + " at a record that is no live word";
    if (c != '!' && r.Chars[0] != c) return where + "entry " + r.Chars + " of another section";
    if (!listed.empty() && static_cast<uint32_t>(p) <= listed.back()) {
      return where + "entries out of file order at " + Pos_Name(static_cast<uint32_t>(p));
    }
    if (!(Read_Word_At(i) == Text_Of(r.Chars))) return where + "entry " + r.Chars + " reads back otherwise";
    listed.push_back(static_cast<uint32_t>(p));
  }
  if (!sound) return "";
  uint64_t bucket_end = HeaderSize + static_cast<uint64_t>(Unsorted_Offset(data));
  std::vector<uint32_t> want;
  std::vector<Rec> recs = c == '!' ? Records_Between(data, bucket_end, data.size())
                                   : Records_Between(data, HeaderSize, bucket_end);
  for (const Rec& r : recs) {
    if (r.Live() && (c == '!' || r.Chars[0] == c)) want.push_back(r.Pos);
  }
  if (c != '!') {
    // A letter's walk may go on into the unsorted area; only its bucket words are known.
    while (!listed.empty() && listed.back() >= bucket_end) listed.pop_back();
  }
  if (want.size() > listed.size() && listed.size() < static_cast<size_t>(MaxListWords) &&
      ListCount < MaxListWords) {
    return where + "a sound pair lists " + std::to_string(listed.size()) + " of its " +
           std::to_string(want.size()) + " words";
  }
  want.resize(std::min(want.size(), listed.size()));
  if (want != listed) return where + "a sound pair lists other records than its words";
  return "";
}

// Load_Section for every section, each list checked and drawn.
inline std::string Check_Sections(const Input& in) {
  Session s(in);
  bool sound = Verify_Says_Sound();
  EditorRun run("");
  std::string problem;
  try {
    Leximend_Start_Up();
    Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ!")) {
      CurrentSection = static_cast<uint8_t>(c);
      TopOffset = 0;
      CursorRow = 1;
      Load_Section();
      problem = Check_Listed(in.Data, c, sound);
      if (!problem.empty()) break;
      Draw_List();
    }
  } catch (const ProgramExit& e) {
    if (sound) problem = "a sound pair stops the editor with " + std::to_string(e.Code);
  } catch (const HeadlessKeysExhausted&) {
    problem = "the section walk waited for a key";
  }
  return problem;
}

// ---------------------------------------------------------------------------------
// Add_Word: the data file gains the word's record at its end or nothing; nothing gained
// only when the file holds the word's record; in a sound pair a word just added is found
// the second time. The index never changes.

// True when a record read at some position of img equals word: its length byte at
// least the word's length, the characters the word's, and the record that long or cut
// there by the end of the file.
inline bool Holds_Record(const std::string& img, const std::string& word) {
  for (size_t p = HeaderSize; p + 1 + word.size() <= img.size(); p++) {
    uint8_t n = static_cast<uint8_t>(img[p]);
    if (n < word.size() || img.compare(p + 1, word.size(), word) != 0) continue;
    if (n == word.size() || p + 1 + word.size() == img.size()) return true;
  }
  return false;
}

inline std::string Word_Of(const Input& in) {
  if (!in.Word.empty()) return in.Word.substr(0, MaxTextLength);
  for (const Rec& r : Records_Between(in.Data, HeaderSize, in.Data.size())) {
    if (r.Live()) return r.Chars;
  }
  return "WORD";
}

inline std::string Check_Add_Word(const Input& in) {
  Session s(in);
  bool sound = Verify_Says_Sound();
  std::string dict = Session::Dict;
  const std::string word = Word_Of(in);
  const std::string sought = word.substr(0, MaxWordLength);
  EditorRun run(std::string(8, '\r'));
  std::string problem;
  try {
    Leximend_Start_Up();
    Check_IO(Dos_Close(DataFile), "fuzz");
    Add_Word(Text_Of(word));
    std::string after = Host_Get(dict + "KX_DIC.DAT");
    if (Host_Get(dict + "KX_DIC.IDX") != in.Index) return "Add_Word changed the index";
    // Before it looks or appends, Add_Word may drop a record cut short by the end of the
    // file (a write stopped half-way): the file is then cut back to where that record
    // began, a length byte of at most MaxWordLength that runs past the end. The file
    // afterwards may still begin with every old byte: a cut record of the word's own
    // length whose characters begin the word is what the new record's first bytes are.
    std::string kept = in.Data;
    if (after != in.Data && after != in.Data + Record(sought)) {
      for (size_t p = HeaderSize; p < in.Data.size(); p++) {
        uint8_t n = static_cast<uint8_t>(in.Data[p]);
        if (n == 0 || n > MaxWordLength || p + 1 + n <= in.Data.size()) continue;
        std::string cut = in.Data.substr(0, p);
        if (after == cut || after == cut + Record(sought)) {
          kept = cut;
          break;
        }
      }
    }
    if (after == kept) {
      if (!sought.empty() && !Holds_Record(in.Data, sought)) {
        return "Add_Word appended nothing, but no record holds " + sought;
      }
    } else if (sought.empty() || after != kept + Record(sought)) {
      return "Add_Word changed the data file otherwise than by appending " + sought;
    }
    if (sound) {
      Add_Word(Text_Of(word));
      if (Host_Get(dict + "KX_DIC.DAT") != after) return "a sound pair got " + sought + " twice";
    }
  } catch (const ProgramExit& e) {
    if (sound) problem = "a sound pair stops Add_Word with " + std::to_string(e.Code);
  } catch (const HeadlessKeysExhausted&) {
    problem = "Add_Word waited for more keys than a notice takes";
  }
  return problem;
}

// ---------------------------------------------------------------------------------
// The personal dictionary: the chooser opens the first user's file, its entries are
// listed as Read_Personal_Entry reads them (markers left out), some are killed, and the
// pack keeps every other entry byte for byte, in order.

struct PersonalEntry {
  uint32_t Pos;
  uint8_t Len;
  std::string Chars;
};

inline std::vector<PersonalEntry> Personal_Entries(const std::string& img) {
  std::vector<PersonalEntry> v;
  uint32_t pos = 0;
  while (pos < img.size()) {
    uint8_t n = static_cast<uint8_t>(img[pos]);
    std::string chars = img.substr(pos + 1, n);
    if (n > 0 && chars.empty()) break;  // a length byte with no character behind it
    v.push_back({pos, n, chars});
    pos += 1 + static_cast<uint32_t>(chars.size());
  }
  return v;
}

inline bool Personal_Marker(const std::string& chars) { return chars.compare(0, 5, "*PDF*") == 0; }
inline bool All_Killed(const std::string& chars) {
  return chars.find_first_not_of('\xFF') == std::string::npos;
}

inline std::string Check_Personal(const Input& in) {
  Session s(in);
  std::string dict = Session::Dict, work = Session::Work;
  // The word's first byte picks how far down the chooser goes, its other bytes (bit by
  // bit) which entries are killed.
  std::string keys;
  int downs = in.Word.empty() ? 0 : static_cast<uint8_t>(in.Word[0]) % 4;
  for (int i = 0; i < downs; i++) keys += std::string("\0P", 2);
  keys += "\r";
  EditorRun run(keys + std::string(4, '\r'));
  HostStat st;
  bool has_file = !s.PersonalName.empty() && Host->Stat((dict + s.PersonalName).c_str(), st) == 0 &&
                  S_ISREG(st.Mode);
  try {
    Leximend_Start_Up();
    Con_Window(ListWinX1, ListWinY1, ListWinX2, ListWinY2);
    Choose_Personal_Dictionary();
    if (!PersonalMode) {
      if (has_file) return "the chooser did not open " + s.PersonalName;
      return "";
    }
    std::string path = dict + s.PersonalName;
    if (!(PersonalPath == Text_Of("C:\\kx\\dict\\" + s.PersonalName))) {
      return "personal mode on another file than " + s.PersonalName;
    }
    std::string bytes = Host_Get(path);
    std::vector<uint32_t> want;
    for (const PersonalEntry& e : Personal_Entries(bytes)) {
      if (!Personal_Marker(e.Chars) && want.size() < static_cast<size_t>(MaxListWords)) want.push_back(e.Pos);
    }
    std::vector<uint32_t> listed;
    for (int i = 1; i <= ListCount; i++) listed.push_back(ListPositions[i]);
    if (listed != want) {
      return "listed " + std::to_string(listed.size()) + " entries, the file has " +
             std::to_string(want.size()) + " to list";
    }
    for (int i = 1; i <= ListCount && static_cast<size_t>(i) < 8 * in.Word.size(); i++) {
      if ((static_cast<uint8_t>(in.Word[static_cast<size_t>(i) / 8]) >> (i % 8) & 1) == 0) continue;
      TopOffset = i - 1;
      CursorRow = 1;
      Kill_Word_At_Cursor();
    }
    Check_IO(Dos_Close(DataFile), "fuzz");
    std::string before = Host_Get(path);
    Pack_Personal_Dictionary();
    std::string after = Host_Get(path);
    std::string packed;
    bool dropped = false;
    for (const PersonalEntry& e : Personal_Entries(before)) {
      if (All_Killed(e.Chars)) {
        dropped = true;
        continue;
      }
      packed += static_cast<char>(e.Len);
      packed += e.Chars;
    }
    if (!dropped) packed = before;
    if (after != packed) {
      return "the pack did not keep every live entry (" + std::to_string(before.size()) + " bytes before, " +
             std::to_string(after.size()) + " after, " + std::to_string(packed.size()) + " expected)";
    }
    if (Host_Exists(work + "$$DICTMP.$$$") || Host_Exists(dict + "$$DICCPY.$$$")) {
      return "the pack left a temporary behind";
    }
    Check_IO(Dos_Open(DataFile, DictionaryDir + Text_Of("KX_DIC.DAT")), "fuzz");
    PersonalMode = false;
  } catch (const ProgramExit&) {
    // A damaged user list or personal file may stop the editor with an I/O error.
  } catch (const HeadlessKeysExhausted&) {
    return "the chooser waited for more keys than it was given";
  }
  return "";
}

// ---------------------------------------------------------------------------------
// kxdict's readers: export and stats count the same words and killed records; check
// finds only words that export lists and, in a sound pair, every word it can be asked
// for; verify's "sound" holds up: the rebuild then completes and keeps the same words.

inline std::vector<std::string> Lines_Of(const std::string& s);

// The figure of a stats row ("words", "killed records"); UINT64_MAX when there is none.
inline uint64_t Stats_Figure(const std::string& out, const std::string& label) {
  for (const std::string& line : Lines_Of(out)) {
    if (line.rfind(label + " ", 0) != 0) continue;
    size_t k = line.find_first_not_of(' ', label.size());
    if (k == std::string::npos) return UINT64_MAX;
    return std::strtoull(line.c_str() + k, nullptr, 10);
  }
  return UINT64_MAX;
}

inline std::vector<std::string> Lines_Of(const std::string& s) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < s.size()) {
    size_t k = s.find('\n', at);
    if (k == std::string::npos) k = s.size();
    v.push_back(s.substr(at, k - at));
    at = k + 1;
  }
  return v;
}

// A word check can be asked for as it stands: A to Z, apostrophe and hyphen, 1 to 35.
inline bool Checkable(const std::string& w) {
  if (w.empty() || w.size() > static_cast<size_t>(MaxWordLength)) return false;
  return std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '\'' || c == '-'; });
}

// Two UTF-8 words alike when each code page 437 letter is taken in its capital form (as
// kxdict check compares); a character the code page lacks compares as itself.
inline std::string Folded_Utf8(const std::string& w) {
  std::string out;
  const uint8_t* b = reinterpret_cast<const uint8_t*>(w.data());
  for (size_t i = 0; i < w.size();) {
    uint32_t cp = 0;
    size_t n = Utf8_Char_At(b, i, w.size(), cp);
    if (n == 0) n = 1;
    int c = n == 1 && b[i] < 0x80 ? b[i] : Unicode_To_Cp437(cp);
    if (c >= 0) {
      Append_Glyph_Utf8(out, Cp437_Upper(static_cast<uint8_t>(c)));
    } else {
      out.append(w, i, n);
    }
    i += n;
  }
  return out;
}
inline bool Same_Folded(const std::string& a, const std::string& b) { return Folded_Utf8(a) == Folded_Utf8(b); }

inline std::string Check_Kxdict(const Input& in) {
  Session s(in);
  std::string out, err;
  int code = Run_Kxdict({"export", "--killed"}, out, err);
  bool readable = in.Data.size() >= HeaderSize;
  // A record cut short by the end of the file, or data beyond the range the offsets
  // reach, is named and makes the exit code 1; the words are listed all the same.
  bool named = err.find("record cut short") != std::string::npos ||
               err.find("kxdict export: ") != std::string::npos;
  if (code != (readable ? (named ? 1 : 0) : 2)) return "export exit code " + std::to_string(code);
  std::vector<std::string> words = Lines_Of(out);
  // The count of killed records is the last line export writes to standard error.
  std::vector<std::string> err_lines = Lines_Of(err);
  uint64_t killed = readable && !err_lines.empty() ? std::strtoull(err_lines.back().c_str(), nullptr, 10) : 0;
  std::string stats, serr;
  code = Run_Kxdict({"stats"}, stats, serr);
  if (code != (readable ? 0 : 2)) return "stats exit code " + std::to_string(code);
  if (readable) {
    if (Stats_Figure(stats, "words") != words.size()) return "stats and export count other words";
    if (Stats_Figure(stats, "killed records") != killed) return "stats and export count other killed records";
  }
  std::string report;
  bool sound = Verify_Says_Sound(&report);
  // Words to look up: the input's, and the first and last few that export lists.
  std::vector<std::string> asked;
  if (!in.Word.empty()) asked.push_back(in.Word.substr(0, 64));
  for (size_t i = 0; i < words.size() && i < 3; i++) asked.push_back(words[i]);
  for (size_t i = words.size() > 3 ? words.size() - 3 : words.size(); i < words.size(); i++) asked.push_back(words[i]);
  asked.erase(std::remove_if(asked.begin(), asked.end(), [](const std::string& w) {
                return w.empty() || w[0] == '-' || w.find('\0') != std::string::npos;
              }), asked.end());
  if (!asked.empty()) {
    std::string cout_, cerr_;
    code = Run_Kxdict([&] { std::vector<std::string> a{"check", "--"}; a.insert(a.end(), asked.begin(), asked.end()); return a; }(),
                      cout_, cerr_);
    if (code > 2) return "check exit code " + std::to_string(code);
    for (const std::string& line : Lines_Of(cout_)) {
      size_t colon = line.rfind(": ");
      if (colon == std::string::npos) return "check line without its answer: " + line;
      std::string w = line.substr(0, colon), where = line.substr(colon + 2);
      // A word the cleaning rule refuses is not looked up.
      if (where.rfind("not a word", 0) == 0) continue;
      bool found = where.rfind("in ", 0) == 0;
      // In a damaged pair an offset may point into a record, where check finds what
      // export does not list; in a sound one every offset is at a record.
      // check folds the case of code page 437 letters: the word it finds is one export
      // lists in either case.
      if (found && sound &&
          std::none_of(words.begin(), words.end(), [&](const std::string& e) { return Same_Folded(e, w); })) {
        return "check finds " + w + ", which export does not list";
      }
      if (!found && sound && Checkable(w) && std::find(words.begin(), words.end(), w) != words.end()) {
        return "check does not find " + w + " in a sound pair";
      }
    }
  }
  if (sound) {
    code = Run_LexOrder();
    if (code != 0 || Tail_Of(s.Out).find("New dictionary datafiles created") == std::string::npos) {
      return "verify says sound, but the rebuild stops with " + std::to_string(code);
    }
    std::string after, aerr;
    Run_Kxdict({"export"}, after, aerr);
    std::vector<std::string> rebuilt = Lines_Of(after);
    std::vector<std::string> before = words;
    std::sort(before.begin(), before.end());
    std::sort(rebuilt.begin(), rebuilt.end());
    if (before != rebuilt) {
      return "verify says sound, but the rebuild changes the words: " + First_Difference(before, rebuilt);
    }
  }
  return "";
}

}  // namespace fuzzdict
