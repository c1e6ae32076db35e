// kxdict relocate: makes KELVX.CFG name the dictionary directory where the dictionary is
// now (a copy made with cp -a, or a dictionary moved with mv, still names the old place).
//
// Only the dictionary directory field (offset 757: a length byte and up to 60
// characters) changes; every other byte of KELVX.CFG is kept, whatever its length. The
// new file is written beside the old one, synced and renamed over it, so that KELVX.CFG
// is at every moment the old file or the new one.
#include <cstring>
#include <string>
#include <vector>

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dosfile.h"
#include "common/hostfs.h"
#include "common/shown.h"
#include "tools/dictread.h"
#include "tools/kxdict.h"
#include "tools/kxfind.h"

static const char* const RelocateHelp =
    "Usage: kxdict relocate [DIR]\n"
    "\n"
    "Makes the KELVX.CFG that kxdict finds (the one in --dir's directory, or found as\n"
    "LEXIMEND finds it) name the dictionary directory DIR, by default the directory\n"
    "of KELVX.CFG itself: after 'cp -a dict copy' the copy's KELVX.CFG still names\n"
    "dict, and after 'mv dict elsewhere' it names a directory that is gone, until\n"
    "'kxdict --dir copy relocate' (or 'kxdict --dir elsewhere relocate').\n"
    "\n"
    "DIR must hold the pair KX_DIC.IDX and KX_DIC.DAT, and its full DOS path (as\n"
    "C:\\HOME\\ANN\\DICT\\) must fit in the 60 characters KELVX.CFG has for it. The old\n"
    "and the new value are shown first; then only that field is rewritten, every\n"
    "other byte of KELVX.CFG kept, through a new file put in place by one rename\n"
    "(KELVX.CFG is never half-written). KXUSRDIC.IDX stays beside KELVX.CFG.\n"
    "\n"
    "Exit status: 0 when KELVX.CFG names DIR (written, or so already), 1 when it\n"
    "could not be made to, 2 on a usage error.\n";

// The device and inode of the directory a DOS directory name (ending in a backslash)
// leads to. False when it leads nowhere.
static bool Directory_Identity(const Text& dir, uint64_t& dev, uint64_t& ino) {
  std::string host;
  if (Dos_Resolve(dir + Text_Of(ConfigName), true, host) != DosOk) return false;
  host = host.substr(0, host.rfind('/') + 1);
  HostStat st;
  if (Host->Stat(host.empty() ? "." : host.c_str(), st) != 0 || (st.Mode & 0170000u) != 0040000u) {
    return false;
  }
  dev = st.Dev;
  ino = st.Ino;
  return true;
}

bool Kx_Same_Directory(const Text& a, const Text& b) {
  uint64_t da = 0, ia = 0, db = 0, ib = 0;
  return Directory_Identity(a, da, ia) && Directory_Identity(b, db, ib) && da == db && ia == ib;
}

// The whole of a file, through the host file layer. False with the reason.
static bool Read_All_Of(const Text& name, std::string& bytes, std::string& why) {
  DosFile f;
  int e = Dos_Open_Read(f, name);
  uint32_t size = 0;
  if (e == DosOk) e = Dos_Size(f, size);
  if (e == DosOk) {
    bytes.assign(size, '\0');
    uint32_t got = 0;
    e = size == 0 ? DosOk : Dos_Read(f, bytes.data(), size, got);
    if (e == DosOk && got != size) e = DosReadFault;
  }
  if (f.Fd >= 0) Dos_Close(f);
  if (e != DosOk) why = Dos_Error_Text(e);
  return e == DosOk;
}

int Kx_Relocate(int argc, char** argv) {
  const char* Name = "relocate";
  if (Kx_Wants_Help(argc, argv, RelocateHelp)) return KxExitOk;
  std::vector<std::string> args;
  bool options_done = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      return Kx_Usage_Error(Name, "unknown option '" + a + "'");
    } else {
      args.push_back(a);
    }
  }
  if (args.size() > 1) return Kx_Usage_Error(Name, "too many arguments");
  if (!args.empty() && args[0].empty()) return Kx_Usage_Error(Name, "the directory DIR is empty");

  // KELVX.CFG as the commands that write find it: one that LEXIMEND and LexOrder use.
  std::string message;
  if (!Kx_Locate_Quietly(message, false)) return Kx_Fail(Name, message);
  if (!Kx_Dir_Was_Used(Name)) return KxExitFailed;
  const Text cfg = ProductDir + Text_Of(ConfigName);
  const Text old_dir = DictionaryDir;

  // The new value: the full DOS form of DIR, as the programs read it back.
  Text new_dir = ProductDir;
  if (!args.empty()) {
    if (args[0].size() > MaxTextLength) {
      return Kx_Fail(Name, "the path '" + args[0] + "' is too long for KELVX.CFG, which holds at most " +
                               std::to_string(MaxDictionaryDir) + " characters; nothing written");
    }
    new_dir = Dos_Full_Path(Text_Of(args[0]));
    if (new_dir.Len == 0 || new_dir.Ch[new_dir.Len - 1] != '\\') new_dir = new_dir + '\\';
  }
  const std::string shown_new = Kx_Utf8(new_dir);
  if (new_dir.Len > MaxDictionaryDir || (!args.empty() && new_dir.Len >= MaxTextLength)) {
    return Kx_Fail(Name, "the dictionary directory " + shown_new + " is " + std::to_string(new_dir.Len) +
                             " characters long, and KELVX.CFG holds at most " +
                             std::to_string(MaxDictionaryDir) + "; nothing written");
  }
  uint64_t dev = 0, ino = 0;
  if (!Directory_Identity(new_dir, dev, ino)) {
    return Kx_Fail(Name, shown_new + " is no directory; nothing written");
  }
  for (const char* file : {IndexName, DataName}) {
    std::string host;
    if (Dos_Resolve(new_dir + Text_Of(file), false, host) != DosOk) {
      return Kx_Fail(Name, shown_new + " holds no " + file + ", so it is no dictionary directory; nothing written");
    }
  }
  // The DOS path must lead the programs back to this very directory (a link followed by
  // "..", or a name that differs only in case from a sibling, would not).
  if (!args.empty()) {
    std::string host;
    HostStat st;
    if (Host->Stat(args[0].c_str(), st) == 0 && (st.Dev != dev || st.Ino != ino)) {
      return Kx_Fail(Name, "the DOS path " + shown_new + " of '" + args[0] +
                               "' leads to another directory; nothing written");
    }
  }

  Kx_Out("KELVX.CFG in " + Kx_Utf8(ProductDir) + " names the dictionary directory " + Kx_Utf8(old_dir) +
         "; the dictionary is in " + shown_new + "\n");
  if (old_dir == new_dir || Kx_Same_Directory(old_dir, new_dir)) {
    Kx_Out("Nothing to relocate: KELVX.CFG names that directory already; nothing written\n");
    return KxExitOk;
  }
  // The dictionary it will name is locked, as by every command that writes: no program
  // works on it meanwhile through another KELVX.CFG.
  if (!Kx_Lock_Dictionary(Name, new_dir)) return KxExitFailed;

  std::string bytes, why;
  if (!Read_All_Of(cfg, bytes, why)) {
    return Kx_Fail(Name, "cannot read " + Kx_Utf8(cfg) + ": " + why + "; nothing written");
  }
  if (bytes.size() < ConfigRecordSize) {
    return Kx_Fail(Name, Kx_Utf8(cfg) + " holds " + std::to_string(bytes.size()) +
                             " bytes, and a configuration is a record of " + std::to_string(ConfigRecordSize) +
                             "; nothing written");
  }
  // The length byte and the characters; the rest of the field (what a longer old value
  // left there) and every other byte stay as they were.
  bytes[DictionaryDirOffset] = static_cast<char>(new_dir.Len);
  std::memcpy(&bytes[DictionaryDirOffset + 1], new_dir.Ch, new_dir.Len);
  int e = Dos_Write_File_Synced(cfg, Text_Of(ConfigTempName), bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (e != DosOk) {
    return Kx_Fail(Name, "cannot write " + Kx_Utf8(cfg) + ": " + Dos_Error_Text(e) +
                             "; it is as it was");
  }
  Kx_Out("Relocated: KELVX.CFG names " + shown_new + " now, every other byte of it as it was\n");
  return KxExitOk;
}
