// DOS names on the Linux file system: resolution (exact first, then ignoring ASCII case,
// with each directory's listing kept for the run) and full-path expansion.
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "common/dosfile_internal.h"

static bool Is_Separator(uint8_t c) { return c == '\\' || c == '/'; }

static uint8_t Ascii_Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Where a name's components begin: after its drive letter and colon, if any.
static int Components_Start(const Text& name, uint8_t& drive) {
  drive = 0;
  if (name.Len >= 2 && name.Ch[1] == ':') {
    uint8_t c = Ascii_Upper(name.Ch[0]);
    if (c >= 'A' && c <= 'Z') {
      drive = c;
      return 2;
    }
  }
  return 0;
}

DosName Split_Dos_Name(const Text& name) {
  DosName d;
  int first = Components_Start(name, d.Drive);
  if (first < name.Len && Is_Separator(name.Ch[first])) d.Absolute = true;
  // The components counted first, so that the list is made once.
  size_t count = 0;
  for (int i = first; i < name.Len; i++) {
    if (!Is_Separator(name.Ch[i]) && (i == first || Is_Separator(name.Ch[i - 1]))) count++;
  }
  d.Parts.reserve(count);
  for (int i = first; i < name.Len;) {
    if (Is_Separator(name.Ch[i])) {
      i++;
      continue;
    }
    int j = i;
    while (j < name.Len && !Is_Separator(name.Ch[j])) j++;
    d.Parts.emplace_back(reinterpret_cast<const char*>(name.Ch + i), static_cast<size_t>(j - i));
    i = j;
  }
  d.TrailingSeparator = name.Len > 0 && Is_Separator(name.Ch[name.Len - 1]);
  return d;
}

bool Names_A_File(const Text& name) {
  uint8_t drive;
  int first = Components_Start(name, drive);
  if (name.Len == 0 || Is_Separator(name.Ch[name.Len - 1])) return false;
  return first < name.Len;  // the last byte is then part of a component
}

Text Dos_Dir_Part(const Text& name) {
  Text r = name;
  while (r.Len > 0 && !Is_Separator(r.Ch[r.Len - 1])) r.Len--;
  if (r.Len == 0 && name.Len >= 2 && name.Ch[1] == ':') r.Len = 2;
  return r;
}

// dir and part joined into out (whose buffer is used again).
static void Join_Host_Into(std::string& out, const std::string& dir, const std::string& part) {
  out.clear();
  out.reserve(dir.size() + 1 + part.size());
  out += dir;
  if (!dir.empty() && dir.back() != '/') out.push_back('/');
  out += part;
}

static std::string Join_Host(const std::string& dir, const std::string& part) {
  std::string r;
  Join_Host_Into(r, dir, part);
  return r;
}

// ---------------------------------------------------------------------------------
// The listings of directories, kept for the run
//
// A case-insensitive look-up reads the whole directory, which costs as much as the
// directory is large: a dictionary in a folder beside thousands of other files would
// pay for them at every name. So each directory's listing is kept for the run and used
// again while the directory is the one listed (device and inode) and its time of last
// change is the one it had then: a name made, removed or renamed in it, by this program
// or by another, changes that time, and the directory is then listed afresh. A listing
// of a directory changed within the present tick of the file system's clock is used once
// and not kept (a change in the same tick could leave the time as it was). An exact name
// is always tried on the host first, and a name matched in a kept listing is looked at
// on the host before it is used: when it has gone, the directory is listed afresh.

// One directory's names, found by a hash of their bytes with ASCII letters upper-cased (a
// sort of the names themselves would cost more than the listing); with the status of the
// directory when it was listed.
struct DirListing {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  int64_t ChangedNs = 0;
  std::vector<std::string> Names;  // as listed, then those added; a removed one is emptied
  std::vector<std::pair<uint64_t, uint32_t>> Keys;  // (hash, index in Names), sorted
};

// The names part's state: the listings kept, by host directory path as the resolution
// forms it ("" for the current directory), the back end they came from, the number of
// names they hold, and the listing in use that is not kept.
struct NameCacheState {
  const HostFs* Backend = nullptr;
  std::unordered_map<std::string, DirListing> Dirs;
  size_t KeptNames = 0;
  DirListing Unkept;
};
static NameCacheState NameCache;

// At most this many names are kept, over all the listings (some 40 MB); a directory of
// more is listed at each look-up, as if nothing were kept.
constexpr size_t MaxKeptNames = size_t{1} << 20;

static bool Same_Ignoring_Case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Ascii_Upper(static_cast<uint8_t>(a[i])) != Ascii_Upper(static_cast<uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

// FNV-1a over the bytes with ASCII letters upper-cased: names that match ignoring case
// share it.
static uint64_t Upper_Hash(const std::string& s) {
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= Ascii_Upper(static_cast<uint8_t>(c));
    h *= 1099511628211ull;
  }
  return h;
}

// The keys of the listing's names that have the hash h.
static std::pair<std::vector<std::pair<uint64_t, uint32_t>>::iterator,
                 std::vector<std::pair<uint64_t, uint32_t>>::iterator>
Keys_Of(DirListing& l, uint64_t h) {
  auto lo = std::lower_bound(l.Keys.begin(), l.Keys.end(), std::make_pair(h, uint32_t{0}));
  auto hi = lo;
  while (hi != l.Keys.end() && hi->first == h) ++hi;
  return {lo, hi};
}

static void Forget_Listings() {
  NameCache.Dirs.clear();
  NameCache.KeptNames = 0;
}

static void Forget_Listing(const std::string& dir) {
  auto it = NameCache.Dirs.find(dir);
  if (it == NameCache.Dirs.end()) return;
  NameCache.KeptNames -= it->second.Keys.size();
  NameCache.Dirs.erase(it);
}

// The listing of dir, whose status st (have_st: it could be taken) was taken just now:
// the kept one while the directory is unchanged, else a fresh one (fresh is then true).
// Null when the directory cannot be listed.
static DirListing* Listing_Of(const std::string& dir, const HostStat& st, bool have_st,
                                    bool& fresh) {
  if (NameCache.Backend != Host) {
    Forget_Listings();
    NameCache.Backend = Host;
  }
  fresh = false;
  auto it = NameCache.Dirs.find(dir);
  if (it != NameCache.Dirs.end()) {
    DirListing& kept = it->second;
    if (have_st && kept.Dev == st.Dev && kept.Ino == st.Ino && kept.ChangedNs == st.ChangedNs) {
      return &kept;
    }
    Forget_Listing(dir);
  }
  fresh = true;
  DirListing& l = NameCache.Unkept;
  l.Dev = st.Dev;
  l.Ino = st.Ino;
  l.ChangedNs = st.ChangedNs;
  l.Keys.clear();
  if (Host->List_Dir(dir.empty() ? "." : dir.c_str(), l.Names) != 0) return nullptr;
  l.Keys.reserve(l.Names.size());
  for (size_t i = 0; i < l.Names.size(); i++) {
    l.Keys.emplace_back(Upper_Hash(l.Names[i]), static_cast<uint32_t>(i));
  }
  std::sort(l.Keys.begin(), l.Keys.end());
  bool settled = false;
  if (!have_st || Host->Stamp_Settled(st.ChangedNs, settled) != 0 || !settled ||
      l.Keys.size() > MaxKeptNames) {
    return &l;
  }
  if (NameCache.KeptNames + l.Keys.size() > MaxKeptNames) Forget_Listings();
  NameCache.KeptNames += l.Keys.size();
  return &NameCache.Dirs.insert_or_assign(dir, std::move(l)).first->second;
}

// ---------------------------------------------------------------------------------
// Names changed by this program, with the listings kept up to date

// The directory part of a host path as the resolution forms it ("" for a bare name).
static std::string Host_Dir_Key(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string(1, '/') : path.substr(0, slash);
}

static std::string Host_Base_Name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Before this program changes a name in dir: true when the kept listing of dir is still
// the directory's present state (else it is dropped).
static bool Listing_Current(const std::string& dir) {
  if (NameCache.Backend != Host) return false;
  auto it = NameCache.Dirs.find(dir);
  if (it == NameCache.Dirs.end()) return false;
  HostStat st;
  const DirListing& l = it->second;
  if (Host->Stat(dir.empty() ? "." : dir.c_str(), st) == 0 && st.Dev == l.Dev &&
      st.Ino == l.Ino && st.ChangedNs == l.ChangedNs) {
    return true;
  }
  Forget_Listing(dir);
  return false;
}

// After the change: the listing of dir, current before it (was_current), takes the change
// (removed and added: names, either empty) and the directory's new status, when that
// status is settled; otherwise it is dropped and the next look-up lists the directory.
static void Listing_Changed(const std::string& dir, bool was_current, const std::string& removed,
                            const std::string& added) {
  auto it = NameCache.Dirs.find(dir);
  if (it == NameCache.Dirs.end()) return;
  DirListing& l = it->second;
  HostStat st;
  bool settled = false;
  if (!was_current || Host->Stat(dir.empty() ? "." : dir.c_str(), st) != 0 || st.Dev != l.Dev ||
      st.Ino != l.Ino || Host->Stamp_Settled(st.ChangedNs, settled) != 0 || !settled) {
    Forget_Listing(dir);
    return;
  }
  // Unchanged: the call changed no name here (a rename between two links of one file, an
  // open that created its file through a link).
  if (st.ChangedNs == l.ChangedNs) return;
  if (!removed.empty()) {
    auto [lo, hi] = Keys_Of(l, Upper_Hash(removed));
    for (auto k = lo; k != hi; ++k) {
      if (l.Names[k->second] == removed) {
        l.Names[k->second].clear();
        l.Keys.erase(k);
        NameCache.KeptNames--;
        break;
      }
    }
  }
  if (!added.empty()) {
    uint64_t h = Upper_Hash(added);
    auto [lo, hi] = Keys_Of(l, h);
    bool there = false;
    for (auto k = lo; k != hi; ++k) there = there || l.Names[k->second] == added;
    if (!there) {
      l.Keys.insert(hi, std::make_pair(h, static_cast<uint32_t>(l.Names.size())));
      l.Names.push_back(added);
      NameCache.KeptNames++;
    }
  }
  // The names removed are dropped once they are as many as those kept.
  if (l.Names.size() > 2 * l.Keys.size() + 64) {
    std::vector<std::string> names;
    names.reserve(l.Keys.size());
    for (auto& key : l.Keys) {
      names.push_back(std::move(l.Names[key.second]));
      key.second = static_cast<uint32_t>(names.size() - 1);
    }
    l.Names = std::move(names);
  }
  l.ChangedNs = st.ChangedNs;
}

int Names_Unlink(const std::string& path) {
  std::string dir = Host_Dir_Key(path);
  bool current = Listing_Current(dir);
  int e = Host->Unlink(path.c_str());
  Listing_Changed(dir, current && e == 0, Host_Base_Name(path), std::string());
  return e;
}

int Names_Rename(const std::string& from, const std::string& to, bool no_replace) {
  std::string a = Host_Dir_Key(from), b = Host_Dir_Key(to);
  bool current_a = Listing_Current(a);
  bool current_b = a == b ? current_a : Listing_Current(b);
  int e = Host->Rename(from.c_str(), to.c_str(), no_replace);
  if (a == b) {
    Listing_Changed(a, current_a && e == 0, Host_Base_Name(from), Host_Base_Name(to));
  } else {
    Listing_Changed(a, current_a && e == 0, Host_Base_Name(from), std::string());
    Listing_Changed(b, current_b && e == 0, std::string(), Host_Base_Name(to));
  }
  return e;
}

int Names_Open(const std::string& path, int flags, uint32_t mode, int& fd) {
  std::string dir = Host_Dir_Key(path);
  bool current = Listing_Current(dir);
  int e = Host->Open(path.c_str(), flags, mode, fd);
  Listing_Changed(dir, current && e == 0, std::string(), Host_Base_Name(path));
  return e;
}

// The first name of the listing that matches part ignoring ASCII case; empty when none.
// (The first by bytes when there are several.)
static std::string First_Match(DirListing& l, const std::string& part) {
  std::string best;
  auto [lo, hi] = Keys_Of(l, Upper_Hash(part));
  for (auto k = lo; k != hi; ++k) {
    const std::string& entry = l.Names[k->second];
    if (Same_Ignoring_Case(entry, part) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// The entry of dir that matches part ignoring ASCII case (the first by bytes when there
// are several); empty when none does. dir_st (have_st: it could be taken): the status of
// dir, taken just now. usable: st holds the entry's status (following links); false for
// a name that is there with nothing behind it (a dangling link).
static std::string Find_Ignoring_Case(const std::string& dir, HostStat dir_st, bool have_st,
                                      const std::string& part, HostStat& st, bool& usable) {
  for (int round = 0;; round++) {
    bool fresh;
    DirListing* l = Listing_Of(dir, dir_st, have_st, fresh);
    if (l == nullptr) return std::string();
    std::string entry = First_Match(*l, part);
    if (entry.empty()) return entry;
    std::string path = Join_Host(dir, entry);
    usable = Host->Stat(path.c_str(), st) == 0;
    HostStat link;
    if (usable || fresh || round > 0 || Host->Lstat(path.c_str(), link) == 0) return entry;
    // Gone since the listing was kept (a change in the same tick as the one before it).
    Forget_Listing(dir);
    have_st = Host->Stat(dir.empty() ? "." : dir.c_str(), dir_st) == 0;
  }
}

// Resolves the components of d from number first on, starting in the host directory
// path that the components before it resolved to. dir, when given, receives the host
// directory in which the last component is looked up.
static int Resolve_Parts(const DosName& d, size_t first, std::string path, bool for_create,
                         std::string& host_path, std::string* dir) {
  HostStat dir_st;  // the status of path, once taken
  bool have_dir_st = false;
  std::string exact;  // the component's host path: as written, then as found
  for (size_t k = first; k < d.Parts.size(); k++) {
    bool last = k + 1 == d.Parts.size();
    if (last && dir != nullptr) *dir = path;
    Join_Host_Into(exact, path, d.Parts[k]);
    HostStat st;
    bool found = false;
    int e = Host->Stat(exact.c_str(), st);
    if (e == 0) {
      found = true;
    } else if (e == ENOENT) {
      if (!have_dir_st) {
        have_dir_st = Host->Stat(path.empty() ? "." : path.c_str(), dir_st) == 0;
      }
      bool usable = false;
      std::string entry = Find_Ignoring_Case(path, dir_st, have_dir_st, d.Parts[k], st, usable);
      if (!entry.empty()) {
        Join_Host_Into(exact, path, entry);
        found = true;
        if (!usable) {
          if (!last) return DosPathNotFound;
          st = HostStat{};  // a dangling link: the name is there, its target is not
        }
      }
    } else {
      // Not there in another way (a file on the way, too long a name: 3; no permission,
      // a loop of links: 5), or a failure of the host's (an I/O error): its own error,
      // never taken for a name that is not there.
      return Dos_Error_Of(e, NameOp, exact);
    }
    if (!found) {
      if (!last) return DosPathNotFound;
      if (!for_create) return DosFileNotFound;
      host_path = std::move(exact);  // a new file keeps its name as written
      return DosOk;
    }
    if (!last && !Is_Directory_Mode(st.Mode)) return DosPathNotFound;
    path.swap(exact);  // the next component is looked up in it (exact's buffer reused)
    dir_st = st;
    have_dir_st = true;
  }
  host_path = std::move(path);
  return DosOk;
}

int Dos_Resolve(const Text& name, bool for_create, std::string& host_path) {
  DosName d = Split_Dos_Name(name);
  host_path.clear();
  if (d.Parts.empty()) {
    if (!d.Absolute) return DosPathNotFound;
    host_path.assign(1, '/');
    return DosOk;
  }
  return Resolve_Parts(d, 0, d.Absolute ? "/" : "", for_create, host_path, nullptr);
}

// When both names lie in a directory written alike, its components are looked up once
// (a look-up of each is a stat, and a listing where none is kept).
int Resolve_Pair(const Text& from, const Text& to, std::string& a, std::string& b) {
  DosName df = Split_Dos_Name(from), dt = Split_Dos_Name(to);
  a.clear();
  b.clear();
  std::string dir;
  int err = Resolve_Parts(df, 0, df.Absolute ? "/" : "", false, a, &dir);
  if (err != DosOk) return err;
  bool same_dir = df.Drive == dt.Drive && df.Absolute == dt.Absolute &&
                  df.Parts.size() == dt.Parts.size() &&
                  std::equal(df.Parts.begin(), df.Parts.end() - 1, dt.Parts.begin());
  if (same_dir) return Resolve_Parts(dt, dt.Parts.size() - 1, dir, true, b, nullptr);
  return Resolve_Parts(dt, 0, dt.Absolute ? "/" : "", true, b, nullptr);
}

Text Dos_Full_Path(const Text& path) {
  DosName d = Split_Dos_Name(path);
  std::vector<std::string> parts;
  if (!d.Absolute) {
    std::string host;
    if (Host->Getcwd(host) == 0) {
      std::string part;
      for (char c : host) {
        if (c == '/') {
          if (!part.empty()) parts.push_back(part);
          part.clear();
        } else {
          part.push_back(c);
        }
      }
      if (!part.empty()) parts.push_back(part);
    }
  }
  for (const std::string& p : d.Parts) {
    if (p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }
  std::string r;
  r.push_back(static_cast<char>(d.Drive != 0 ? d.Drive : 'C'));
  r += ":\\";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k > 0) r.push_back('\\');
    r += parts[k];
  }
  bool last_is_dot = !d.Parts.empty() && (d.Parts.back() == "." || d.Parts.back() == "..");
  if (!parts.empty() && (d.Parts.empty() || d.TrailingSeparator || last_is_dot)) {
    r.push_back('\\');
  }
  return Upper_Text(Text_Of(r));
}
