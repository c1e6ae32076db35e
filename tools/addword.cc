// Adding words to the unsorted area of the main dictionary.
#include "tools/addword.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "common/dosfile.h"
#include "common/pair/coding.h"
#include "common/pair/limits.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/pairbuild.h"
#include "tools/verify.h"

namespace {

struct SlotScan {
  uint32_t Taken = 0;                    // records the next rebuild takes from the bucket
  std::unordered_set<std::string> Seen;  // words sought that the editor's walk meets there
  uint32_t NewWords = 0;                 // words of this run with the slot's key
};

}  // namespace

int Walk_Bucket_Records(DataWindow& d, uint32_t pos, uint32_t limit, const Text& key,
                        const Text* word, uint32_t& taken, std::vector<uint32_t>* matches) {
  taken = 0;
  uint32_t read_end = 0;
  Walk_Bucket(d, pos, limit, key.Ch, read_end,
              [&](uint32_t at, const uint8_t* w, uint32_t chars, uint32_t, bool killed, uint32_t count) {
    taken += count;
    if (matches != nullptr && !killed && chars == word->Len && std::memcmp(w, word->Ch, chars) == 0) {
      matches->push_back(at);
    }
    return true;
  });
  return d.Error;
}

std::string Read_Unsorted_Start(KxDictionary& d, uint32_t& unsorted_at, bool& beyond_end) {
  beyond_end = false;
  if (d.DataSize < HeaderSize) return "KX_DIC.DAT is shorter than its 256-byte header";
  uint8_t head[4];
  uint32_t got = 0;
  int e = Dos_Seek(d.Data, UnsortedPointerAt);
  if (e == DosOk) e = Dos_Read(d.Data, head, 4, got);
  if (e == DosOk && got != 4) e = DosReadFault;
  if (e != DosOk) return "cannot read KX_DIC.DAT: " + Dos_Error_Text(e);
  const int32_t unsorted_offset = Unsorted_Offset_Of(head);
  if (unsorted_offset < 0) {
    return "the unsorted area of KX_DIC.DAT begins at the negative offset " +
           std::to_string(unsorted_offset) + " (see 'kxdict verify')";
  }
  // Beyond the end (a dictionary never rebuilt, shorter than 440061 bytes of words): no
  // unsorted area, the bucket area runs to the end.
  if (unsorted_offset > static_cast<int64_t>(d.DataSize) - HeaderSize) {
    beyond_end = true;
    unsorted_at = d.DataSize;
    return "";
  }
  unsorted_at = HeaderSize + static_cast<uint32_t>(unsorted_offset);
  return "";
}

std::string Read_Bucket_Offset(KxDictionary& d, int32_t slot, int32_t& offset) {
  offset = -1;
  if (d.IndexSize < static_cast<uint32_t>(slot + 1) * 4u) {
    return "KX_DIC.IDX is too short to hold the slot of " + Kx_Key_Of_Slot(slot);
  }
  uint8_t b[4];
  uint32_t got = 0;
  int e = Dos_Seek(d.Index, static_cast<uint32_t>(slot) * 4u);
  if (e == DosOk) e = Dos_Read(d.Index, b, 4, got);
  if (e == DosOk && got != 4) e = DosReadFault;
  if (e != DosOk) return "cannot read KX_DIC.IDX: " + Dos_Error_Text(e);
  offset = Get_I32(b);
  if (offset < -1) {
    return "slot " + Kx_Key_Of_Slot(slot) + " of KX_DIC.IDX holds the offset " +
           std::to_string(offset) + " (see 'kxdict verify')";
  }
  return "";
}

std::string Add_Words_To_Dictionary(KxDictionary& d, const std::vector<Text>& words,
                                    std::vector<int>& results) {
  results.assign(words.size(), AddedExists);
  uint32_t unsorted_at = 0;
  bool beyond_end = false;
  std::string problem = Read_Unsorted_Start(d, unsorted_at, beyond_end);
  if (!problem.empty()) return problem;
  int e = DosOk;

  // The words sought, each once, and by slot the words of that slot.
  std::unordered_set<std::string> sought;
  std::vector<int32_t> scan_of_slot(SlotCount, -1);
  std::vector<SlotScan> scans;
  for (const Text& word : words) {
    const Text w = Cut_Text(word, MaxWordLength);
    if (w.Len == 0 || !sought.insert(Text_Bytes(w)).second) continue;
    const Text key = Prefix_Key(w);
    if (!Key_Has_Slot(key)) continue;
    const size_t slot = static_cast<size_t>(Prefix_Slot(key));
    if (scan_of_slot[slot] < 0) {
      scan_of_slot[slot] = static_cast<int32_t>(scans.size());
      scans.emplace_back();
    }
  }

  // Each slot's bucket, walked once for all its words: the records the next rebuild takes
  // from it, and the words the editor's duplicate check meets there.
  DataWindow data;
  Window_Of_File(data, d.Data, d.DataSize);
  for (int32_t slot = 0; slot < SlotCount; slot++) {
    const int32_t k = scan_of_slot[static_cast<size_t>(slot)];
    if (k < 0) continue;
    SlotScan& scan = scans[static_cast<size_t>(k)];
    int32_t offset = -1;
    problem = Read_Bucket_Offset(d, slot, offset);
    if (!problem.empty()) return problem;
    if (offset >= 0 && static_cast<int64_t>(offset) + HeaderSize < unsorted_at) {
      const uint32_t pos = HeaderSize + static_cast<uint32_t>(offset);
      const Text key = Key_Of_Slot(slot);
      e = Walk_Bucket_Records(data, pos, unsorted_at, key, nullptr, scan.Taken, nullptr);
      if (e == DosOk) {
        Walk_Bucket_To_Killed(data, pos, key, [&](const Text& met) {
          if (sought.count(Text_Bytes(met)) > 0) scan.Seen.insert(Text_Bytes(met));
          return false;
        });
        e = data.Error;
      }
      if (e != DosOk) return "cannot read KX_DIC.DAT: " + Dos_Error_Text(e);
    }
  }

  // The unsorted area, walked once through a window of fixed size: its records as
  // LexOrder loads them, their keys, and which of the words it holds. Only the bytes the
  // data offsets reach are read.
  const bool whole = static_cast<uint64_t>(d.DataSize) <= AddressableSize;
  DataWindow area;
  Window_Of_File(area, d.Data, whole ? d.DataSize : AddressableSize);
  FileWalk walk;
  File_Walk_Start(walk, area, true);
  uint64_t unsorted_records = 0;
  std::vector<uint32_t> unsorted_of_slot(SlotCount, 0);
  std::unordered_set<std::string> in_unsorted;
  // A last record cut short by the end of the file (a write stopped half-way by a kill
  // or a crash) is dropped before anything is appended: the new records would otherwise
  // be read as its missing characters. One longer than a word can be was written by no
  // program of the toolset (the walk started off a record boundary): it is left alone.
  uint32_t append_at = d.DataSize;
  PairRecord r;
  while (File_Walk_Next(walk, area, r)) {
    if (whole && Record_Is_Cut(r) && r.Len <= MaxWordLength) {
      append_at = r.Pos;
      break;
    }
    unsorted_records += r.Count;
    if (r.Len == 0 || !Record_Is_Live(r)) continue;
    const Text key = Prefix_Key(r.Word);
    if (Key_Has_Slot(key)) unsorted_of_slot[static_cast<size_t>(Prefix_Slot(key))]++;
    // As the editor's unsorted walk compares: the record as it reads.
    const std::string stored = Text_Bytes(r.Word);
    if (sought.count(stored) > 0) in_unsorted.insert(stored);
  }
  if (area.Error != DosOk) return "cannot read KX_DIC.DAT: " + Dos_Error_Text(area.Error);

  // Each word: its bucket, the unsorted area, the words before it.
  std::unordered_set<std::string> added;
  std::string appended;
  uint32_t last_record = 0;  // the length of the last record appended, with its length byte
  for (size_t i = 0; i < words.size(); i++) {
    const Text w = Cut_Text(words[i], MaxWordLength);
    if (w.Len == 0) continue;
    const std::string s = Text_Bytes(w);
    const Text key = Prefix_Key(w);
    SlotScan* scan = nullptr;
    if (Key_Has_Slot(key)) {
      scan = &scans[static_cast<size_t>(scan_of_slot[static_cast<size_t>(Prefix_Slot(key))])];
    }
    bool found = (scan != nullptr && scan->Seen.count(s) > 0) ||
                 in_unsorted.count(s) > 0 || added.count(s) > 0;
    if (found) continue;
    results[i] = AddedNew;
    added.insert(s);
    appended.push_back(static_cast<char>(w.Len));
    appended += s;
    last_record = 1u + w.Len;
    if (scan != nullptr) scan->NewWords++;
  }
  if (added.empty()) return "";

  // Every record must start at a data offset the format can name, as the editor's
  // Append_Word_Record requires: beyond it no reader would find the word.
  const uint64_t last_at = static_cast<uint64_t>(append_at) + appended.size() - last_record;
  if (d.DataSize == DosMaxPosition || last_at < HeaderSize ||
      last_at - HeaderSize > MaxRecordOffset) {
    results.assign(words.size(), AddedExists);
    return "KX_DIC.DAT is full (2 GB): not added.";
  }

  // A record appended to a file whose unsorted area begins beyond its end would stand in
  // the bucket area, where no walk of the next rebuild reaches it: it would be lost.
  if (beyond_end) {
    const std::string why = "the unsorted area of KX_DIC.DAT begins beyond the end of the file (a dictionary "
                            "never rebuilt): a word appended now would not be in it and the next rebuild would "
                            "lose it";
    ResultOverflows o;
    std::string error;
    if (!Merge_Overflows_Of_Records(d, appended, o, error)) return why + "; nothing written (" + error + ")";
    if (Limits_Broken(o) > 0) {
      return why + "; nothing written, and the format cannot hold these words, so 'kxdict merge' refuses them too: " +
             Overflow_Text(o);
    }
    return why + "; nothing written: 'kxdict merge' adds such a list in one rebuild";
  }

  // What the next rebuild can take. The advice names merge only when merge would take
  // the words: the same pass merge runs, counted past every limit.
  auto refused = [&](const std::string& why) {
    results.assign(words.size(), AddedExists);
    if (unsorted_records > MaxRecordsMergeLoads) {
      return why + "; nothing written, and the unsorted area's " + std::to_string(unsorted_records) +
             " records are more than 'kxdict merge' loads (see 'kxdict verify')";
    }
    ResultOverflows o;
    std::string error;
    if (!Merge_Overflows_Of_Records(d, appended, o, error)) return why + "; nothing written (" + error + ")";
    if (Limits_Broken(o) == 0) {
      return why + "; nothing written: 'kxdict merge' adds such a list in one rebuild";
    }
    return why + "; nothing written, and the format cannot hold these words, so 'kxdict merge' refuses them too: " +
           Overflow_Text(o);
  };
  if (unsorted_records + added.size() > MaxExtra) {
    return refused("the unsorted area would hold " + std::to_string(unsorted_records + added.size()) +
           " records, more than the " + std::to_string(MaxExtra) +
           " (MaxExtra) the next rebuild can take");
  }
  for (int32_t slot = 0; slot < SlotCount; slot++) {
    int32_t k = scan_of_slot[static_cast<size_t>(slot)];
    if (k < 0 || scans[static_cast<size_t>(k)].NewWords == 0) continue;
    const SlotScan& sc = scans[static_cast<size_t>(k)];
    const uint32_t taken = sc.Taken;
    const uint32_t with_unsorted = taken + unsorted_of_slot[static_cast<size_t>(slot)] + sc.NewWords;
    if (taken > MaxEntries) {
      return refused("the prefix " + Kx_Key_Of_Slot(slot) + " gathers " + std::to_string(taken) +
             " records from its bucket, more than the " + std::to_string(MaxEntries) +
             " (MaxEntries) the next rebuild can take");
    }
    if (with_unsorted > MaxExtra) {
      return refused("the prefix " + Kx_Key_Of_Slot(slot) + " would gather " +
             std::to_string(with_unsorted) + " records, more than the " +
             std::to_string(MaxExtra) +
             " (MaxExtra) the next rebuild can take while unsorted words are added to it");
    }
  }

  // The records, at the end of the file, as Append_Word_Record writes them.
  if (append_at < d.DataSize) {
    const uint32_t cut_chars = d.DataSize - append_at - 1;
    uint8_t length = 0;
    uint32_t got = 0;
    e = Dos_Seek(d.Data, append_at);
    if (e == DosOk) e = Dos_Read(d.Data, &length, 1, got);
    if (e == DosOk) e = Dos_Truncate(d.Data, append_at);
    if (e != DosOk) {
      results.assign(words.size(), AddedExists);
      return "cannot write KX_DIC.DAT: " + Dos_Error_Text(e) + "; nothing added";
    }
    Kx_Err("kxdict: KX_DIC.DAT ended in a record cut short at offset " +
           std::to_string(append_at - HeaderSize) + " (" + std::to_string(cut_chars) + " of " +
           std::to_string(length) + " characters, left by a write that was stopped): dropped\n");
    d.DataSize = append_at;
  }
  e = Dos_Seek(d.Data, d.DataSize);
  if (e == DosOk) e = Dos_Write(d.Data, appended.data(), static_cast<uint32_t>(appended.size()));
  if (e == DosOk) e = Dos_Sync(d.Data);
  if (e != DosOk) {
    results.assign(words.size(), AddedExists);
    return "cannot write KX_DIC.DAT: " + Dos_Error_Text(e) + "; nothing added";
  }
  d.DataSize += static_cast<uint32_t>(appended.size());
  return "";
}

bool Kx_Add_Words_And_Report(const char* command, const std::vector<Text>& words) {
  KxDictionary d;
  if (!Kx_Open_Pair(command, d, false)) return false;
  std::vector<int> results;
  std::string error = Add_Words_To_Dictionary(d, words, results);
  Kx_Close_Dictionary(d);
  if (!error.empty()) {
    Kx_Fail(command, error);
    return false;
  }
  std::string out;
  for (size_t i = 0; i < words.size() && !KxGlobal.Quiet; i++) {
    out += Kx_Utf8(Cut_Text(words[i], MaxWordLength)) +
           (results[i] == AddedNew ? ": added\n" : ": exists\n");
  }
  Kx_Out(out);
  bool any = false;
  for (int r : results) any = any || r == AddedNew;
  if (any) Kx_Name_Changed_Dictionary(command);
  return true;
}
