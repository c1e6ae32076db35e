// kxdict merge: adds a whole word list to the main dictionary in one rebuild.
//
// The live words of the current pair (kept as they are stored, cut to 35 characters as
// a rebuild cuts them) and the words of the list (cleaned) are laid out once each as
// LexOrder lays out a rebuilt pair: the old header, the sorted buckets, the words
// without a bucket in the unsorted area. The new pair is made beside the old one as
// $KX_DIC.IDX and $KX_DIC.DAT, synced, and exchanged with it as a rebuild's pair is: the
// old pair becomes KX_IDX.BAK and KX_DAT.BAK.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/dict.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "common/shown.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/pairbuild.h"
#include "tools/wordlist.h"

static const char* const MergeHelp =
    "Usage: kxdict merge [--encoding ENC] [--format FMT] [--strict] LIST\n"
    "\n"
    "Adds the words of the word list LIST to the main dictionary that KELVX.CFG\n"
    "names in one rebuild: the current live words and the list's, each once, are\n"
    "written as LexOrder writes a rebuilt pair (every word sorted into the bucket of\n"
    "its prefix, killed records dropped), and the old pair becomes the backups\n"
    "KX_IDX.BAK and KX_DAT.BAK ('kxdict restore' puts it back). Words already stored\n"
    "are kept as they are; the list's words are cleaned by the rule below. Nothing\n"
    "is written when the result would not fit what LexOrder can rebuild (3000 words\n"
    "in a bucket, 1500 in the unsorted area), and a list of which no word can be\n"
    "stored is refused.\n"
    "\n";

namespace {

// The record at file position pos of the image: its stored length and the characters
// present (fewer when the end of the file cuts it short).
struct ImageRecord {
  uint8_t Len = 0;
  uint32_t Got = 0;
  const uint8_t* Chars = nullptr;
};

ImageRecord Record_At(const std::string& img, uint32_t pos) {
  ImageRecord r;
  if (pos >= img.size()) return r;
  r.Len = static_cast<uint8_t>(img[pos]);
  r.Got = std::min<uint32_t>(r.Len, static_cast<uint32_t>(img.size() - pos - 1));
  r.Chars = reinterpret_cast<const uint8_t*>(img.data()) + pos + 1;
  return r;
}

bool Record_Is_Killed(const ImageRecord& r) {
  if (r.Got == 0) return true;
  for (uint32_t i = 0; i < r.Got; i++) {
    if (r.Chars[i] != 0xFF) return false;
  }
  return true;
}

// Appends the live records of [from, to) to records, cut to 35 characters. Returns the
// number of live records.
uint32_t Take_Live_Words(const std::string& img, uint32_t from, uint32_t to, std::string& records) {
  uint32_t live = 0;
  for (uint32_t pos = from; pos < to && pos < img.size();) {
    ImageRecord r = Record_At(img, pos);
    pos += 1 + r.Got;
    if (r.Len > 0 && r.Got == 0) break;  // nothing obtained: the end of the file
    if (Record_Is_Killed(r)) continue;
    uint32_t n = std::min<uint32_t>(r.Got, MaxWordLength);
    records.push_back(static_cast<char>(n));
    records.append(reinterpret_cast<const char*>(r.Chars), n);
    live++;
  }
  return live;
}

int32_t Long_At(const std::string& s, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(s[at])) |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24);
}

bool Read_Image(DosFile& f, uint32_t size, std::string& img) {
  img.assign(size, '\0');
  uint32_t got = 0;
  int e = size == 0 ? DosOk : Read_At(f, 0, img.data(), size, got);
  return e == DosOk && got == size;
}

// Writes bytes into a staged file and syncs it. Returns a DOS error.
int Write_Staged(DosFile& f, const std::string& bytes) {
  int e = bytes.empty() ? DosOk : Dos_Write(f, bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (e == DosOk) e = Dos_Sync(f);
  return e;
}

}  // namespace

int Kx_Merge(int argc, char** argv) {
  const char* Name = "merge";
  if (Kx_Wants_Help(argc, argv, (std::string(MergeHelp) + WordListHelp).c_str())) return KxExitOk;
  std::vector<std::string> args;
  WordListOptions options;
  if (int code = Take_Word_List_Command_Line(Name, argc, argv, options, args); code != 0) {
    return code;
  }
  if (args.empty()) return Kx_Usage_Error(Name, "the word list LIST is missing");
  if (args.size() > 1) return Kx_Usage_Error(Name, "too many arguments");
  const std::string& list_path = args[0];

  // The list first: nothing is opened when it cannot be used.
  WordList list;
  if (!Load_Word_List(Name, list_path, options, list)) return KxExitFailed;
  if (list.Words == 0 && list.FilledLines > 0) {
    return Kx_Fail(Name, "no word of " + Word_List_Shown(list_path) + " can be stored (" +
                             std::to_string(list.Skipped) + " skipped); nothing to merge");
  }

  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  KxDictionary d;
  if (!Kx_Open_Pair(Name, d, false)) return KxExitFailed;
  const std::string read_line = "Read " + Word_List_Name(list_path) + " (" + Encoding_Name(list.Encoding) +
                                "): " + Kx_Count(list.Words, "word", "words") + ", " +
                                std::to_string(list.Skipped) + " skipped, " + std::to_string(list.Cut) +
                                " cut\n";
  // A merge that adds no word rebuilds nothing: the pair stays, and so do the backups,
  // which still undo the merge before it.
  const std::string unchanged = "; nothing written: the pair and its backups KX_IDX.BAK and KX_DAT.BAK "
                                "are as they were\n";
  if (list.Words == 0) {
    Kx_Close_Dictionary(d);
    Kx_Out(read_line + "Nothing to merge into " + Kx_Utf8(DictionaryDir) + ": the list holds no word" +
           unchanged);
    return KxExitOk;
  }
  std::string index, data;
  std::string problem;
  if (!Read_Image(d.Index, d.IndexSize, index) || !Read_Image(d.Data, d.DataSize, data)) {
    problem = "cannot read the dictionary";
  } else if (index.size() != IndexFileSize) {
    problem = "KX_DIC.IDX has " + std::to_string(index.size()) + " bytes, not " +
              std::to_string(IndexFileSize) + " (see 'kxdict verify')";
  }
  uint32_t unsorted_at = 0;
  bool beyond_end = false;
  if (problem.empty()) problem = Read_Unsorted_Start(d, unsorted_at, beyond_end);
  if (!problem.empty()) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, problem + "; nothing written");
  }

  // The live words of the pair, bucket area then unsorted area, and the slots whose old
  // bucket a rebuild's walk would take records from (so that a slot left without words
  // gets the offset LexOrder gives it).
  std::string records;
  records.reserve(data.size() + list.Records.size());
  uint32_t old_live = Take_Live_Words(data, HeaderSize, unsorted_at, records);
  old_live += Take_Live_Words(data, unsorted_at, static_cast<uint32_t>(data.size()), records);
  std::vector<bool> gathered(SlotCount, false);
  for (int32_t s = 0; s < SlotCount; s++) {
    int32_t offset = Long_At(index, static_cast<size_t>(s) * 4);
    if (offset < 0 || static_cast<int64_t>(offset) + HeaderSize >= unsorted_at) continue;
    ImageRecord r = Record_At(data, HeaderSize + static_cast<uint32_t>(offset));
    if (r.Len == 0 && r.Got == 0 && HeaderSize + static_cast<uint32_t>(offset) < data.size()) {
      gathered[static_cast<size_t>(s)] = true;  // a record of length 0 counts as killed
      continue;
    }
    if (r.Got == 0) continue;
    Text w;
    w.Len = static_cast<uint8_t>(r.Got);
    std::memcpy(w.Ch, r.Chars, r.Got);
    Text key = Text_Of(Kx_Key_Of_Slot(s));
    gathered[static_cast<size_t>(s)] = Is_Killed(w) || Prefix_Key(w) == key;
  }
  const std::string header = data.substr(0, 252);
  std::string().swap(data);  // (assigning an empty string would keep the memory)
  std::string().swap(index);
  const size_t known_bytes = records.size();
  records += list.Records;
  std::string().swap(list.Records);

  BuiltPair built;
  problem = Build_Pair(std::move(records), header, gathered, built, known_bytes);
  if (!problem.empty()) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, "the merged dictionary would not fit a rebuild: " + problem +
                             "; nothing written");
  }
  if (built.NewWords == 0) {
    Kx_Close_Dictionary(d);
    Kx_Out(read_line + "Nothing to merge into " + Kx_Utf8(DictionaryDir) +
           ": it holds every word of the list already" + unchanged);
    return KxExitOk;
  }

  // The new pair beside the old one, complete and synced, then the exchange.
  DosFile new_index, new_data;
  int e = Create_Staged_File(new_index, DictionaryDir, StagedIndexName, "KX_DIC.IDX");
  if (e == DosOk) {
    e = Create_Staged_File(new_data, DictionaryDir, StagedDataName, "KX_DIC.DAT");
    if (e != DosOk && Dos_Close(new_index) == DosOk) {
      Dos_Erase(DictionaryDir + Text_Of(StagedIndexName));
    }
  }
  if (e == DosOk) {
    e = Write_Staged(new_index, built.Index);
    if (e == DosOk) e = Write_Staged(new_data, built.Data);
    if (e != DosOk) {
      Dos_Close(new_index);
      Dos_Close(new_data);
      Dos_Erase(DictionaryDir + Text_Of(StagedIndexName));
      Dos_Erase(DictionaryDir + Text_Of(StagedDataName));
    }
  }
  if (e != DosOk) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, "cannot write the new pair in " + Kx_Utf8(DictionaryDir) + ": " +
                             Kx_Dos_Error_Text(e) + "; the dictionary is unchanged");
  }
  const uint32_t data_size = static_cast<uint32_t>(built.Data.size());
  std::string().swap(built.Data);
  PairHandles h;
  h.OldIndex = &d.Index;
  h.OldData = &d.Data;
  h.NewIndex = &new_index;
  h.NewData = &new_data;
  bool record_left = false;
  e = Exchange_New_Pair(DictionaryDir, h, &record_left);
  Kx_Close_Dictionary(d);
  if (new_index.Fd >= 0) Dos_Close(new_index);
  if (new_data.Fd >= 0) Dos_Close(new_data);
  if (e != DosOk && !record_left) {
    // The exchange never began, or was undone: the new pair is of no use.
    for (const char* staged : {StagedIndexName, StagedDataName}) {
      if (File_Exists(DictionaryDir + Text_Of(staged))) Dos_Erase(DictionaryDir + Text_Of(staged));
    }
    return Kx_Fail(Name, "cannot put the new pair in place in " + Kx_Utf8(DictionaryDir) + ": " +
                             Kx_Dos_Error_Text(e) + "; the dictionary is unchanged");
  }
  if (e != DosOk) {
    return Kx_Fail(Name, "cannot put the new pair in place in " + Kx_Utf8(DictionaryDir) + ": " +
                             Kx_Dos_Error_Text(e) +
                             " (the next start of any program completes the exchange)");
  }
  const uint32_t total = built.BucketWords + built.UnsortedWords;
  Kx_Out(read_line);
  Kx_Out("Merged into " + Kx_Utf8(DictionaryDir) + ": " + Kx_Count(total, "word", "words") + " (" +
         std::to_string(built.BucketWords) + " in " + Kx_Count(built.Buckets, "bucket", "buckets") + ", " +
         std::to_string(built.UnsortedWords) + " in the unsorted area), " +
         std::to_string(total > old_live ? total - old_live : 0) + " more than the " +
         Kx_Count(old_live, "live record", "live records") + " before; KX_DIC.DAT " +
         std::to_string(data_size) + " bytes\n");
  Kx_Out("The old pair is KX_IDX.BAK and KX_DAT.BAK ('kxdict restore' puts it back)\n");
  Kx_Name_Changed_Dictionary(Name);
  return KxExitOk;
}
