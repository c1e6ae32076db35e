// kxdict merge: adds a whole word list to the main dictionary in one rebuild.
//
// The rebuild's pass (common/pair/rebuild.h) reads the current pair as LexOrder reads it
// and gathers the words of the list (cleaned) with the words of each prefix; every word
// is written once, as LexOrder lays out a rebuilt pair: the old header, the sorted
// buckets, the words without a bucket in the unsorted area. The live words of a damaged
// pair that no walk of the rebuild reaches (found first, as verify finds them) go in with
// the list's, so that no word is lost. Its memory is that of the list, whatever the size
// of the dictionary. The new pair is made beside the old one as $KX_DIC.IDX and $KX_DIC.DAT,
// synced, and exchanged with it as a rebuild's pair is: the old pair becomes KX_IDX.BAK
// and KX_DAT.BAK.
#include <string>
#include <utility>
#include <vector>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/pair/names.h"
#include "common/exchange.h"
#include "common/shown.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/pairbuild.h"
#include "tools/verify.h"
#include "tools/wordlist.h"

static const char* const MergeHelp =
    "Usage: kxdict merge [--encoding ENC] [--format FMT] [--strict] LIST\n"
    "       kxdict merge --rebuild [LIST]\n"
    "\n"
    "Adds the words of the word list LIST to the main dictionary that KELVX.CFG\n"
    "names in one rebuild: the current live words and the list's, each once, are\n"
    "written as LexOrder writes a rebuilt pair (every word sorted into the bucket of\n"
    "its prefix, killed records dropped), and the old pair becomes the backups\n"
    "KX_IDX.BAK and KX_DAT.BAK ('kxdict restore' puts it back). Words already stored\n"
    "are kept as they are; the list's words are cleaned by the rule below. Nothing\n"
    "is written when the result would not fit what LexOrder can rebuild (3000 words\n"
    "in a bucket, 1500 in the unsorted area), and a list of which no word can be\n"
    "stored is refused; the message names every limit the result would break.\n"
    "\n"
    "With --rebuild the pair is rebuilt so even when no word is added (LIST may then\n"
    "be left out): the unsorted words go into their buckets, killed records and\n"
    "records of length 0 are dropped, every bucket is sorted, a word over 35\n"
    "characters is cut, and the live words no walk of LexOrder reaches are kept.\n"
    "It mends what 'kxdict verify' names it for, LexOrder's overflows among them.\n"
    "\n";

int Kx_Merge(int argc, char** argv) {
  const char* Name = "merge";
  if (Kx_Wants_Help(argc, argv, (std::string(MergeHelp) + WordListHelp).c_str())) return KxExitOk;
  std::vector<std::string> args;
  WordListOptions options;
  // --rebuild, before the word list's options (which take every other option).
  bool rebuild = false;
  std::vector<char*> rest(argv, argv + argc);
  for (size_t i = 1; i < rest.size(); i++) {
    if (std::string(rest[i]) == "--") break;
    if (std::string(rest[i]) == "--rebuild") {
      rebuild = true;
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  if (int code = Take_Word_List_Command_Line(Name, static_cast<int>(rest.size()), rest.data(), options, args);
      code != 0) {
    return code;
  }
  if (args.empty() && !rebuild) return Kx_Usage_Error(Name, "the word list LIST is missing");
  if (args.size() > 1) return Kx_Usage_Error(Name, "too many arguments");
  const std::string list_path = args.empty() ? "" : args[0];

  // The list first: nothing is opened when it cannot be used.
  WordList list;
  if (!list_path.empty() && !Load_Word_List(Name, list_path, options, list)) return KxExitFailed;
  if (list.Words == 0 && list.FilledLines > 0) {
    return Kx_Fail(Name, "no word of " + Word_List_Shown(list_path) + " can be stored (" +
                             std::to_string(list.Skipped) + " skipped); nothing to merge");
  }

  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  KxDictionary d;
  if (!Kx_Open_Pair(Name, d, false)) return KxExitFailed;
  Text in_the_way;
  if (Exchange_Backups_In_The_Way(DictionaryDir, in_the_way)) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, Kx_Without_Bullet(in_the_way));
  }
  // (No line of a list for a rebuild without one.)
  const std::string read_line =
      list_path.empty() ? std::string()
                        : "Read " + Word_List_Name(list_path) + " (" + Encoding_Name(list.Encoding) + "): " +
                              Kx_Count(list.Words, "word", "words") + ", " + std::to_string(list.Skipped) +
                              " skipped, " + std::to_string(list.Cut) + " cut\n";
  // A merge that adds no word rebuilds nothing: the pair stays, and so do the backups,
  // which still undo the merge before it.
  const std::string unchanged = "; nothing written: the pair and its backups KX_IDX.BAK and KX_DAT.BAK "
                                "are as they were\n";
  if (list.Words == 0 && !rebuild) {
    Kx_Close_Dictionary(d);
    Kx_Out(read_line + "Nothing to merge into " + Kx_Utf8(DictionaryDir) + ": the list holds no word" +
           unchanged);
    return KxExitOk;
  }
  std::string problem;
  if (d.IndexSize != IndexFileSize) {
    problem = "KX_DIC.IDX has " + std::to_string(d.IndexSize) + " bytes, not " +
              std::to_string(IndexFileSize) + " (see 'kxdict verify')";
  }
  uint32_t unsorted_at = 0;
  bool beyond_end = false;
  if (problem.empty()) problem = Read_Unsorted_Start(d, unsorted_at, beyond_end);
  if (!problem.empty()) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, problem + "; nothing written");
  }

  // The new pair beside the old one: the rebuild's pass over the old pair, with the
  // list's words added to their prefixes, each word once; complete and synced, then the
  // exchange.
  // The live words the pair holds where no walk of a rebuild reaches them (a damaged
  // index or header: 'kxdict verify' names them) go in with the list's, as the pair's
  // own, so that a merge keeps every live word.
  std::string lost;
  uint64_t lost_words = 0;
  if (!Kx_Lost_Words(DictionaryDir + Text_Of(IndexName), DictionaryDir + Text_Of(DataName), lost, lost_words,
                     problem)) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, problem + "; nothing written");
  }
  const size_t known_bytes = lost.size();
  lost += list.Records;
  std::string().swap(list.Records);
  GroupedWords grouped;
  Group_Words(std::move(lost), grouped, known_bytes);
  DosFile new_index, new_data;
  int e = Create_Staged_File(new_index, DictionaryDir, StagedIndexName, IndexName);
  if (e == DosOk) {
    e = Create_Staged_File(new_data, DictionaryDir, StagedDataName, DataName);
    if (e != DosOk && Dos_Close(new_index) == DosOk) {
      Dos_Erase(DictionaryDir + Text_Of(StagedIndexName));
    }
  }
  if (e != DosOk) {
    Kx_Close_Dictionary(d);
    return Kx_Fail(Name, "cannot write the new pair in " + Kx_Utf8(DictionaryDir) + ": " +
                             Dos_Error_Text(e) + "; the dictionary is unchanged");
  }
  auto discard_staged = [&] {
    Dos_Close(new_index);
    Dos_Close(new_data);
    Dos_Erase(DictionaryDir + Text_Of(StagedIndexName));
    Dos_Erase(DictionaryDir + Text_Of(StagedDataName));
  };
  FilePairWriter writer(new_index, new_data);
  MergeRules rules;
  MergePass pass(writer, rules);
  Rebuild_Start(pass, d.Index, d.IndexSize, d.Data, d.DataSize);
  problem = Run_Merge_Pass(pass, grouped);
  if (!problem.empty()) {
    discard_staged();
    if (pass.Stop != RebuildFailed) {
      // Every limit the result breaks, as the same pass meets them when it goes on past each.
      ResultOverflows o;
      const bool counted = Merge_Overflows(d, grouped, o) && !o.Failed && Limits_Broken(o) > 0;
      Kx_Close_Dictionary(d);
      if (!counted) {
        return Kx_Fail(Name, "the merged dictionary would not fit a rebuild: " + problem + "; nothing written");
      }
      const int broken = Limits_Broken(o);
      return Kx_Fail(Name, "the merged dictionary would not fit a rebuild" +
                               (broken > 1 ? " (" + std::to_string(broken) + " limits broken)" : std::string()) +
                               ": " + Overflow_Text(o) + "; nothing written");
    }
    Kx_Close_Dictionary(d);
    const bool reading = pass.Where == RebuildRecordWhere || pass.Where == RebuildSlotWhere ||
                         pass.Where == RebuildHeaderWhere || pass.Where == RebuildPointerWhere;
    return Kx_Fail(Name, (reading ? "cannot read the dictionary: " : "cannot write the new pair in " +
                                                                         Kx_Utf8(DictionaryDir) + ": ") +
                             Dos_Error_Text(pass.Error) + "; the dictionary is unchanged");
  }
  if (pass.NewWords == 0 && !rebuild) {
    discard_staged();
    Kx_Close_Dictionary(d);
    Kx_Out(read_line + "Nothing to merge into " + Kx_Utf8(DictionaryDir) +
           ": it holds every word of the list already" + unchanged);
    return KxExitOk;
  }
  const uint32_t old_live = pass.PairWords + static_cast<uint32_t>(lost_words);
  const uint32_t data_size = static_cast<uint32_t>(writer.Out.DataSize);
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
                             Dos_Error_Text(e) + "; the dictionary is unchanged");
  }
  if (e != DosOk) {
    return Kx_Fail(Name, "cannot put the new pair in place in " + Kx_Utf8(DictionaryDir) + ": " +
                             Dos_Error_Text(e) +
                             " (the next start of any program completes the exchange)");
  }
  const uint32_t total = pass.BucketWordCount + pass.UnsortedWordCount;
  Kx_Out(read_line);
  Kx_Out((list_path.empty() ? "Rebuilt " : "Merged into ") + Kx_Utf8(DictionaryDir) + ": " + Kx_Count(total, "word", "words") + " (" +
         std::to_string(pass.BucketWordCount) + " in " + Kx_Count(pass.Buckets, "bucket", "buckets") + ", " +
         std::to_string(pass.UnsortedWordCount) + " in the unsorted area), " +
         std::to_string(total > old_live ? total - old_live : 0) + " more than the " +
         Kx_Count(old_live, "live record", "live records") + " before; KX_DIC.DAT " +
         std::to_string(data_size) + " bytes\n");
  Kx_Out("The old pair is KX_IDX.BAK and KX_DAT.BAK ('kxdict restore' puts it back)\n");
  Kx_Name_Changed_Dictionary(Name);
  return KxExitOk;
}
