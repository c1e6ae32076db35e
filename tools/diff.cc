// kxdict diff: the words that only one of two word sets holds, as comm -3 shows them:
// the main dictionary against its backups, another dictionary or a word list.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dictlock.h"
#include "common/dosfile.h"
#include "common/shown.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/wordlist.h"

static const char* const DiffHelp =
    "Usage: kxdict diff [--quiet] --backup\n"
    "       kxdict diff [--quiet] --dir OTHER\n"
    "       kxdict diff [--quiet] [--encoding ENC] [--format FMT] [--strict] LIST\n"
    "\n"
    "Compares the live words of the main dictionary that KELVX.CFG names with those\n"
    "of its backups KX_IDX.BAK and KX_DAT.BAK (the pair before the last rebuild or\n"
    "merge), of the dictionary of the KELVX.CFG in the directory OTHER, or of the\n"
    "word list LIST ('-': standard input; its words cleaned as merge cleans them).\n"
    "Each word that only one side holds is written once, as 'comm -3' shows two\n"
    "sorted lists: a word only the dictionary holds at the start of its line, a word\n"
    "only the other side holds after a tab; in the order of LC_ALL=C sort (the bytes\n"
    "of the UTF-8 text). With --quiet (-q) nothing is written. A --dir after diff\n"
    "names OTHER; before diff it names the dictionary, as for every command.\n"
    "\n"
    "Exit status: 0 when both sides hold the same words, 1 when they differ, 2 when\n"
    "a side cannot be read, or on a usage error.\n"
    "\n";

// The live words of an open data file, as UTF-8, sorted and each once. False (message
// written) when a read fails.
static bool Words_Of(const char* command, DosFile& data, uint32_t size, std::vector<std::string>& words) {
  words.clear();
  DataWindow d;
  Window_Of_File(d, data, size);
  // Without a whole header there is nothing to walk, so a short or empty file counts as unreadable
  // and not as a side without words.
  if (d.Size < HeaderSize) {
    Kx_Err(std::string("kxdict ") + command + ": " + Kx_Utf8(data.Name) +
           " is shorter than its 256-byte header\n");
    return false;
  }
  FileWalk w;
  File_Walk_Start(w, d, false);
  PairRecord r;
  while (File_Walk_Next(w, d, r)) {
    // Cut and killed records are passed over silently: a cut one has no complete word to compare,
    // and neither affects the exit status.
    if (Record_Is_Cut(r) || !Record_Is_Live(r)) continue;
    words.push_back(Kx_Utf8(r.Word));
  }
  // The end of the loop alone does not tell the end of the data from a failed read. Without this
  // test a half-read side would show its missing words as differences.
  if (Kx_Data_Failed(command, d)) return false;
  std::sort(words.begin(), words.end());  // bytes compared as unsigned, as LC_ALL=C sort
  // unique drops only neighbours that are equal, so it has to follow the sort. A word held both in
  // its bucket and in the unsorted area then counts once.
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return true;
}

// The words of the pair in DictionaryDir (KELVX.CFG found), under the shared lock.
static bool Dictionary_Words(const char* command, std::vector<std::string>& words) {
  KxDictionary d;
  if (!Kx_Open_Located_Dictionary(command, d)) return false;
  // The result is kept until after the close, so the dictionary is closed on failure as well.
  bool read = Words_Of(command, d.Data, d.DataSize, words);
  Kx_Close_Dictionary(d);
  return read;
}

// Returns KxExitOk when the merge finds no difference and KxExitFailed when it finds one; trouble
// with a side and usage errors leave earlier with their own codes.
int Kx_Diff(int argc, char** argv) {
  const char* Name = "diff";
  if (Kx_Wants_Help(argc, argv, (std::string(DiffHelp) + WordListHelp).c_str())) return KxExitOk;
  bool backup = false;
  std::string other;
  bool have_other = false;
  WordListOptions options;
  std::vector<std::string> args;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    int taken = options_done ? 0 : Take_Word_List_Option(Name, argc, argv, i, options);
    if (taken < 0) return KxExitUsage;
    if (taken > 0) continue;
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && Kx_Is_Quiet_Option(a)) {
      KxGlobal.Quiet = true;
    } else if (!options_done && a == "--backup") {
      backup = true;
    } else if (!options_done && (a == "--dir" || a.rfind("--dir=", 0) == 0)) {
      if (have_other) return Kx_Usage_Error(Name, "--dir given twice");
      if (a == "--dir") {
        if (i + 1 >= argc) return Kx_Usage_Error(Name, "--dir needs a directory");
        // The next argument is taken whatever it looks like, so "--dir --backup" names a directory
        // called "--backup".
        other = argv[++i];
      } else {
        // "--dir=" is six characters long: "--dir=/x" gives "/x", and "--dir=" alone gives the
        // empty name refused below.
        other = a.substr(6);
      }
      if (other.empty()) return Kx_Usage_Error(Name, "--dir needs a directory");
      have_other = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here, since the branch asks for more than one character; it
      // becomes the LIST that stands for standard input.
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  // Counts kinds of sides, not arguments: two LISTs count as one here, which is why the number of
  // args is tested separately below. A repeated --backup still counts once.
  const int sides = (backup ? 1 : 0) + (have_other ? 1 : 0) + (args.empty() ? 0 : 1);
  if (sides == 0) return Kx_Usage_Error(Name, "nothing to compare with: give --backup, --dir OTHER or a LIST");
  if (sides > 1 || args.size() > 1) {
    return Kx_Usage_Error(Name, "one of --backup, --dir OTHER and LIST, once");
  }
  if ((backup || have_other) && (options.EncodingGiven || options.Strict || options.Format != FormatPlain)) {
    return Kx_Usage_Error(Name, "--encoding, --format and --strict belong to a LIST");
  }

  // The list first: nothing is opened when it cannot be used.
  std::vector<std::string> theirs;
  if (!args.empty()) {
    WordList list;
    if (!Load_Word_List(Name, args[0], options, list)) return KxExitTrouble;
    for (size_t p = 0; p < list.Records.size();) {
      // Records is a run of length bytes, each followed by that many characters: 3 C A T at p = 0
      // gives n = 3, and the next record starts at 4. The cast keeps lengths above 127 from
      // turning negative where char is signed.
      size_t n = static_cast<uint8_t>(list.Records[p]);
      theirs.push_back(Kx_Utf8(Text_Of(std::string_view(list.Records.data() + p + 1, n))));
      p += 1 + n;
    }
    // Sorted after the conversion, because code page 437 and UTF-8 order letters differently: Ç
    // (0x80) comes before Ä (0x8E) in the code page, but after it in UTF-8 (C3 87 against C3 84).
    // The merge needs both sides in the same order.
    std::sort(theirs.begin(), theirs.end());
    theirs.erase(std::unique(theirs.begin(), theirs.end()), theirs.end());
  }

  std::string message;
  if (!Kx_Locate_Quietly(message, true)) return Kx_Trouble(Name, message);
  std::vector<std::string> ours;
  if (!Dictionary_Words(Name, ours)) return KxExitTrouble;

  if (backup) {
    // The data file of the backups; the walk needs no index.
    DosFile data;
    const Text name = DictionaryDir + Text_Of(DataBackupName);
    if (!Kx_Lock_Dictionary(Name)) return KxExitTrouble;
    int e = Dos_Open_Read(data, name);
    if (e != DosOk) {
      std::string in_the_way = Kx_Not_A_File_Text(name);
      return Kx_Trouble(Name, !in_the_way.empty() ? in_the_way
                                                  : "cannot read the backups: " + Kx_Utf8(name) + ": " +
                                                        Dos_Error_Text(e));
    }
    uint32_t size = 0;
    e = Dos_Size(data, size);
    // Words_Of runs only when the size was read, and e keeps the size error apart from its result.
    // After the close, a size error still needs a message, while Words_Of has written its own.
    bool read = e == DosOk && Words_Of(Name, data, size, theirs);
    Dos_Close(data);
    if (e != DosOk) return Kx_Trouble(Name, "cannot read " + Kx_Utf8(name) + ": " + Dos_Error_Text(e));
    if (!read) return KxExitTrouble;
  } else if (have_other) {
    // The dictionary of the KELVX.CFG in OTHER; the lock is that dictionary's now.
    const Text mine = DictionaryDir;
    Unlock_Dictionary();
    const Text dir = Text_Of(other);
    // A name of more than 200 bytes is refused without a lookup, with the same message as a
    // directory that has no readable KELVX.CFG.
    if (other.size() > 200 || !Locate_Config_Quietly(message, true, &dir)) {
      return Kx_Trouble(Name, "--dir: no KELVX.CFG that can be read in '" + other + "'");
    }
    std::string host;
    const Text other_dir = ProductDir;
    // The warning needs both conditions: OTHER's KELVX.CFG points elsewhere, and OTHER has an
    // index file too. It changes neither what is compared nor the exit status.
    if (!Kx_Same_Directory(DictionaryDir, other_dir) &&
        Dos_Resolve(other_dir + Text_Of(IndexName), false, host) == DosOk) {
      Kx_Err("kxdict diff: warning: " + Kx_Utf8(other_dir) + " holds a dictionary of its own, but its KELVX.CFG "
             "names " + Kx_Utf8(DictionaryDir) + ", which is the one compared ('kxdict relocate' with --dir " +
             Shown_Text(other) + " makes it name its own)\n");
    }
    // (An interrupted exchange of the first dictionary, read meanwhile through the pair
    // its record names, says nothing of this one.)
    KxGlobal.ReadIndexName = IndexName;
    KxGlobal.ReadDataName = DataName;
    // When both configurations lead to the same directory, the words already read serve for both
    // sides and the merge finds no difference.
    if (Kx_Same_Directory(mine, DictionaryDir)) {
      theirs = ours;
    } else if (!Dictionary_Words(Name, theirs)) {
      return KxExitTrouble;
    }
  }

  // comm -3 of the two sorted sets.
  std::string out;
  bool differ = false;
  size_t i = 0, j = 0;
  while (i < ours.size() || j < theirs.size()) {
    // The bounds are tested before either word is touched. With ours CAT, DOG and theirs CAT, EEL,
    // the pass steps over CAT on both sides, writes DOG, then finds ours used up and writes a tab
    // and EEL.
    if (j >= theirs.size() || (i < ours.size() && ours[i] < theirs[j])) {
      out += ours[i++] + "\n";
      differ = true;
    } else if (i >= ours.size() || theirs[j] < ours[i]) {
      out += "\t" + theirs[j++] + "\n";
      differ = true;
    } else {
      i++;
      j++;
    }
    // One difference settles the exit status, so a quiet run stops there. It leaves before the
    // flush below, which keeps its output empty.
    if (KxGlobal.Quiet && differ) break;
    // Output goes out in pieces of about 64 KiB, so that two very different sides do not build one
    // huge string.
    if (out.size() >= (1u << 16)) {
      Kx_Out(out);
      out.clear();
    }
  }
  if (!KxGlobal.Quiet) Kx_Out(out);
  return differ ? KxExitFailed : KxExitOk;
}
