// DOS names on the Linux file system: resolution (exact first, then ignoring ASCII case)
// and full-path expansion.
#include <algorithm>
#include <cerrno>

#include "common/dosfile_internal.h"

static bool Is_Separator(uint8_t c) { return c == '\\' || c == '/'; }

static uint8_t Ascii_Upper(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

static bool Same_Name_Ignoring_Case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (Ascii_Upper(static_cast<uint8_t>(a[i])) != Ascii_Upper(static_cast<uint8_t>(b[i])))
      return false;
  }
  return true;
}

DosName Split_Dos_Name(const Text& name) {
  DosName d;
  int i = 0;
  if (name.Len >= 2 && name.Ch[1] == ':') {
    uint8_t c = Ascii_Upper(name.Ch[0]);
    if (c >= 'A' && c <= 'Z') {
      d.Drive = c;
      i = 2;
    }
  }
  if (i < name.Len && Is_Separator(name.Ch[i])) d.Absolute = true;
  std::string part;
  for (; i < name.Len; i++) {
    if (Is_Separator(name.Ch[i])) {
      if (!part.empty()) d.Parts.push_back(part);
      part.clear();
    } else {
      part.push_back(static_cast<char>(name.Ch[i]));
    }
  }
  if (!part.empty()) d.Parts.push_back(part);
  d.TrailingSeparator = name.Len > 0 && Is_Separator(name.Ch[name.Len - 1]);
  return d;
}

bool Names_A_File(const Text& name) {
  DosName d = Split_Dos_Name(name);
  return !d.Parts.empty() && !d.TrailingSeparator;
}

Text Dos_Dir_Part(const Text& name) {
  Text r = name;
  while (r.Len > 0 && !Is_Separator(r.Ch[r.Len - 1])) r.Len--;
  if (r.Len == 0 && name.Len >= 2 && name.Ch[1] == ':') r.Len = 2;
  return r;
}

static std::string Join_Host(const std::string& dir, const std::string& part) {
  if (dir.empty()) return part;
  if (dir.back() == '/') return dir + part;
  return dir + "/" + part;
}

// The entry of dir that matches part ignoring ASCII case (the first by bytes when there
// are several); empty when none does.
static std::string Find_Ignoring_Case(const std::string& dir, const std::string& part) {
  std::string best;
  std::vector<std::string> names;
  if (Host->List_Dir(dir.empty() ? "." : dir.c_str(), names) != 0) return best;
  for (const std::string& entry : names) {
    if (Same_Name_Ignoring_Case(entry, part) && (best.empty() || entry < best)) best = entry;
  }
  return best;
}

// Resolves the components of d from number first on, starting in the host directory
// path that the components before it resolved to. dir, when given, receives the host
// directory in which the last component is looked up.
static int Resolve_Parts(const DosName& d, size_t first, std::string path, bool for_create,
                         std::string& host_path, std::string* dir) {
  for (size_t k = first; k < d.Parts.size(); k++) {
    bool last = k + 1 == d.Parts.size();
    if (last && dir != nullptr) *dir = path;
    std::string exact = Join_Host(path, d.Parts[k]);
    HostStat st;
    std::string found;
    int e = Host->Stat(exact.c_str(), st);
    if (e == 0) {
      found = exact;
    } else if (e == ENOENT) {
      std::string entry = Find_Ignoring_Case(path, d.Parts[k]);
      if (!entry.empty()) {
        found = Join_Host(path, entry);
        if (Host->Stat(found.c_str(), st) != 0) {
          if (!last) return DosPathNotFound;
          st = HostStat{};  // a dangling link: the name is there, its target is not
        }
      }
    } else {
      int err = Dos_Error_Of(e, NameOp, exact);
      return err == DosAccessDenied ? DosAccessDenied : DosPathNotFound;
    }
    if (found.empty()) {
      if (!last) return DosPathNotFound;
      if (!for_create) return DosFileNotFound;
      host_path = exact;  // a new file keeps its name as written
      return DosOk;
    }
    if (!last && !Is_Directory_Mode(st.Mode)) return DosPathNotFound;
    path = found;
  }
  host_path = path;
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

// When both names lie in a directory written alike, its components are looked up once:
// a case-insensitive look-up reads the whole directory, which costs far more than the
// rest of a rename.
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
