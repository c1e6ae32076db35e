// The dictionary's own files, told apart from personal dictionaries by name and by the
// identity (device and inode) of the file a name leads to.
#include "common/pair/names.h"
#include "common/personal_files.h"

#include "common/config.h"
#include "common/dosfile.h"
#include "common/hostfs.h"

const char* const OwnFileNames[OwnFileNameCount] = {
    ConfigName,   UserListName, IndexName,  DataName,  IndexBackupName,
    DataBackupName,  StagedIndexName,  StagedDataName, PackTempName,
};

namespace {

// Where each own file may be, besides the dictionary directory: the configuration and
// the user list in the product directory, the temporaries in the current directory
// (where the programs made them before they moved beside the files they replace).
constexpr int FirstTemporary = 6;
constexpr int UserListIndex = 1;

uint8_t Upper_Ascii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

bool Same_Name(const Text& name, const char* own) {
  const Text o = Text_Of(own);
  if (name.Len != o.Len) return false;
  for (int i = 0; i < name.Len; i++)
    if (Upper_Ascii(name.Ch[i]) != Upper_Ascii(o.Ch[i])) return false;
  return true;
}

// The status of the file a DOS name leads to, links followed; false when there is none.
bool Stat_Of(const Text& name, HostStat& st) {
  if (name.Len == 0) return false;
  std::string host;
  if (Dos_Resolve(name, false, host) != DosOk) return false;
  return Host->Stat(host.c_str(), st) == 0;
}

void Note(OwnFileSet& set, const Text& name, int which) {
  HostStat st;
  if (set.Count >= OwnFilePlaces || !Stat_Of(name, st)) return;
  set.Dev[set.Count] = st.Dev;
  set.Ino[set.Count] = st.Ino;
  set.Name[set.Count] = static_cast<uint8_t>(which);
  set.Count++;
}

}  // namespace

void Find_Own_Files(const Text& dictionary_dir, const Text& product_dir, OwnFileSet& set) {
  set = OwnFileSet();
  for (int i = 0; i < OwnFileNameCount; i++) {
    const Text own = Text_Of(OwnFileNames[i]);
    Note(set, dictionary_dir + own, i);
    if (i <= UserListIndex) Note(set, product_dir + own, i);
    if (i >= FirstTemporary) Note(set, own, i);
  }
}

Text Own_File_In(const OwnFileSet& set, const Text& dictionary_dir, const Text& file_name) {
  for (const char* own : OwnFileNames)
    if (Same_Name(file_name, own)) return Text_Of(own);
  HostStat personal;
  if (!Stat_Of(dictionary_dir + file_name, personal)) return Text();
  for (int k = 0; k < set.Count; k++)
    if (set.Dev[k] == personal.Dev && set.Ino[k] == personal.Ino)
      return Text_Of(OwnFileNames[set.Name[k]]);
  return Text();
}

Text Dictionary_Own_File_Of(const Text& dictionary_dir, const Text& product_dir,
                            const Text& file_name) {
  OwnFileSet set;
  Find_Own_Files(dictionary_dir, product_dir, set);
  return Own_File_In(set, dictionary_dir, file_name);
}

bool Is_Dictionary_Own_File(const Text& file_name) {
  return Dictionary_Own_File_Of(DictionaryDir, ProductDir, file_name).Len > 0;
}
