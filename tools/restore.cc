// kxdict restore: the backup pair and the current pair change places.
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "tools/addword.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"

// verify's checks on a pair given as its bytes (tools/verify.cc).
uint32_t Kx_Verify_Images(const std::vector<uint8_t>& index, const std::vector<uint8_t>& data,
                          std::string& report);

static const char* const RestoreHelp =
    "Usage: kxdict restore\n"
    "\n"
    "Puts the backup pair KX_IDX.BAK and KX_DAT.BAK, which the last rebuild (LexOrder or\n"
    "'kxdict merge') left, back in place as KX_DIC.IDX and KX_DIC.DAT; the current pair\n"
    "becomes the backups, so a second restore undoes the first. The backups are first\n"
    "checked as 'kxdict verify' checks a pair; when they are not sound, the problems are\n"
    "listed and nothing is changed. The exchange survives a crash at any point: the next\n"
    "start of any of the programs completes or undoes it.\n";

static bool Read_Backup(const char* bare, std::vector<uint8_t>& bytes, std::string& problem) {
  const Text name = DictionaryDir + Text_Of(bare);
  DosFile f;
  int e = Dos_Open_Read(f, name);
  if (e != DosOk) {
    problem = "cannot open the backup " + Kx_Utf8(name) + ": " + Kx_Dos_Error_Text(e);
    return false;
  }
  uint32_t size = 0;
  e = Dos_Size(f, size);
  bytes.assign(size, 0);
  uint32_t got = 0;
  if (e == DosOk && size > 0) e = Read_At(f, 0, bytes.data(), size, got);
  if (e == DosOk && got != size) e = DosReadFault;
  Dos_Close(f);
  if (e != DosOk) {
    problem = "cannot read the backup " + Kx_Utf8(name) + ": " + Kx_Dos_Error_Text(e);
    return false;
  }
  return true;
}

int Kx_Restore(int argc, char** argv) {
  const char* Name = "restore";
  if (Kx_Wants_Help(argc, argv, RestoreHelp)) return KxExitOk;
  if (argc > 1) {
    if (argv[1][0] == '-') return Kx_Usage_Error(Name, std::string("unknown option '") + argv[1] + "'");
    return Kx_Usage_Error(Name, std::string("unexpected argument '") + argv[1] + "'");
  }
  if (!Kx_Find_Config(Name, DictLockExclusive)) return KxExitFailed;
  // The current pair must be there: it becomes the backups.
  {
    KxDictionary d;
    if (!Kx_Open_Pair(Name, d, true)) return KxExitFailed;
    Kx_Close_Dictionary(d);
  }
  std::vector<uint8_t> index, data;
  std::string problem;
  if (!Read_Backup("KX_IDX.BAK", index, problem) || !Read_Backup("KX_DAT.BAK", data, problem)) {
    return Kx_Fail(Name, problem + "; nothing changed");
  }
  std::string report;
  uint32_t problems = Kx_Verify_Images(index, data, report);
  if (problems > 0) {
    Kx_Err(report);
    return Kx_Fail(Name, "the backups KX_IDX.BAK and KX_DAT.BAK are not a sound pair (" +
                             std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
                             " above); nothing changed");
  }
  int e = Exchange_Backup_Pair(DictionaryDir);
  if (e != DosOk) {
    return Kx_Fail(Name, "cannot exchange the pairs in " + Kx_Utf8(DictionaryDir) + ": " +
                             Kx_Dos_Error_Text(e));
  }
  Kx_Out("Restored the backups: KX_IDX.BAK and KX_DAT.BAK are now KX_DIC.IDX and KX_DIC.DAT, "
         "and the pair they replace the backups (" + std::to_string(data.size()) +
         " bytes of data put in place)\n");
  return KxExitOk;
}
