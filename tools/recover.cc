// kxdict recover: shows what an interrupted exchange of the pair left (every file, its
// size, which file of the exchange it holds, the pairs that read whole) and what would
// finish it; with --yes, finishes it. It deletes nothing: a file that would be erased or
// overwritten is kept under a name it reports (KX_IDX.001, KX_DAT.001, ...).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "common/hostfs.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/verify.h"


// Turns what Survey_Exchange finds in the dictionary directory into a list of RecoverStep, prints
// that list, and carries it out only with --yes. Kx_Recover lets From_Completion build the list
// when the survey gives a direction; otherwise it picks a pair that reads whole and lets
// Put_In_Place build it. Both builders work on paper: they track which names will be filled or
// emptied, and they share the list "taken", so that no two steps get the same kept name. Step_Text
// and Make then read the same steps, one to tell and one to do. The exchange record is removed
// last, after every file step has succeeded.
static const char* const RecoverHelp =
    "Usage: kxdict recover [--yes]\n"
    "\n"
    "Shows what an interrupted exchange of the pair left in the dictionary directory:\n"
    "each of KX_DIC.IDX, KX_DIC.DAT, the backups KX_IDX.BAK and KX_DAT.BAK, and the\n"
    "temporaries $KX_DIC.IDX, $KX_DIC.DAT, $KX_IDX.BAK and $KX_DAT.BAK, with its size\n"
    "and which file of the exchange (KX_DIC.XCH) it holds; the pairs of them that\n"
    "read whole (as 'kxdict verify' reads a pair); and the steps that would finish\n"
    "the exchange: the way a start of any program takes when the files prove it, else\n"
    "the whole pair found, the newest first, put in place as KX_DIC.IDX and\n"
    "KX_DIC.DAT.\n"
    "\n"
    "Nothing is changed without --yes; the exit status is then 1 when something\n"
    "waits. With --yes the steps are made. Nothing is deleted: a file that would be\n"
    "erased or overwritten is kept under a name shown (KX_IDX.001, KX_DAT.001, ...).\n";

namespace {

const char* const Name = "recover";

// The exchange names alternate index and data, so an even number is an index; Kx_Recover relies on
// the same order when it takes d + 1 as the data name beside index name d.
bool Is_Index_Name(int n) { return n % 2 == 0; }

// No separator is added, so DictionaryDir has to end in one.
Text In_Dir(const char* bare) { return DictionaryDir + Text_Of(bare); }

// One step of what recover makes: a step of the completion, or a file kept aside.
struct RecoverStep {
  bool Keep = false;         // From renamed to KeepName
  // For a kept file only From and Op count: Op StepCopyInto asks for a copy under KeepName in
  // place of the rename.
  ExchangeStep Step{};       // otherwise
  // A bare name without the directory; empty when Keep_Name found none free, which Kx_Recover
  // refuses before it makes the first step.
  std::string KeepName;
  // When set, the other fields mean nothing: Step_Text and Make test this one first.
  bool RemoveRecord = false;
};

// A name is taken when an earlier step of the plan has been given it, though nothing on the disk
// shows that yet, or when something stands under it now.
bool Name_Taken(const std::string& bare, const std::vector<std::string>& taken) {
  for (const std::string& t : taken)
    if (t == bare) return true;
  std::string host;
  HostStat st;
  int e = Dos_Resolve(In_Dir(bare.c_str()), false, host);
  // Lstat looks at a link itself, so a link that leads nowhere still occupies its name.
  return e == DosOk && Host->Lstat(host.c_str(), st) == 0;
}

// The first free name KX_IDX.001 ... (KX_DAT.001 ... for a data file).
std::string Keep_Name(int n, std::vector<std::string>& taken) {
  // Index and data files are numbered apart. With KX_IDX.001 on the disk and KX_IDX.002 already
  // given to an earlier step, the next index file gets KX_IDX.003, while the first data file can
  // still get KX_DAT.001.
  for (int k = 1; k <= 999; k++) {
    char b[16];
    std::snprintf(b, sizeof b, "%s.%03d", Is_Index_Name(n) ? "KX_IDX" : "KX_DAT", k);
    if (!Name_Taken(b, taken)) {
      taken.push_back(b);
      return b;
    }
  }
  return "";
}

std::string Holds_Text(const ExchangeSurvey& s, const ExchangeFile& f) {
  if (!f.Exists) return "missing";
  if (f.Link && !f.Regular) return "a symbolic link";
  if (!f.Regular) return "not a regular file";
  std::string what;
  if (s.Valid) {
    // Bit k of Held stands for file k of the exchange, and several may be set. Held = 5 has bits 0
    // and 2, and gives the role of file 0 followed by " (and ", the role of file 2 and ")".
    for (int k = 0; k < 4; k++) {
      if (((f.Held >> k) & 1) == 0) continue;
      what += (what.empty() ? "" : " (and ") + std::string(Exchange_File_Role(s.Kind, k)) + (what.empty() ? "" : ")");
    }
    if (what.empty()) what = "unidentified";
  }
  if (f.Link) what += what.empty() ? "a link" : ", through a link";
  return what;
}

std::string Size_Text(const ExchangeFile& f) {
  if (!f.Exists || !f.Regular) return "";
  return std::to_string(f.Size) + " bytes";
}

// Whether the index at name i and the data file at name d read as a sound pair.
bool Sound_Pair(const ExchangeSurvey& s, int i, int d) {
  const ExchangeFile &a = s.Files[i], &b = s.Files[d];
  // The sizes come first because Kx_Recover tries 16 combinations, and only files that could form
  // a pair are worth reading through. A data file under 256 bytes has no complete header.
  if (!a.Exists || !a.Regular || a.Size != 70304 || !b.Exists || !b.Regular || b.Size < 256) return false;
  std::string report;
  uint64_t problems = 0;
  // Both halves are needed: the call has to succeed and also has to count no problems.
  return Kx_Verify_Named_Pair(In_Dir(ExchangeNames[i]), In_Dir(ExchangeNames[d]), report, problems) &&
         problems == 0;
}

// The text starts with a verb because it serves twice: as a line of the plan, and after "cannot "
// when the step fails.
std::string Step_Text(const RecoverStep& r) {
  if (r.RemoveRecord) return std::string("remove ") + ExchangeRecordName;
  if (r.Keep && r.Step.Op == StepCopyInto) {
    return std::string("copy the file ") + ExchangeNames[r.Step.From] + " leads to as " + r.KeepName;
  }
  if (r.Keep) return std::string("keep ") + ExchangeNames[r.Step.From] + " as " + r.KeepName;
  const char* from = ExchangeNames[r.Step.From];
  const char* to = ExchangeNames[r.Step.To];
  switch (r.Step.Op) {
    case StepRename: return std::string("rename ") + from + " to " + to;
    case StepReplace: return std::string("rename ") + from + " to " + to + " (a second copy of bytes kept elsewhere)";
    case StepWriteInto: return std::string("write ") + from + " into the file " + to + " leads to, then remove " + from;
    case StepCopyInto: return std::string("write ") + from + " into the file " + to + " leads to";
    case StepErase: break;
  }
  // No plan reaches this with an erase, since From_Completion turns each one into a kept file.
  return "";
}

// The completion's steps, with an erase made a rename to a kept name, then the files left
// under the staged names kept aside too.
void From_Completion(const ExchangeSurvey& s, std::vector<RecoverStep>& steps, std::vector<std::string>& taken) {
  // The names that will be filled once the steps so far are made, not those filled now; the last
  // loop needs this to find what the completion leaves behind.
  bool exists[ExchangeNameCount];
  for (int n = 0; n < ExchangeNameCount; n++) exists[n] = s.Files[n].Exists;
  for (int k = 0; k < s.StepCount; k++) {
    const ExchangeStep& st = s.Steps[k];
    RecoverStep r;
    r.Step = st;
    if (st.Op == StepErase) {
      r.Keep = true;
      r.KeepName = Keep_Name(st.From, taken);
      exists[st.From] = false;
    } else if (st.Op != StepCopyInto) {
      // These operations use up From and fill To. StepCopyInto leaves From where it is, so a
      // staged file it reads still counts as present and is kept aside below.
      exists[st.To] = true;
      exists[st.From] = false;
    }
    steps.push_back(r);
  }
  for (int n = NameStagedIndex; n < ExchangeNameCount; n++) {
    if (!exists[n]) continue;
    RecoverStep r;
    r.Keep = true;
    r.Step.From = static_cast<uint8_t>(n);
    r.KeepName = Keep_Name(n, taken);
    steps.push_back(r);
  }
}

// The pair found at the names index and data put in place: what stands under the
// current names kept aside first, then the pair renamed in (or, into a current name that
// is a link, written into the file it leads to), then the staged files left kept aside.
void Put_In_Place(const ExchangeSurvey& s, int index, int data, std::vector<RecoverStep>& steps,
                  std::vector<std::string>& taken) {
  const int chosen[2] = {index, data};
  // Set for a name whose file a rename carries away, so that the last loop does not plan to keep a
  // file that will be gone by then.
  bool moved[ExchangeNameCount] = {};
  for (int i = 0; i < 2; i++) {
    const int current = NameIndex + i, from = chosen[i];
    // This half of the pair already stands under its current name, so it needs no step.
    if (from == current) continue;
    const ExchangeFile& c = s.Files[current];
    RecoverStep r;
    if (c.Exists && c.Link && c.Regular) {
      // A link the user made stays: the bytes it leads to are kept in a copy first.
      RecoverStep keep;
      keep.Keep = true;
      keep.Step.From = static_cast<uint8_t>(current);
      keep.Step.Op = StepCopyInto;  // a copy of what the link leads to, under the kept name
      keep.KeepName = Keep_Name(current, taken);
      steps.push_back(keep);
      // The copy has to be planned before this step, which overwrites the bytes the link leads to.
      // The source stays under its own name and "moved" stays false, so a staged source is kept
      // aside by the last loop.
      r.Step = ExchangeStep{StepCopyInto, static_cast<uint8_t>(from), static_cast<uint8_t>(current)};
      steps.push_back(r);
      continue;
    }
    // A plain file, or a link that leads to no regular file, is itself renamed out of the way, so
    // that the rename after it replaces nothing.
    if (c.Exists) {
      RecoverStep keep;
      keep.Keep = true;
      keep.Step.From = static_cast<uint8_t>(current);
      keep.KeepName = Keep_Name(current, taken);
      steps.push_back(keep);
    }
    r.Step = ExchangeStep{StepRename, static_cast<uint8_t>(from), static_cast<uint8_t>(current)};
    moved[from] = true;
    steps.push_back(r);
  }
  for (int n = NameStagedIndex; n < ExchangeNameCount; n++) {
    if (!s.Files[n].Exists || moved[n] || !s.Files[n].Regular) continue;
    RecoverStep r;
    r.Keep = true;
    r.Step.From = static_cast<uint8_t>(n);
    r.KeepName = Keep_Name(n, taken);
    steps.push_back(r);
  }
}

// A copy of the bytes the name leads to, synced, under a new name.
int Copy_To(const Text& from, const Text& to) {
  // Cuts the bare name out of the full one, counting from 1: with a directory of 18 characters and
  // KX_IDX.001, it takes 10 characters from the 19th.
  int err = Dos_Copy_To_Temp(from, Copy_Text(to, DictionaryDir.Len + 1, to.Len - DictionaryDir.Len), from);
  if (err == DosOk) err = Dos_Sync_Dir(to);
  return err;
}

// Makes one step and returns its DOS error. The directory is synced after a file step and before
// the next one starts, so that a later step does not reach the disk ahead of an earlier one.
int Make(const RecoverStep& r) {
  if (r.RemoveRecord) return Remove_Exchange_Record(DictionaryDir);
  if (r.Keep) {
    Text from = In_Dir(ExchangeNames[r.Step.From]), to = In_Dir(r.KeepName.c_str());
    if (r.Step.Op == StepCopyInto) return Copy_To(from, to);
    int err = Dos_Rename(from, to);
    return err == DosOk ? Dos_Sync_Dir(to) : err;
  }
  int err = Run_Exchange_Step(DictionaryDir, r.Step);
  return err == DosOk ? Dos_Sync_Dir(In_Dir(ExchangeNames[r.Step.To])) : err;
}

}  // namespace

int Kx_Recover(int argc, char** argv) {
  if (Kx_Wants_Help(argc, argv, RecoverHelp)) return KxExitOk;
  bool yes = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--yes") yes = true;
    else if (a[0] == '-') return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    else return Kx_Usage_Error(Name, "unexpected argument '" + a + "'");
  }
  // A look shares the dictionary with other readers; making the steps needs it alone.
  if (!Kx_Find_Config(Name, yes ? DictLockExclusive : DictLockShared)) return KxExitFailed;
  ExchangeSurvey s;
  int e = Survey_Exchange(DictionaryDir, s);
  if (e != DosOk) return Kx_Fail(Name, "cannot look at " + Kx_Utf8(DictionaryDir) + ": " + Dos_Error_Text(e));
  const std::string dir = Kx_Utf8(DictionaryDir);
  Text at_risk;
  // With a record present the temporaries belong to its exchange, so they are asked about only
  // without one.
  const bool temporaries_at_risk = !s.Record && Exchange_Temporaries_At_Risk(DictionaryDir, at_risk);
  if (s.Record && !s.RecordRegular) {
    return Kx_Fail(Name, std::string(ExchangeRecordName) + " in " + dir +
                             " is not a regular file: remove it; nothing changed");
  }
  if (!s.Record && !temporaries_at_risk) {
    Kx_Out("Nothing waits in " + dir + ": no interrupted exchange" +
           (s.PairWhole ? "" : " (but " + Kx_Utf8(s.Problem) + ": see 'kxdict verify')") + "\n");
    return KxExitOk;
  }
  const char* kind = s.Kind == 2 ? "restore" : "rebuild";
  if (s.Valid) {
    Kx_Out(std::string("An interrupted ") + kind + " waits in " + dir + " (" + ExchangeRecordName +
           (s.Version == 2 ? ", of an earlier version: its files known by device and inode)" : ", its files known by size and hash)") +
           ":\n");
  } else if (s.Record) {
    Kx_Out("An interrupted exchange waits in " + dir + " (" + ExchangeRecordName +
           " cannot be read: cut short or damaged):\n");
  } else {
    Kx_Out("Temporaries of a stopped rebuild wait in " + dir + " beside a pair that is not whole (" +
           Kx_Utf8(s.Problem) + "):\n");
  }
  for (int n = 0; n < ExchangeNameCount; n++) {
    const ExchangeFile& f = s.Files[n];
    // The two current names are listed even when missing; the others only when something stands
    // there.
    if (!f.Exists && n > NameData) continue;
    char line[160];
    std::snprintf(line, sizeof line, "  %-12s %14s  %s", ExchangeNames[n], Size_Text(f).c_str(),
                  Holds_Text(s, f).c_str());
    std::string text = line;
    // A file with nothing to say about it leaves the padding of the columns at the end of the
    // line.
    text.erase(text.find_last_not_of(' ') + 1);
    Kx_Out(text + "\n");
  }
  // The pairs that read whole, the newest names first.
  const int order[4] = {NameStagedIndex, NameIndex, NameIndexBackup, NameIndexCopy};
  std::vector<std::pair<int, int>> sound;
  // Every index name is tried with every data name, as a stop between two renames can leave the
  // halves of one pair under names of different kinds. The outer loop runs over the index, so
  // sound[0] has the newest index name that is in a whole pair.
  for (int i : order) {
    for (int d : order) {
      if (Sound_Pair(s, i, d + 1)) sound.emplace_back(i, d + 1);
    }
  }
  std::string pairs;
  for (const auto& [i, d] : sound) {
    pairs += (pairs.empty() ? "" : "; ") + std::string(ExchangeNames[i]) + " with " + ExchangeNames[d];
  }
  Kx_Out("Whole pairs: " + (pairs.empty() ? std::string("none") : pairs) + "\n");

  std::vector<RecoverStep> steps;
  std::vector<std::string> taken;
  std::string way;
  if (s.Valid && s.Direction != 0) {
    way = std::string("the ") + kind + (s.Direction > 0 ? " completed" : " undone") + ", as the next start would";
    From_Completion(s, steps, taken);
  } else {
    int index = -1, data = -1;
    // The pair the record names goes before the pairs found by reading; those are the last resort.
    if (s.Valid && (s.Forward || s.Back)) {
      index = s.ReadIndex;
      data = s.ReadData;
      way = std::string("the ") + (s.Forward ? "new" : "old") + " pair the record names put in place (" +
            Kx_Utf8(s.Problem) + ")";
    } else if (!sound.empty()) {
      index = sound[0].first;
      data = sound[0].second;
      way = std::string("the whole pair ") + ExchangeNames[index] + " with " + ExchangeNames[data] + " put in place";
    }
    if (index < 0) {
      return Kx_Fail(Name, "no whole pair to put in place; nothing changed (the README tells how to finish by hand)");
    }
    Put_In_Place(s, index, data, steps, taken);
  }
  // Removed last: if a step before it fails, the record is still there for the next run to survey.
  if (s.Record) {
    RecoverStep r;
    r.RemoveRecord = true;
    steps.push_back(r);
  }
  // The whole plan is checked before the first step, so running out of names cannot leave it half
  // made.
  for (const RecoverStep& r : steps) {
    if (r.Keep && r.KeepName.empty()) {
      return Kx_Fail(Name, "no free name to keep a file under (KX_IDX.001 to .999 are taken); nothing changed");
    }
  }
  Kx_Out("To do (" + way + "):\n");
  for (const RecoverStep& r : steps) Kx_Out("  " + Step_Text(r) + "\n");
  if (!yes) {
    Kx_Out("Nothing has been changed: 'kxdict recover --yes' does it.\n");
    return KxExitFailed;
  }
  int made = 0;
  for (const RecoverStep& r : steps) {
    e = Make(r);
    if (e != DosOk) {
      // The steps already made stay made. The next run surveys the directory afresh and plans from
      // there.
      return Kx_Fail(Name, "cannot " + Step_Text(r) + ": " + Dos_Error_Text(e) + "; stopped after " +
                               std::to_string(made) + (made == 1 ? " step" : " steps") + " (run it again to see where it stands)");
    }
    made++;
  }
  Kx_Out("Done: KX_DIC.IDX and KX_DIC.DAT are in place" +
         std::string(taken.empty() ? "" : ", every other file kept") + "\n");
  return KxExitOk;
}
