// The Enchant provider of the Kelvaxion dictionaries: programs that check spelling
// through Enchant (enchant-2, editors, mail and office programs) check against a
// Kelvaxion main dictionary and, when the configuration names a user, that user's
// personal dictionary. Which dictionaries are served under which tags is said in
// kelvaxion.conf (provider_conf.h).
//
// Enchant loads this library into other programs, so:
// - Nothing here ends the process or writes to its standard output or standard error:
//   every failure is an error given to Enchant (enchant_dict_set_error,
//   enchant_provider_set_error), and no exception leaves an entry point.
// - Programs may use Enchant from several threads, each with its own broker; every
//   broker loads its own provider. The checker and the host file layer keep state for
//   the whole process (the one dictionary lock, the table of open files), so every call
//   that reaches them holds ProviderMutex. A dictionary itself is used by one thread at a
//   time, as Enchant requires of its callers.
// - Only the entry points are exported (kelvaxion_provider.map): the program's own
//   symbols never meet the checker's.
//
// Choices made here:
// - The dictionary is read when a program asks for it, under the shared lock, which is
//   let go at once. Its files are looked at again at most once a second, at a check or a
//   suggestion, and read again when they changed (a word added by LEXIMEND or kxdict, a
//   rebuild), so a program kept open for hours sees the words added since.
// - A word added to the personal dictionary is written at once, under the exclusive
//   lock. When another program holds the dictionary, the word is accepted and kept; it
//   is written at the next addition, at a check or suggestion five seconds later or more,
//   or when the program gives the dictionary back. Enchant keeps every added word in its
//   own word list too, so even a word that could never be written stays known to
//   Enchant's programs.
// - Without a user, an added word is known for the session, and kept by Enchant's own
//   word list for later sessions; the Kelvaxion files are not changed.
#include <enchant-provider.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/dosfile.h"
#include "enchant/provider_conf.h"
#include "spell/speller.h"

extern "C" {
EnchantProvider* init_enchant_provider(void);
}

namespace {

using Clock = std::chrono::steady_clock;

// Every call into the checker and the host file layer, from any thread.
std::mutex ProviderMutex;

constexpr auto RefreshEvery = std::chrono::seconds(1);
constexpr auto SaveRetryEvery = std::chrono::seconds(5);

constexpr const char* ProviderName = "kelvaxion";
constexpr const char* ProviderDescription = "Kelvaxion Provider";
// The characters beside the letters that words may hold (inside a word only).
constexpr const char* ExtraWordCharacters = "'\xE2\x80\x99-";

// A provider's own state (one per broker).
struct ProviderState {
  // Enchant asks for "kelvaxion" right after "kelvaxion_WORK" failed (its fall-back from
  // "en_GB" to "en"); that request is refused once, so that a dictionary that cannot be
  // opened is not quietly replaced by another one (and words added go to no other
  // user's personal dictionary).
  std::string RefusedFallback;
  std::string RefusedError;  // the error of the tag that failed, said again then
};

ProviderState* State_Of(EnchantProvider* me) { return static_cast<ProviderState*>(me->user_data); }

// One dictionary that a program asked for.
struct ProviderDict {
  Speller S;
  std::string Tag;
  Clock::time_point LastLook, LastSave;
};

ProviderDict* Dict_Of(EnchantDict* me) { return static_cast<ProviderDict*>(me->user_data); }

// A message as Enchant takes it: valid UTF-8.
std::string Valid_Utf8(const std::string& message) {
  if (g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) {
    return message;
  }
  std::string out;
  const char* p = message.data();
  const char* end = p + message.size();
  while (p < end) {
    const gchar* stop = nullptr;
    g_utf8_validate(p, end - p, &stop);
    out.append(p, stop);
    if (stop < end) {
      out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not UTF-8
      stop++;
    }
    p = stop;
  }
  return out;
}

void Dict_Error(EnchantDict* me, const std::string& message) {
  try {
    enchant_dict_set_error(me, Valid_Utf8(message).c_str());
  } catch (...) {
    // Out of memory for the message itself: the call still fails as it says.
  }
}

void Provider_Error(EnchantProvider* me, const std::string& message) {
  try {
    enchant_provider_set_error(me, Valid_Utf8(message).c_str());
  } catch (...) {
  }
}

// A list of strings as Enchant frees it (g_strfreev): null-terminated, each string and
// the list from glib's heap. Null when memory ran out (glib's own allocators would end
// the process instead).
char** String_List(const std::vector<std::string>& items) {
  char** list = static_cast<char**>(g_try_malloc0_n(items.size() + 1, sizeof(char*)));
  if (list == nullptr) return nullptr;
  for (size_t i = 0; i < items.size(); i++) {
    list[i] = static_cast<char*>(g_try_malloc(items[i].size() + 1));
    if (list[i] == nullptr) {
      g_strfreev(list);
      return nullptr;
    }
    std::memcpy(list[i], items[i].c_str(), items[i].size() + 1);
  }
  return list;
}

// What an exception that reached an entry point says.
std::string Failure_Text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::bad_alloc&) {
    return "Kelvaxion provider: out of memory";
  } catch (...) {
    return "Kelvaxion provider: internal error";
  }
}

// ---------------------------------------------------------------------------------
// The configuration

// A small regular file's text; false when it is missing, no regular file, too large or
// unreadable (a FIFO in its place is not waited for).
bool Read_Small_File(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<uint64_t>(st.st_size) <= ProviderMaxConfBytes;
  text.clear();
  char buf[4096];
  while (ok) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(buf, static_cast<size_t>(got));
    if (text.size() > ProviderMaxConfBytes) ok = false;
  }
  close(fd);
  return ok;
}

// The entries of every configuration file, in Enchant's order of its configuration
// directories (Enchant's own, the system's, the user's), the later ones overriding.
void Read_Entries(std::vector<ProviderEntry>& entries) {
  Provider_Default_Entries(entries);
  const gchar* home = g_get_home_dir();
  GSList* dirs = enchant_get_conf_dirs();
  for (GSList* d = dirs; d != nullptr; d = d->next) {
    std::string path = std::string(static_cast<const char*>(d->data)) + "/" + ProviderConfName;
    std::string text;
    if (Read_Small_File(path, text)) Provider_Parse_Conf(text, path, home ? home : "", entries);
  }
  g_slist_free_full(dirs, g_free);
}

SpellSource Source_Of(const ProviderEntry& e) {
  SpellSource source;
  source.ConfigDir = e.ConfigDir;
  source.User = e.User;
  // No program name: the lock would give the host program that name.
  source.Program = nullptr;
  return source;
}

// True when the entry's KELVX.CFG is found and names a directory that is there.
bool Can_Serve(const ProviderEntry& e) {
  if (!e.Problem.empty()) return false;
  SpellPlace place;
  std::string error;
  if (!Spell_Locate(Source_Of(e), place, error)) return false;
  std::string host;
  return Dos_Resolve(place.DictionaryDir, false, host) == DosOk;
}

// ---------------------------------------------------------------------------------
// What counts as a word character, for Enchant's splitting of a text into words: the
// checker's own rule (the letters of code page 437 and the letters it lacks; an
// apostrophe, ’ or a hyphen inside a word only).

enum : uint8_t { CharOther = 0, CharLetter = 1, CharInner = 2 };

uint8_t Class_Of(uint32_t uc) {
  gchar utf8[8];
  gint n = g_unichar_to_utf8(uc, utf8);
  SpellLine line;
  Spell_Decode(std::string_view(utf8, static_cast<size_t>(n)), EncodingUtf8, line);
  if (line.Chars.size() != 1) return CharOther;
  if (line.Chars[0] == '\'' || line.Chars[0] == '-') return CharInner;
  std::vector<SpellSpan> words;
  Spell_Words(line, SpellWordRules{}, words);
  return words.empty() ? CharOther : CharLetter;
}

// The classes of the Basic Multilingual Plane, worked out once.
std::once_flag PlaneOnce;
std::array<uint8_t, 0x10000>* Plane = nullptr;

void Fill_Plane() {
  auto* table = new (std::nothrow) std::array<uint8_t, 0x10000>;
  if (table == nullptr) return;
  for (uint32_t u = 0; u < 0x10000; u++) (*table)[u] = Class_Of(u);
  Plane = table;
}

// The table is freed when the library is unloaded.
struct PlaneKeeper {
  ~PlaneKeeper() { delete Plane; }
} KeepPlane;

uint8_t Char_Class(uint32_t uc) {
  try {
    std::call_once(PlaneOnce, Fill_Plane);
    if (uc < 0x10000 && Plane != nullptr) return (*Plane)[uc];
    return uc <= 0x10FFFF ? Class_Of(uc) : uint8_t{CharOther};
  } catch (...) {
    return CharOther;
  }
}

// ---------------------------------------------------------------------------------
// A dictionary's calls

// Looks at the files when a second has passed since the last look (reading them again
// when they changed), and tries again to save words that are waiting.
void Keep_Fresh(ProviderDict& d) {
  Clock::time_point now = Clock::now();
  std::string message;
  if (now - d.LastLook >= RefreshEvery) {
    Spell_Refresh(d.S, message);  // on failure the words read before stay in use
    d.LastLook = Clock::now();
  }
  if (!d.S.Pending.empty() && now - d.LastSave >= SaveRetryEvery) {
    Spell_Save(d.S, message);
    d.LastSave = Clock::now();
  }
}

int Dict_Check(EnchantDict* me, const char* const word, size_t len) {
  try {
    std::lock_guard<std::mutex> hold(ProviderMutex);
    ProviderDict& d = *Dict_Of(me);
    Keep_Fresh(d);
    return Spell_Check_Utf8(d.S, std::string_view(word, len)) ? 0 : 1;
  } catch (...) {
    Dict_Error(me, Failure_Text(std::current_exception()));
    return -1;
  }
}

char** Dict_Suggest(EnchantDict* me, const char* const word, size_t len, size_t* out_n) {
  *out_n = 0;
  try {
    std::vector<std::string> found;
    {
      std::lock_guard<std::mutex> hold(ProviderMutex);
      ProviderDict& d = *Dict_Of(me);
      Keep_Fresh(d);
      found = Spell_Suggest_Utf8(d.S, std::string_view(word, len));
    }
    if (found.empty()) return nullptr;
    char** list = String_List(found);
    if (list == nullptr) throw std::bad_alloc();
    *out_n = found.size();
    return list;
  } catch (...) {
    Dict_Error(me, Failure_Text(std::current_exception()));
    return nullptr;
  }
}

void Dict_Add_To_Personal(EnchantDict* me, const char* const word, size_t len) {
  try {
    std::lock_guard<std::mutex> hold(ProviderMutex);
    ProviderDict& d = *Dict_Of(me);
    SpellAddResult r = Spell_Add_Personal_Utf8(d.S, std::string_view(word, len));
    if (d.S.PersonalName.Len == 0) return;  // no user: Enchant's own word list keeps it
    if (r == SpellAddSessionOnly) {
      Dict_Error(me, "'" + std::string(word, len) +
                         "' cannot be stored in a Kelvaxion dictionary: it is known for this "
                         "session only");
      return;
    }
    std::string message;
    d.LastSave = Clock::now();
    if (!Spell_Save(d.S, message)) {
      Dict_Error(me, "The personal dictionary was not written now (" + message +
                         "): the word is kept and written later");
    }
  } catch (...) {
    Dict_Error(me, Failure_Text(std::current_exception()));
  }
}

void Dict_Add_To_Session(EnchantDict* me, const char* const word, size_t len) {
  try {
    std::lock_guard<std::mutex> hold(ProviderMutex);
    Spell_Add_Session_Utf8(Dict_Of(me)->S, std::string_view(word, len));
  } catch (...) {
    Dict_Error(me, Failure_Text(std::current_exception()));
  }
}

const char* Dict_Extra_Word_Characters(EnchantDict*) { return ExtraWordCharacters; }

// n: 0 the first character of a word, 1 one inside it, 2 the last.
int Dict_Is_Word_Character(EnchantDict*, uint32_t uc, size_t n) {
  uint8_t c = Char_Class(uc);
  return c == CharLetter || (c == CharInner && n == 1);
}

// ---------------------------------------------------------------------------------
// The provider's calls

// The part of a tag before its first "_", which Enchant asks for when the tag failed
// (empty when the tag has none).
std::string Fallback_Of(const std::string& tag) {
  size_t under = tag.find('_');
  return under == std::string::npos ? std::string() : tag.substr(0, under);
}

EnchantDict* Provider_Request_Dict(EnchantProvider* me, const char* const tag) {
  ProviderDict* d = nullptr;
  ProviderState& state = *State_Of(me);
  try {
    std::string refused;
    std::swap(refused, state.RefusedFallback);
    if (!refused.empty() && refused == tag) {
      // Said again: the providers asked before this one have set errors of their own.
      Provider_Error(me, state.RefusedError);
      return nullptr;
    }
    std::lock_guard<std::mutex> hold(ProviderMutex);
    std::vector<ProviderEntry> entries;
    Read_Entries(entries);
    const ProviderEntry* e = Provider_Find_Entry(entries, tag);
    if (e == nullptr) return nullptr;  // not a tag of ours: another provider's, or none
    if (!e->Problem.empty()) {
      Provider_Error(me, e->Problem);
      state.RefusedFallback = Fallback_Of(e->Tag);
      state.RefusedError = e->Problem;
      return nullptr;
    }
    d = new ProviderDict;
    d->Tag = e->Tag;
    std::string error;
    if (!Spell_Open(d->S, Source_Of(*e), error)) {
      state.RefusedError = "Kelvaxion dictionary " + e->Tag + ": " + error;
      Provider_Error(me, state.RefusedError);
      state.RefusedFallback = Fallback_Of(e->Tag);
      delete d;
      return nullptr;
    }
    d->LastLook = d->LastSave = Clock::now();
    // From now on a check never waits for another program's writing: a refresh or a save
    // that finds the dictionary busy is tried again at a later call.
    d->S.LockWaitMs = 0;
    EnchantDict* dict = g_try_new0(EnchantDict, 1);
    if (dict == nullptr) throw std::bad_alloc();
    dict->user_data = d;
    dict->check = Dict_Check;
    dict->suggest = Dict_Suggest;
    dict->add_to_personal = Dict_Add_To_Personal;
    dict->add_to_session = Dict_Add_To_Session;
    dict->get_extra_word_characters = Dict_Extra_Word_Characters;
    dict->is_word_character = Dict_Is_Word_Character;
    return dict;
  } catch (...) {
    if (d != nullptr) {
      Spell_Close(d->S);
      delete d;
    }
    Provider_Error(me, Failure_Text(std::current_exception()));
    return nullptr;
  }
}

void Provider_Dispose_Dict(EnchantProvider* me, EnchantDict* dict) {
  ProviderDict* d = Dict_Of(dict);
  try {
    std::lock_guard<std::mutex> hold(ProviderMutex);
    std::string message;
    if (!d->S.Pending.empty() && !Spell_Save(d->S, message)) {
      Provider_Error(me, "Kelvaxion dictionary " + d->Tag + ": words added were not written "
                             "to the personal dictionary (" + message + "); Enchant's own "
                             "word list keeps them");
    }
    Spell_Close(d->S);
  } catch (...) {
    Provider_Error(me, Failure_Text(std::current_exception()));
  }
  delete d;
  g_free(dict);
}

int Provider_Dictionary_Exists(EnchantProvider* me, const char* const tag) {
  State_Of(me)->RefusedFallback.clear();
  try {
    std::lock_guard<std::mutex> hold(ProviderMutex);
    std::vector<ProviderEntry> entries;
    Read_Entries(entries);
    const ProviderEntry* e = Provider_Find_Entry(entries, tag);
    return e != nullptr && Can_Serve(*e);
  } catch (...) {
    return 0;
  }
}

char** Provider_List_Dicts(EnchantProvider* me, size_t* out_n) {
  *out_n = 0;
  State_Of(me)->RefusedFallback.clear();
  try {
    std::vector<std::string> tags;
    {
      std::lock_guard<std::mutex> hold(ProviderMutex);
      std::vector<ProviderEntry> entries;
      Read_Entries(entries);
      for (const ProviderEntry& e : entries) {
        if (Can_Serve(e)) tags.push_back(e.Tag);
      }
    }
    if (tags.empty()) return nullptr;
    char** list = String_List(tags);
    if (list == nullptr) return nullptr;
    *out_n = tags.size();
    return list;
  } catch (...) {
    return nullptr;
  }
}

const char* Provider_Identify(EnchantProvider*) { return ProviderName; }
const char* Provider_Describe(EnchantProvider*) { return ProviderDescription; }

void Provider_Dispose(EnchantProvider* me) {
  delete State_Of(me);
  g_free(me);
}

}  // namespace

EnchantProvider* init_enchant_provider(void) {
  EnchantProvider* p = g_try_new0(EnchantProvider, 1);
  if (p == nullptr) return nullptr;
  p->user_data = new (std::nothrow) ProviderState;
  if (p->user_data == nullptr) {
    g_free(p);
    return nullptr;
  }
  p->dispose = Provider_Dispose;
  p->request_dict = Provider_Request_Dict;
  p->dispose_dict = Provider_Dispose_Dict;
  p->dictionary_exists = Provider_Dictionary_Exists;
  p->identify = Provider_Identify;
  p->describe = Provider_Describe;
  p->list_dicts = Provider_List_Dicts;
  return p;
}
