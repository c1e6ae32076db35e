// kxdict restore: the backup pair and the current pair change places.
#include <string>
#include <vector>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"
#include "tools/verify.h"


// Swaps the pairs only after a chain of checks, each of which can end the command before
// Exchange_Backup_Pair is reached. The configuration comes first, with an exclusive lock, because
// the later steps all work in DictionaryDir. The backups are verified before the links are looked
// at, and the exchange is the one step here that renames files.
static const char* const RestoreHelp =
    "Usage: kxdict restore\n"
    "\n"
    "Puts the backup pair KX_IDX.BAK and KX_DAT.BAK, which the last rebuild\n"
    "(LexOrder or 'kxdict merge') left, back in place as KX_DIC.IDX and KX_DIC.DAT;\n"
    "the current pair becomes the backups, so a second restore undoes the first. The\n"
    "backups are first checked as 'kxdict verify' checks a pair; when they are not\n"
    "sound, the problems are listed and nothing is changed. The exchange survives a\n"
    "crash at any point: the next start of any of the programs completes or undoes\n"
    "it.\n";

int Kx_Restore(int argc, char** argv) {
  const char* Name = "restore";
  if (Kx_Wants_Help(argc, argv, RestoreHelp)) return KxExitOk;
  if (argc > 1) {
    // Only the first extra argument is named. An empty one has the terminating zero as its first
    // character, so it is reported as an unexpected argument.
    if (argv[1][0] == '-') return Kx_Usage_Error(Name, std::string("unknown option '") + argv[1] + "'");
    return Kx_Usage_Error(Name, std::string("unexpected argument '") + argv[1] + "'");
  }
  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  // The current pair must be there: it becomes the backups.
  {
    // The pair is opened only to prove that it opens. It is closed again at once, so that this
    // handle is not held while the files are renamed.
    KxDictionary d;
    if (!Kx_Open_Pair(Name, d, true)) return KxExitFailed;
    Kx_Close_Dictionary(d);
  }
  Text in_the_way;
  if (Exchange_Backups_In_The_Way(DictionaryDir, in_the_way)) {
    return Kx_Fail(Name, Kx_Without_Bullet(in_the_way));
  }
  std::string report;
  uint64_t problems = 0;
  // Two outcomes are kept apart. False means the check could not be carried out, and report holds
  // the reason, which goes inside the message. True with problems above 0 means the check ran, and
  // report is the list, written first because the closing message points to it as "above".
  if (!Kx_Verify_Named_Pair(DictionaryDir + Text_Of(IndexBackupName), DictionaryDir + Text_Of(DataBackupName),
                            report, problems)) {
    return Kx_Fail(Name, "the backups: " + report + "; nothing changed");
  }
  if (problems > 0) {
    Kx_Err(report);
    return Kx_Fail(Name, "the backups KX_IDX.BAK and KX_DAT.BAK are not a sound pair (" +
                             std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                             " above); nothing changed");
  }
  // The pairs change places by renames, which would move a link itself: a file of
  // either pair that is one (a data file kept elsewhere) is named, and nothing changes.
  for (const char* name : {IndexName, DataName, IndexBackupName, DataBackupName}) {
    if (Dos_Is_Link(DictionaryDir + Text_Of(name))) {
      return Kx_Fail(Name, std::string(name) + " is a symbolic link, and restore exchanges the "
                           "pairs by renaming their files; nothing changed");
    }
  }
  int e = Exchange_Backup_Pair(DictionaryDir);
  if (e != DosOk) {
    return Kx_Fail(Name, "cannot exchange the pairs in " + Kx_Utf8(DictionaryDir) + ": " +
                             Dos_Error_Text(e));
  }
  Kx_Out("Restored the backups: KX_IDX.BAK and KX_DAT.BAK are now KX_DIC.IDX and KX_DIC.DAT, "
         "and the pair they replaced is the backups\n");
  Kx_Name_Changed_Dictionary(Name);
  return KxExitOk;
}
