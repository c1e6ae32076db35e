// The spell checker's one way to the dictionary's files: where they are, the live words
// of the pair and of a personal dictionary read through a window of fixed size under the
// shared lock, their stamps, and words appended to a personal dictionary under the
// exclusive lock. The record layout is the dictionary's own (common/pair/record.h); the user
// list and the personal file names are common/personal_name.h's.
//
// Choices made here:
// - The readers read the whole data area in file order, the buckets and then the
//   unsorted area, as kxdict export does: every live record is a word of the dictionary,
//   whether or not a bucket walk would reach it. Killed records and records of length 0
//   are stepped over; a record that the end of the file cuts short is no word.
// - Nothing here may end the program (the checker runs inside other programs too): the
//   format's routines (common/pair/record.h) return their errors, and so does every
//   other file operation.
#include "spell/spell_files.h"

#include <algorithm>
#include <cstring>

#include "common/config.h"
#include "common/cp437.h"
#include "common/pair/names.h"
#include "common/pair/record.h"
#include "common/pair/walk.h"
#include "common/dictlock.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "common/hostfs.h"
#include "common/personal_files.h"
#include "common/personal_name.h"

namespace {

// The temporary a new personal file is written under before it takes its name.
constexpr const char* NewPersonalTemp = "KXSPELL.$PD";

// Gives a live record to sink (a marker entry "*PDF*" of a personal file too, unless
// skip_markers). True when it was a word.
bool Take_Word(const PairRecord& r, bool skip_markers, SpellWordSink sink, WordSet* set) {
  if (!Record_Is_Live(r) || Record_Is_Cut(r)) return false;
  if (skip_markers && r.Got >= 5 && std::memcmp(r.Word.Ch, "*PDF*", 5) == 0) return false;
  if (set != nullptr) sink(*set, r.Word.Ch, r.Got);
  return true;
}

SpellStamp Stamp_Of_Host(const std::string& host_path) {
  SpellStamp stamp;
  stamp.HostPath = host_path;
  HostStat st;
  if (host_path.empty() || Host->Stat(host_path.c_str(), st) != 0) return stamp;
  stamp.Exists = true;
  stamp.Dev = st.Dev;
  stamp.Ino = st.Ino;
  stamp.Size = st.Size;
  stamp.ModifiedNs = st.ModifiedNs;
  stamp.ChangedNs = st.ChangedNs;
  return stamp;
}

// The stamp a file has now: looked at where it was found before (a path that names no
// file then is looked up again, as a name that may lead elsewhere now).
SpellStamp Stamp_Of(const Text& name, const SpellStamp& before) {
  if (!before.HostPath.empty()) {
    SpellStamp now = Stamp_Of_Host(before.HostPath);
    if (now.Exists) return now;
  }
  std::string host;
  if (Dos_Resolve(name, false, host) != DosOk) return SpellStamp{};
  return Stamp_Of_Host(host);
}

// The dictionary lock for the checker's reading or saving. took: this call took it (and
// Let_Go lets it go); a lock the process holds already on this directory serves as it is.
bool Take_Lock(const Speller& s, DictLockKind kind, bool& took, std::string& error,
               bool* by_editor = nullptr) {
  took = false;
  const Text& dir = s.Place.DictionaryDir;
  if (DictLock.Held) {
    std::string host;
    HostStat st;
    bool same = Dos_Resolve(dir, false, host) == DosOk && Host->Stat(host.c_str(), st) == 0 &&
                st.Dev == DictLock.Dev && st.Ino == DictLock.Ino;
    if (!same) {
      error = "this process holds the lock of another dictionary";
      return false;
    }
    if (DictLock.Kind == DictLockExclusive || kind == DictLockShared) return true;
  }
  Text refusal;
  bool held_before = DictLock.Held;
  if (!Try_Lock_Dictionary(dir, kind, s.Program, s.LockWaitMs, refusal, nullptr, by_editor)) {
    error = Spell_Utf8(refusal);
    return false;
  }
  // A reader let go on without its locks (a file system without locks) is told so in
  // refusal; it reads as the other readers do.
  took = !held_before && DictLock.Held;
  return true;
}

void Let_Go(bool took) {
  if (took) Unlock_Dictionary();
}

// Completes an exchange of the pair that a stopped program left half-way, as every
// program's start does (under the exclusive lock).
bool Complete_Exchange_If_Any(const Speller& s, bool& took, std::string& error) {
  std::string host;
  if (Dos_Resolve(s.Place.DictionaryDir + Text_Of(ExchangeRecordName), false, host) != DosOk) {
    return true;
  }
  bool took_now = false;
  if (!Take_Lock(s, DictLockExclusive, took_now, error)) return false;
  took = took || took_now;
  ExchangeOutcome outcome = ExchangeNone;
  int e = Complete_Interrupted_Exchange(s.Place.DictionaryDir, outcome);
  if (e != DosOk) {
    error = "an interrupted exchange of KX_DIC.IDX and KX_DIC.DAT could not be completed (" +
            Dos_Error_Text(e) + ")";
    return false;
  }
  return true;
}

bool Read_Pair(const Speller& s, SpellWordSink sink, SpellRead& read, std::string& error) {
  const Text index_name = s.Place.DictionaryDir + Text_Of(IndexName);
  const Text data_name = s.Place.DictionaryDir + Text_Of(DataName);
  DosFile index, data;
  if (Dos_Open_Read(index, index_name) != DosOk) {
    error = Spell_Utf8(Text_Of("Could not locate ") + index_name + static_cast<uint8_t>('!'));
    return false;
  }
  read.IndexStamp = Stamp_Of_Host(index.HostPath);
  Dos_Close(index);
  if (Dos_Open_Read(data, data_name) != DosOk) {
    error = Spell_Utf8(Text_Of("Could not locate ") + data_name + static_cast<uint8_t>('!'));
    return false;
  }
  read.DataStamp = Stamp_Of_Host(data.HostPath);
  DataWindow w;
  Window_Of_File(w, data, static_cast<uint32_t>(std::min<uint64_t>(read.DataStamp.Size, AddressableSize)));
  if (w.Size < HeaderSize || w.Error != DosOk) {
    Dos_Close(data);
    error = Spell_Utf8(data_name) + ": " +
            (w.Error != DosOk ? "cannot be read (" + Dos_Error_Text(w.Error) + ")"
                              : std::string("shorter than its 256-byte header"));
    return false;
  }
  if (read.Main != nullptr) {
    Word_Set_Clear(*read.Main);
    read.Main->Block.reserve(static_cast<size_t>(w.Size - HeaderSize));
  }
  // Every live record in file order, the buckets and then the unsorted area.
  read.MainWords = 0;
  FileWalk walk;
  File_Walk_Start(walk, w, false);
  PairRecord r;
  while (File_Walk_Next(walk, w, r)) read.MainWords += Take_Word(r, false, sink, read.Main) ? 1 : 0;
  Dos_Close(data);
  if (w.Error != DosOk) {
    error = Spell_Utf8(data_name) + " cannot be read (" + Dos_Error_Text(w.Error) + ")";
    return false;
  }
  if (read.Main != nullptr) Word_Set_Build(*read.Main);
  return true;
}

bool Read_Personal(const Speller& s, SpellWordSink sink, WordSet* set, SpellStamp& stamp,
                   uint32_t& count, std::string& error) {
  count = 0;
  if (set != nullptr) Word_Set_Clear(*set);
  const Text name = s.Place.DictionaryDir + s.PersonalName;
  std::string host;
  if (Dos_Resolve(name, false, host) != DosOk) {
    stamp = SpellStamp{};
    if (set != nullptr) Word_Set_Build(*set);
    return true;  // not there yet: no personal words
  }
  DosFile f;
  int e = Dos_Open_Read(f, name);
  if (e != DosOk) {
    error = "cannot read the personal dictionary " + Spell_Utf8(name) + " (" + Dos_Error_Text(e) + ")";
    return false;
  }
  stamp = Stamp_Of_Host(f.HostPath);
  DataWindow w;
  Window_Of_File(w, f, static_cast<uint32_t>(std::min<uint64_t>(stamp.Size, 0xFFFFFFFFull)));
  // Every live entry, from the first byte to a record cut short by the end of the file.
  PairRecord r;
  for (uint32_t pos = 0; pos < w.Size;) {
    Read_Record_At(w, pos, r);
    if (w.Error != DosOk || Record_Is_Cut(r)) break;
    pos += 1u + r.Len;
    count += Take_Word(r, true, sink, set) ? 1 : 0;
  }
  Dos_Close(f);
  if (w.Error != DosOk) {
    error = "cannot read the personal dictionary " + Spell_Utf8(name) + " (" + Dos_Error_Text(w.Error) + ")";
    return false;
  }
  if (set != nullptr) Word_Set_Build(*set);
  return true;
}

// Keeps the stored forms (as they are) of a personal file's words, to tell which pending
// words it holds already.
void Keep_Stored(WordSet& set, const uint8_t* chars, size_t n) { Word_Set_Append(set, chars, n); }

}  // namespace

std::string Spell_Utf8(const Text& t) {
  std::string out;
  for (int i = 0; i < t.Len; i++) Append_Glyph_Utf8(out, t.Ch[i]);
  return out;
}

bool Spell_Find_Place(const SpellSource& source, SpellPlace& place, std::string& error) {
  std::string message;
  bool found;
  if (!source.ConfigDir.empty()) {
    if (source.ConfigDir.size() > 200) {
      error = "the directory '" + source.ConfigDir + "' has too long a path";
      return false;
    }
    const Text dir = Text_Of(source.ConfigDir);
    found = Locate_Config_Quietly(message, true, &dir);
    if (!found && message.rfind("Cannot locate", 0) == 0) {
      message = "no KELVX.CFG that can be read in '" + source.ConfigDir + "'";
    }
  } else {
    found = Locate_Config_Quietly(message, true);
  }
  if (!found) {
    error = message;
    return false;
  }
  place.ProductDir = ProductDir;
  place.DictionaryDir = DictionaryDir;
  return true;
}

bool Spell_Find_User(const SpellPlace& place, const std::string& user, Text& name, Text& file,
                     std::string& error) {
  // The name in code page 437, without blanks around it.
  SpellLine decoded;
  Spell_Decode(user, EncodingUtf8, decoded);
  std::string bytes;
  for (uint32_t c : decoded.Chars) {
    if (c > 255 || c < 32 || c == 127) {
      error = "the user's name '" + user + "' holds a character that a user record cannot hold";
      return false;
    }
    bytes.push_back(static_cast<char>(c));
  }
  size_t a = bytes.find_first_not_of(' '), z = bytes.find_last_not_of(' ');
  bytes = a == std::string::npos ? "" : bytes.substr(a, z - a + 1);
  if (bytes.empty() || bytes.size() > static_cast<size_t>(MaxUserName)) {
    error = "'" + user + "' is not a user's name (1 to 35 characters)";
    return false;
  }
  name = Text_Of(bytes);

  const Text users_name = place.ProductDir + Text_Of(UserListName);
  DosFile f;
  int e = Dos_Open_Read(f, users_name);
  std::string users;
  if (e == DosOk) {
    uint32_t size = 0;
    e = Dos_Size(f, size);
    size = std::min<uint32_t>(size, MaxUserRecords * UserRecordSize);
    users.resize(size);
    uint32_t got = 0;
    if (e == DosOk && size > 0) e = Dos_Read(f, users.data(), size, got);
    if (e == DosOk && got < size) e = DosReadFault;
    Dos_Close(f);
  }
  if (e == DosFileNotFound) {
    error = "'" + user + "' is not listed: there is no " + Spell_Utf8(users_name);
    return false;
  }
  if (e != DosOk) {
    error = "cannot read " + Spell_Utf8(users_name) + " (" + Dos_Error_Text(e) + ")";
    return false;
  }
  if (Find_User_Record(users, name) < 0) {
    error = "'" + user + "' is not listed in " + Spell_Utf8(users_name);
    return false;
  }
  Text first, rest;
  Split_User_Name(name, first, rest);
  file = Personal_File_Name(first, rest);
  if (file.Len <= 1) {
    error = "the name '" + user + "' has no letters to make a personal file name of";
    return false;
  }
  const Text own = Dictionary_Own_File_Of(place.DictionaryDir, place.ProductDir, file);
  if (own.Len > 0) {
    error = "the personal file " + Spell_Utf8(file) + " of '" + user +
            "' would be the dictionary's own " + Spell_Utf8(own) + ": refused";
    return false;
  }
  return true;
}

// Beside an editor session (LEXIMEND holds the dictionary for as long as it runs) the
// files are read without the lock: the editor neither renames nor rewrites the pair, it
// only appends whole records, synced, and writes records of the same length in place,
// and the reading takes a record cut short at the end as the last one. (It completed any
// interrupted exchange itself when it started.) A rebuild, or any other writer, is waited
// for and refuses the reading as before.
bool Spell_Read_Files(const Speller& s, SpellWordSink sink, SpellRead& read, std::string& error) {
  bool took = false, by_editor = false;
  if (!Take_Lock(s, DictLockShared, took, error, &by_editor)) {
    if (!by_editor) return false;
    error.clear();
    bool ok = Read_Pair(s, sink, read, error);
    if (ok && s.PersonalName.Len > 0) {
      ok = Read_Personal(s, sink, read.Personal, read.PersonalStamp, read.PersonalWords, error);
    }
    return ok;
  }
  bool ok = Complete_Exchange_If_Any(s, took, error);
  if (ok) ok = Read_Pair(s, sink, read, error);
  if (ok && s.PersonalName.Len > 0) {
    ok = Read_Personal(s, sink, read.Personal, read.PersonalStamp, read.PersonalWords, error);
  }
  Let_Go(took);
  return ok;
}

void Spell_Current_Stamps(const Speller& s, SpellStamp& index, SpellStamp& data,
                          SpellStamp& personal) {
  index = Stamp_Of(s.Place.DictionaryDir + Text_Of(IndexName), s.IndexStamp);
  data = Stamp_Of(s.Place.DictionaryDir + Text_Of(DataName), s.DataStamp);
  personal = s.PersonalName.Len > 0 ? Stamp_Of(s.Place.DictionaryDir + s.PersonalName, s.PersonalStamp)
                                    : SpellStamp{};
}

bool Spell_Same_Stamp(const SpellStamp& a, const SpellStamp& b) {
  return a.Exists == b.Exists && a.Dev == b.Dev && a.Ino == b.Ino && a.Size == b.Size &&
         a.ModifiedNs == b.ModifiedNs && a.ChangedNs == b.ChangedNs && a.HostPath == b.HostPath;
}

bool Spell_Append_Personal(const Speller& s, const std::vector<Text>& words, SpellWordSink sink,
                           WordSet& personal, SpellStamp& stamp, uint32_t& count,
                           std::string& error) {
  if (s.PersonalName.Len == 0) {
    error = "no user is named";
    return false;
  }
  bool took = false;
  if (!Take_Lock(s, DictLockExclusive, took, error)) return false;
  const Text name = s.Place.DictionaryDir + s.PersonalName;
  const std::string shown = Spell_Utf8(name);
  // The words the file holds now, as stored: another program may have added some.
  WordSet stored;
  SpellStamp before;
  uint32_t n = 0;
  bool ok = Read_Personal(s, Keep_Stored, &stored, before, n, error);
  std::vector<Text> fresh;
  for (const Text& w : words) {
    if (ok && !Word_Set_Has(stored, w.Ch, w.Len)) {
      fresh.push_back(w);
      Word_Set_Insert(stored, w.Ch, w.Len);
    }
  }
  int e = DosOk;
  if (ok && !fresh.empty()) {
    DosFile f;
    if (before.Exists) {
      // After the last whole record: one cut short by a stopped write is dropped first,
      // as the programs do before they append.
      e = Dos_Open(f, name);
      bool dropped = false;
      if (e == DosOk) e = Drop_Cut_Record_Of_File(f, 0, dropped);
      for (size_t i = 0; e == DosOk && i < fresh.size(); i++) {
        bool room = true;
        e = Append_Record(f, fresh[i], room);
        if (e == DosOk && !room) e = DosWriteFault;
      }
      if (e == DosOk) e = Dos_Sync(f);
      if (f.Fd >= 0) {
        int c = Dos_Close(f);
        if (e == DosOk) e = c;
      }
    } else {
      // A new file is written whole beside its place and takes its name in one step.
      e = Dos_Create_Temp(f, Text_Of(NewPersonalTemp), name);
      for (size_t i = 0; e == DosOk && i < fresh.size(); i++) {
        bool room = true;
        e = Append_Record(f, fresh[i], room);
      }
      if (e == DosOk) {
        e = Dos_Commit_Temp(f, name);
      } else if (f.Fd >= 0) {
        const Text temp = f.Name;
        Dos_Close(f);
        Dos_Erase(temp);
      }
    }
    if (e != DosOk) {
      ok = false;
      error = "cannot write the personal dictionary " + shown + " (" + Dos_Error_Text(e) + ")";
    }
  }
  if (ok) ok = Read_Personal(s, sink, &personal, stamp, count, error);
  Let_Go(took);
  return ok;
}
