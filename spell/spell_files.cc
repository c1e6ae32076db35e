// The spell checker's one way to the dictionary's files: where they are, the live words
// of the pair and of a personal dictionary read through a window of fixed size under the
// shared lock, their stamps, and words appended to a personal dictionary under the
// exclusive lock. The record layout is the dictionary's own (common/dict.h); the user
// list and the personal file names are common/personal_name.h's.
//
// Choices made here:
// - The readers read the whole data area in file order, the buckets and then the
//   unsorted area, as kxdict export does: every live record is a word of the dictionary,
//   whether or not a bucket walk would reach it. Killed records and records of length 0
//   are stepped over; a record that the end of the file cuts short is no word.
// - Nothing here may end the program (the checker runs inside other programs too): the
//   routines of common/dict.h that stop on an I/O error are run with the stop turned
//   into an error returned, and every other file operation's error is returned.
#include "spell/spell_files.h"

#include <algorithm>
#include <cstring>

#include "common/config.h"
#include "common/cp437.h"
#include "common/dict.h"
#include "common/dictlock.h"
#include "common/dosfile.h"
#include "common/exchange.h"
#include "common/hostfs.h"
#include "common/personal_files.h"
#include "common/personal_name.h"
#include "common/runstop.h"

namespace {

// Data offsets are signed 32-bit: nothing beyond 256 + 2^31 bytes of KX_DIC.DAT can be
// addressed, so a larger file is read as if it ended there.
constexpr uint64_t AddressableSize = HeaderSize + 0x80000000ull;
constexpr uint32_t WindowSize = 1u << 20;
// The temporary a new personal file is written under before it takes its name.
constexpr const char* NewPersonalTemp = "KXSPELL.$PD";

std::string Error_Text(int e) {
  switch (e) {
    case DosFileNotFound: return "file not found";
    case DosPathNotFound: return "path not found";
    case DosAccessDenied: return "access denied";
    case DosReadFault: return "read fault";
    case DosWriteFault: return "write fault (disk full?)";
    default: return "DOS error " + std::to_string(e);
  }
}

// A file read in order through a window of WindowSize bytes.
struct Window {
  DosFile* File = nullptr;
  uint64_t Size = 0;  // the bytes that can be read
  std::vector<uint8_t> Bytes;
  uint64_t Start = 0;
  uint32_t Have = 0;
  int Error = DosOk;
};

// Up to n (at most 256) bytes from pos on; got says how many (fewer at the end).
const uint8_t* Bytes_At(Window& w, uint64_t pos, uint32_t n, uint32_t& got) {
  got = 0;
  if (w.Error != DosOk || pos >= w.Size) return nullptr;
  uint64_t want = std::min<uint64_t>(n, w.Size - pos);
  if (pos < w.Start || pos + want > w.Start + w.Have) {
    if (w.Bytes.empty()) w.Bytes.resize(WindowSize);
    uint32_t len = static_cast<uint32_t>(std::min<uint64_t>(WindowSize, w.Size - pos));
    uint32_t read = 0;
    w.Error = Dos_Seek(*w.File, static_cast<uint32_t>(pos));
    if (w.Error == DosOk) w.Error = Dos_Read(*w.File, w.Bytes.data(), len, read);
    if (w.Error == DosOk && read < len) w.Error = DosReadFault;  // the file shrank
    if (w.Error != DosOk) return nullptr;
    w.Start = pos;
    w.Have = read;
  }
  got = static_cast<uint32_t>(want);
  return w.Bytes.data() + (pos - w.Start);
}

// The live records from pos to limit, in file order, each given to sink (markers too
// when markers is false: they are skipped). Returns the number of live records taken, or
// stops at a read error (w.Error).
uint32_t Walk_Records(Window& w, uint64_t pos, uint64_t limit, bool skip_markers,
                      SpellWordSink sink, WordSet* set) {
  uint32_t taken = 0;
  Text word;
  while (pos < limit) {
    uint32_t got = 0;
    const uint8_t* b = Bytes_At(w, pos, 1, got);
    if (got == 0) break;
    const uint8_t n = b[0];
    if (n == 0) {  // a record of length 0 counts as killed
      pos++;
      continue;
    }
    b = Bytes_At(w, pos + 1, n, got);
    if (got < n) break;  // cut short by the end of the file (or a read that failed)
    word.Len = n;
    std::memcpy(word.Ch, b, n);
    pos += 1u + n;
    if (Is_Killed(word)) continue;
    if (skip_markers && n >= 5 && std::memcmp(word.Ch, "*PDF*", 5) == 0) continue;
    taken++;
    if (set != nullptr) sink(*set, word.Ch, n);
  }
  return taken;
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

// Runs a routine of the common layer that ends the program on an I/O error, with that
// stop turned into a returned error (0: none): its "Runtime error" line is caught, not
// written.
template <typename F>
int Without_Stop(F f) {
  bool saved_throws = StopThrows;
  std::string* saved_capture = OutCapture;
  std::string caught;
  StopThrows = true;
  OutCapture = &caught;
  int code = 0;
  try {
    f();
  } catch (const ProgramExit& e) {
    code = e.Code != 0 ? e.Code : DosReadFault;
  }
  StopThrows = saved_throws;
  OutCapture = saved_capture;
  return code;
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
            Error_Text(e) + ")";
    return false;
  }
  return true;
}

bool Read_Pair(const Speller& s, SpellWordSink sink, SpellRead& read, std::string& error) {
  const Text index_name = s.Place.DictionaryDir + Text_Of("KX_DIC.IDX");
  const Text data_name = s.Place.DictionaryDir + Text_Of("KX_DIC.DAT");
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
  Window w;
  w.File = &data;
  w.Size = std::min<uint64_t>(read.DataStamp.Size, AddressableSize);
  uint32_t got = 0;
  const uint8_t* h = w.Size >= HeaderSize ? Bytes_At(w, 252, 4, got) : nullptr;
  if (got < 4) {
    Dos_Close(data);
    error = Spell_Utf8(data_name) + ": " +
            (w.Error != DosOk ? "cannot be read (" + Error_Text(w.Error) + ")"
                              : std::string("shorter than its 256-byte header"));
    return false;
  }
  int32_t unsorted = static_cast<int32_t>(static_cast<uint32_t>(h[0]) | static_cast<uint32_t>(h[1]) << 8 |
                                          static_cast<uint32_t>(h[2]) << 16 |
                                          static_cast<uint32_t>(h[3]) << 24);
  if (Is_Marker_Offset(unsorted)) unsorted = DefaultUnsortedOffset;
  // An unsorted offset outside the data area leaves no unsorted area: the bucket area
  // runs to the end, as kxdict export reads such a file.
  uint64_t bucket_end = w.Size, unsorted_start = w.Size;
  if (unsorted >= 0 && static_cast<uint64_t>(unsorted) <= w.Size - HeaderSize) {
    bucket_end = unsorted_start = HeaderSize + static_cast<uint64_t>(unsorted);
  }
  if (read.Main != nullptr) {
    Word_Set_Clear(*read.Main);
    read.Main->Block.reserve(static_cast<size_t>(w.Size - HeaderSize));
  }
  read.MainWords = Walk_Records(w, HeaderSize, bucket_end, false, sink, read.Main);
  if (w.Error == DosOk) read.MainWords += Walk_Records(w, unsorted_start, w.Size, false, sink, read.Main);
  Dos_Close(data);
  if (w.Error != DosOk) {
    error = Spell_Utf8(data_name) + " cannot be read (" + Error_Text(w.Error) + ")";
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
    error = "cannot read the personal dictionary " + Spell_Utf8(name) + " (" + Error_Text(e) + ")";
    return false;
  }
  stamp = Stamp_Of_Host(f.HostPath);
  Window w;
  w.File = &f;
  w.Size = std::min<uint64_t>(stamp.Size, 0xFFFFFFFFull);
  count = Walk_Records(w, 0, w.Size, true, sink, set);
  Dos_Close(f);
  if (w.Error != DosOk) {
    error = "cannot read the personal dictionary " + Spell_Utf8(name) + " (" + Error_Text(w.Error) + ")";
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

  const Text users_name = place.ProductDir + Text_Of("KXUSRDIC.IDX");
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
    error = "cannot read " + Spell_Utf8(users_name) + " (" + Error_Text(e) + ")";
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
  index = Stamp_Of(s.Place.DictionaryDir + Text_Of("KX_DIC.IDX"), s.IndexStamp);
  data = Stamp_Of(s.Place.DictionaryDir + Text_Of("KX_DIC.DAT"), s.DataStamp);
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
      if (e == DosOk) e = Without_Stop([&] { Drop_Cut_Record(f, 0, "Spell_Save"); });
      for (size_t i = 0; e == DosOk && i < fresh.size(); i++) {
        bool room = true;
        e = Without_Stop([&] { room = Append_Word_Record(f, fresh[i]); });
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
        e = Without_Stop([&] { Append_Word_Record(f, fresh[i]); });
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
      error = "cannot write the personal dictionary " + shown + " (" + Error_Text(e) + ")";
    }
  }
  if (ok) ok = Read_Personal(s, sink, &personal, stamp, count, error);
  Let_Go(took);
  return ok;
}
