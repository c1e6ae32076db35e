// Finding and opening the dictionary for kxdict's commands that change it.
#include "tools/kxfind.h"

#include "common/pair/names.h"
#include "common/config.h"
#include "common/dosfile.h"
#include "common/runstop.h"
#include "tools/kxdict.h"

// Takes a kxdict command from its name to an open dictionary. The configuration is located first,
// because the paths opened later are built from DictionaryDir; the lock comes next, and only then
// are the index and the data file opened with their sizes. Each step that fails returns false at
// once, so a later step can rely on the earlier ones. The remaining functions choose the wording
// when an open fails.
bool Kx_Find_Config(const char* command, DictLockKind lock) {
  std::string message;
  if (!Kx_Locate_Quietly(message, lock == DictLockShared)) {
    Kx_Err(std::string("kxdict ") + command + ": " + message + "\n");
    return false;
  }
  if (!Kx_Dir_Was_Used(command)) return false;
  return Kx_Lock_Dictionary_As(command, lock);
}

std::string Kx_Not_A_File_Text(const Text& name, bool follow_links) {
  const char* kind = Dos_Not_A_File(name, follow_links);
  if (kind == nullptr) return "";
  return Kx_Utf8(name) + " is " + kind + ", not a regular file";
}

// On false f is not left open, so the caller closes only the files whose own call returned true.
static bool Open_One(const char* command, DosFile& f, const char* bare, uint32_t& size,
                     bool read_only) {
  Text name = DictionaryDir + Text_Of(bare);
  int err = read_only ? Dos_Open_Read(f, name) : Dos_Open(f, name);
  if (err != DosOk) {
    // Asked only after the open has failed: a name that leads to something other than a regular
    // file gets that as its message, without the relocate hint.
    std::string in_the_way = Kx_Not_A_File_Text(name);
    Kx_Err(std::string("kxdict ") + command + ": " +
           (in_the_way.empty()
                ? Kx_Utf8(Text_Of("Could not locate ") + name + static_cast<uint8_t>('!')) + Kx_Relocate_Hint()
                : in_the_way) +
           "\n");
    return false;
  }
  err = Dos_Size(f, size);
  if (err != DosOk) {
    Kx_Err(std::string("kxdict ") + command + ": cannot read " + Kx_Utf8(name) + ": " +
           Dos_Error_Text(err) + "\n");
    // The open succeeded and only the size failed, so the handle is given back here.
    Dos_Close(f);
    return false;
  }
  return true;
}

bool Kx_Open_Pair(const char* command, KxDictionary& d, bool read_only) {
  if (!Open_One(command, d.Index, IndexName, d.IndexSize, read_only)) return false;
  if (!Open_One(command, d.Data, DataName, d.DataSize, read_only)) {
    Dos_Close(d.Index);
    return false;
  }
  return true;
}

std::string Kx_Relocate_Hint() {
  std::string host;
  if (Kx_Same_Directory(DictionaryDir, ProductDir)) return "";
  // Both files must resolve beside KELVX.CFG; with just one of them there is no pair to point the
  // configuration at.
  for (const char* file : {IndexName, DataName}) {
    if (Dos_Resolve(ProductDir + Text_Of(file), false, host) != DosOk) return "";
  }
  return " (the KELVX.CFG in " + Kx_Utf8(ProductDir) + " names " + Kx_Utf8(DictionaryDir) +
         ", and a dictionary is beside it: 'kxdict relocate' with the same --dir or KELVX makes it name "
         "that one)";
}

