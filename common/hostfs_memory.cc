// The in-memory back end of the host seam (see hostfs_memory.h).
//
// The file system is a tree of inodes held by shared pointers: a directory holds its
// entries, an open descriptor holds its inode, so an inode lives as long as a name or a
// descriptor refers to it. Every routine checks what Linux checks, in the order Linux
// checks it where two errors could be reported, so the two back ends report the same
// errno for the same call (tests/hostfs_contract_test.cc runs both).
#include "common/hostfs_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace {

struct Inode;
using NodePtr = std::shared_ptr<Inode>;
// A directory's entries by name, found by a part of a path without a copy of it.
using Names = std::map<std::string, NodePtr, std::less<>>;

// File bytes held now, for the capacity limit (outside the state, which is destroyed
// first at exit while its inodes still account for their bytes).
int64_t MemUsed = 0;
void Account(int64_t delta) { MemUsed += delta; }

// The clock that stamps changes: one step per change, never set back (not even by
// Reset_Memory_Fs), so no two file systems of a test share a stamp; while held, every
// change gets the present stamp, as changes within one tick of a coarse clock do.
int64_t MemClock = 1000000000;
bool MemClockHeld = false;
int64_t Stamp() { return MemClockHeld ? MemClock : ++MemClock; }

struct Inode {
  uint64_t Dev = 0;
  uint64_t Ino = 0;
  uint32_t Mode = 0;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint64_t Links = 1;  // names of a file; 0 once a directory is removed
  int64_t Ctime = 0;   // the last change of the status, or of a directory's names
  bool MountRoot = false;
  std::vector<uint8_t> Data;                // a regular file's bytes
  Names Entries;                            // a directory's names
  std::weak_ptr<Inode> Parent;              // a directory's parent (the root: none)
  std::string Target;                       // a symbolic link's target
  // What a crash would leave (Memory_Crash): the bytes and the names as last synced.
  std::vector<uint8_t> SyncedData;
  Names SyncedEntries;
  int SharedLocks = 0;                      // flock holders among the open files
  bool ExclusiveLock = false;
  ~Inode() { Account(-static_cast<int64_t>(Data.size())); }
};

bool Is_Dir(const Inode& n) { return S_ISDIR(n.Mode); }
bool Is_Link(const Inode& n) { return S_ISLNK(n.Mode); }
bool Is_File(const Inode& n) { return S_ISREG(n.Mode); }

// An open file description: what open(2) returns a descriptor of.
struct OpenFile {
  NodePtr Node;
  int Access = O_RDONLY;  // O_RDONLY, O_WRONLY or O_RDWR
  int Lock = 0;           // 0, LOCK_SH or LOCK_EX: the flock this open file holds
};

constexpr int FirstFd = 3;
constexpr int MaxFds = 1024;
constexpr size_t MaxPath = 4096;
constexpr size_t MaxName = 255;
constexpr int MaxLinks = 40;
constexpr uint64_t MaxFileSize = uint64_t{1} << 40;

// The whole file system: the one named place of this back end's state.
struct MemoryFsState {
  NodePtr Root;
  NodePtr Cwd;
  // Descriptor FirstFd + i; a closed one has no node. The slots are kept, so that an
  // open takes no new memory.
  std::vector<OpenFile> Fds;
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  uint32_t Umask = 022;
  uint64_t NextIno = 1;
  uint64_t NextDev = 1;
  uint64_t Capacity = 0;
};

MemoryFsState Mem;

NodePtr New_Node(uint32_t mode, uint64_t dev) {
  auto n = std::make_shared<Inode>();
  n->Dev = dev;
  n->Ino = ++Mem.NextIno;
  n->Mode = mode;
  n->Uid = Mem.Uid;
  n->Gid = Mem.Gid;
  n->Ctime = Stamp();
  return n;
}

void Touch(Inode& n) { n.Ctime = Stamp(); }

// want: 4 read, 2 write, 1 search; root passes every check.
bool May(const Inode& n, uint32_t want) {
  if (Mem.Uid == 0) return true;
  uint32_t bits;
  if (n.Uid == Mem.Uid) {
    bits = (n.Mode >> 6) & 7;
  } else if (n.Gid == Mem.Gid) {
    bits = (n.Mode >> 3) & 7;
  } else {
    bits = n.Mode & 7;
  }
  return (bits & want) == want;
}

NodePtr Parent_Of(const NodePtr& dir) {
  NodePtr p = dir->Parent.lock();
  return p != nullptr ? p : dir;
}

void Resize(Inode& n, uint64_t size) {
  Account(static_cast<int64_t>(size) - static_cast<int64_t>(n.Data.size()));
  n.Data.resize(static_cast<size_t>(size));
}

// Where a path leads: the directory that holds its last component, the component, and
// what it names (nullptr when there is no such entry).
struct Walk {
  NodePtr Dir;
  std::string Name;
  NodePtr Node;
};

int Walk_Path(const NodePtr& start, std::string_view path, bool follow_last, Walk& w, int& links);

// The target of a symbolic link met in directory dir, as a walk of its own.
int Follow(const NodePtr& dir, const Inode& link, Walk& w, int& links) {
  if (++links > MaxLinks) return ELOOP;
  return Walk_Path(dir, link.Target, true, w, links);
}

int Walk_Path(const NodePtr& start, std::string_view path, bool follow_last, Walk& w, int& links) {
  if (path.empty()) return ENOENT;
  if (path.size() >= MaxPath) return ENAMETOOLONG;
  bool slash = path.back() == '/';
  NodePtr cur = path[0] == '/' ? Mem.Root : start;
  // The components are taken one at a time from the path itself, with no copies.
  size_t i = path.find_first_not_of('/');
  if (i == std::string_view::npos) {
    w.Dir = cur;
    w.Name = ".";
    w.Node = cur;
    return 0;
  }
  for (;;) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    size_t next = path.find_first_not_of('/', j);
    if (part.size() > MaxName) return ENAMETOOLONG;
    if (!May(*cur, 1)) return EACCES;
    NodePtr found;
    if (part == ".") {
      found = cur;
    } else if (part == "..") {
      found = Parent_Of(cur);
    } else {
      auto it = cur->Entries.find(part);
      if (it != cur->Entries.end()) found = it->second;
    }
    if (next == std::string_view::npos) {
      w.Dir = cur;
      w.Name.assign(part);
      w.Node = found;
      if (found != nullptr && Is_Link(*found) && (follow_last || slash)) {
        int e = Follow(cur, *found, w, links);
        if (e != 0) return e;
      }
      if (slash && w.Node != nullptr && !Is_Dir(*w.Node)) return ENOTDIR;
      return 0;
    }
    if (found == nullptr) return ENOENT;
    if (Is_Link(*found)) {
      Walk sub;
      int e = Follow(cur, *found, sub, links);
      if (e != 0) return e;
      if (sub.Node == nullptr) return ENOENT;
      found = sub.Node;
    }
    if (!Is_Dir(*found)) return ENOTDIR;
    cur = found;
    i = next;
  }
}

int Walk_From_Cwd(const char* path, bool follow_last, Walk& w) {
  if (Mem.Root == nullptr) Reset_Memory_Fs();
  int links = 0;
  return Walk_Path(Mem.Cwd, path, follow_last, w, links);
}

OpenFile* File_Of(int fd) {
  int i = fd - FirstFd;
  if (i < 0 || i >= static_cast<int>(Mem.Fds.size())) return nullptr;
  OpenFile& f = Mem.Fds[static_cast<size_t>(i)];
  return f.Node != nullptr ? &f : nullptr;
}

void Fill(const Inode& n, HostStat& st) {
  st.Dev = n.Dev;
  st.Ino = n.Ino;
  st.Mode = n.Mode;
  st.Uid = n.Uid;
  st.Gid = n.Gid;
  st.ChangedNs = n.Ctime;
  st.Size = Is_File(n) ? n.Data.size() : Is_Link(n) ? n.Target.size() : 4096;
  if (Is_Dir(n)) {
    uint64_t sub = 0;
    for (const auto& [name, child] : n.Entries) sub += Is_Dir(*child) ? 1 : 0;
    st.Nlink = n.Links == 0 ? 0 : 2 + sub;
  } else {
    st.Nlink = n.Links;
  }
}

// A new entry in w.Dir: the checks mkdir and a creating open share.
int May_Create_In(const Walk& w) {
  if (!May(*w.Dir, 3)) return EACCES;
  if (w.Dir->Links == 0) return ENOENT;  // the directory was removed
  return 0;
}

void Drop_Lock(OpenFile& f) {
  if (f.Lock == LOCK_SH) f.Node->SharedLocks--;
  if (f.Lock == LOCK_EX) f.Node->ExclusiveLock = false;
  f.Lock = 0;
}

// Takes the name of w out of its directory.
void Remove_Entry(const Walk& w) {
  auto it = w.Dir->Entries.find(w.Name);
  NodePtr n = it->second;
  w.Dir->Entries.erase(it);
  n->Links = n->Links > 0 ? n->Links - 1 : 0;
  Touch(*w.Dir);
  Touch(*n);
}

// ---------------------------------------------------------------------------------
// The table's routines

int Mem_Open(const char* path, int flags, uint32_t mode, int& fd) {
  fd = -1;
  int access = flags & O_ACCMODE;
  bool create = (flags & O_CREAT) != 0;
  bool excl = create && (flags & O_EXCL) != 0;
  Walk w;
  int e = Walk_From_Cwd(path, !excl && (flags & O_NOFOLLOW) == 0, w);
  if (e != 0) return e;
  NodePtr n = w.Node;
  if (n != nullptr) {
    if (excl) return EEXIST;
    if (Is_Link(*n)) return ELOOP;  // O_NOFOLLOW
    if (Is_Dir(*n)) {
      if (access != O_RDONLY || create || (flags & O_TRUNC) != 0) return EISDIR;
    } else if ((flags & O_DIRECTORY) != 0) {
      return ENOTDIR;
    }
    uint32_t want = (access == O_WRONLY ? 0 : 4) | (access == O_RDONLY ? 0 : 2);
    if ((flags & O_TRUNC) != 0) want |= 2;
    if (!May(*n, want)) return EACCES;
    if ((flags & O_TRUNC) != 0 && Is_File(*n)) {
      Resize(*n, 0);
      Touch(*n);
    }
  } else {
    if (!create) return ENOENT;
    if (std::string_view(path).back() == '/') return EISDIR;
    e = May_Create_In(w);
    if (e != 0) return e;
    n = New_Node(S_IFREG | (mode & 07777 & ~Mem.Umask), w.Dir->Dev);
    w.Dir->Entries[w.Name] = n;
    Touch(*w.Dir);
  }
  size_t slot = 0;
  while (slot < Mem.Fds.size() && Mem.Fds[slot].Node != nullptr) slot++;
  if (slot >= static_cast<size_t>(MaxFds)) return EMFILE;
  if (slot == Mem.Fds.size()) Mem.Fds.emplace_back();
  Mem.Fds[slot] = OpenFile{n, access, 0};
  fd = FirstFd + static_cast<int>(slot);
  return 0;
}

int Mem_Close(int fd) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  Drop_Lock(*f);
  Mem.Fds[static_cast<size_t>(fd - FirstFd)] = OpenFile{};
  while (!Mem.Fds.empty() && Mem.Fds.back().Node == nullptr) Mem.Fds.pop_back();
  return 0;
}

int Mem_Pread(int fd, void* buf, size_t n, uint64_t at, size_t& got) {
  got = 0;
  OpenFile* f = File_Of(fd);
  if (f == nullptr || f->Access == O_WRONLY) return EBADF;
  if (Is_Dir(*f->Node)) return EISDIR;
  const std::vector<uint8_t>& d = f->Node->Data;
  if (at >= d.size() || n == 0) return 0;
  got = static_cast<size_t>(std::min<uint64_t>(n, d.size() - at));
  std::memcpy(buf, d.data() + at, got);
  return 0;
}

int Mem_Pwrite(int fd, const void* buf, size_t n, uint64_t at, size_t& put) {
  put = 0;
  OpenFile* f = File_Of(fd);
  if (f == nullptr || f->Access == O_RDONLY) return EBADF;
  if (n == 0) return 0;
  if (at >= MaxFileSize || n > MaxFileSize - at) return EFBIG;
  Inode& node = *f->Node;
  uint64_t end = at + n;
  int err = 0;
  if (end > node.Data.size() && Mem.Capacity != 0) {
    uint64_t room = MemUsed >= static_cast<int64_t>(Mem.Capacity)
                        ? 0 : Mem.Capacity - static_cast<uint64_t>(MemUsed);
    if (end - node.Data.size() > room) {
      end = node.Data.size() + room;
      err = ENOSPC;
      if (end <= at) return ENOSPC;
    }
  }
  if (end > node.Data.size()) Resize(node, end);
  put = static_cast<size_t>(end - at);
  std::memcpy(node.Data.data() + at, buf, put);
  Touch(node);
  return err;
}

int Mem_Fstat(int fd, HostStat& st) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  Fill(*f->Node, st);
  return 0;
}

int Stat_Path(const char* path, bool follow, HostStat& st) {
  Walk w;
  int e = Walk_From_Cwd(path, follow, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  Fill(*w.Node, st);
  return 0;
}

int Mem_Stat(const char* path, HostStat& st) { return Stat_Path(path, true, st); }
int Mem_Lstat(const char* path, HostStat& st) { return Stat_Path(path, false, st); }

int Mem_Ftruncate(int fd, uint64_t size) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  if (f->Access == O_RDONLY || !Is_File(*f->Node)) return EINVAL;
  if (size >= MaxFileSize) return EFBIG;
  Resize(*f->Node, size);
  Touch(*f->Node);
  return 0;
}

int Mem_Fsync(int fd) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  Inode& n = *f->Node;
  if (Is_Dir(n)) n.SyncedEntries = n.Entries;
  else if (Is_File(n)) n.SyncedData = n.Data;
  return 0;
}

int Mem_Fchmod(int fd, uint32_t mode) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  if (Mem.Uid != 0 && f->Node->Uid != Mem.Uid) return EPERM;
  f->Node->Mode = (f->Node->Mode & S_IFMT) | (mode & 07777);
  Touch(*f->Node);
  return 0;
}

int Mem_Fchown(int fd, uint32_t uid, uint32_t gid) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  Inode& n = *f->Node;
  constexpr uint32_t Keep = static_cast<uint32_t>(-1);
  if (Mem.Uid != 0) {
    // An owner may only give the file to his own group.
    if (n.Uid != Mem.Uid) return EPERM;
    if (uid != Keep && uid != n.Uid) return EPERM;
    if (gid != Keep && gid != n.Gid && gid != Mem.Gid) return EPERM;
  }
  if (uid != Keep) n.Uid = uid;
  if (gid != Keep) n.Gid = gid;
  Touch(n);
  return 0;
}

int Mem_Flock(int fd, int op) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  int kind = op & ~LOCK_NB;
  if (kind == LOCK_UN) {
    Drop_Lock(*f);
    return 0;
  }
  if (kind != LOCK_SH && kind != LOCK_EX) return EINVAL;
  if (f->Lock == kind) return 0;
  // As on Linux, a conversion lets the old lock go first.
  Drop_Lock(*f);
  Inode& n = *f->Node;
  bool conflict = n.ExclusiveLock || (kind == LOCK_EX && n.SharedLocks > 0);
  // No other process can let a lock go here, so a wait would never end.
  if (conflict) return (op & LOCK_NB) != 0 ? EWOULDBLOCK : EDEADLK;
  if (kind == LOCK_SH) n.SharedLocks++;
  else n.ExclusiveLock = true;
  f->Lock = kind;
  return 0;
}

int Mem_Unlink(const char* path) {
  Walk w;
  int e = Walk_From_Cwd(path, false, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  if (Is_Dir(*w.Node)) return EISDIR;
  if (!May(*w.Dir, 3)) return EACCES;
  Remove_Entry(w);
  return 0;
}

// True when dir is node or lies below it.
bool Is_Within(const NodePtr& dir, const NodePtr& node) {
  for (NodePtr d = dir;; d = d->Parent.lock()) {
    if (d == node) return true;
    if (d == nullptr || d == Mem.Root) return false;
  }
}

int Mem_Rename(const char* from, const char* to, bool no_replace) {
  Walk a, b;
  int e = Walk_From_Cwd(from, false, a);
  if (e == 0 && a.Node == nullptr && std::string_view(from).back() == '/') e = ENOENT;
  int e2 = Walk_From_Cwd(to, false, b);
  if (e != 0 && e != ENOENT) return e;
  if (e2 != 0 && e2 != ENOENT && e2 != ENOTDIR) return e2;
  // Linux resolves both parents first, then compares their mounts.
  if (e == 0 && e2 == 0 && a.Dir->Dev != b.Dir->Dev) return EXDEV;
  if (e != 0) return e;
  if (a.Node == nullptr) return ENOENT;
  if (e2 != 0) return e2;
  if (a.Name == "." || a.Name == ".." || b.Name == "." || b.Name == "..") return EBUSY;
  if (no_replace && b.Node != nullptr) return EEXIST;
  if (Is_Dir(*a.Node) && Is_Within(b.Dir, a.Node)) return EINVAL;
  if (b.Node == a.Node) return 0;
  if (!May(*a.Dir, 3) || !May(*b.Dir, 3)) return EACCES;
  if (a.Node->MountRoot || (b.Node != nullptr && b.Node->MountRoot)) return EBUSY;
  if (b.Node != nullptr) {
    if (Is_Dir(*a.Node) && !Is_Dir(*b.Node)) return ENOTDIR;
    if (!Is_Dir(*a.Node) && Is_Dir(*b.Node)) return EISDIR;
    if (Is_Dir(*b.Node) && !b.Node->Entries.empty()) return ENOTEMPTY;
  }
  if (b.Dir->Links == 0) return ENOENT;
  NodePtr moved = a.Node;
  a.Dir->Entries.erase(a.Name);
  if (b.Node != nullptr) {
    b.Node->Links = 0;
    b.Dir->Entries.erase(b.Name);
  }
  b.Dir->Entries[b.Name] = moved;
  if (Is_Dir(*moved)) moved->Parent = b.Dir;
  Touch(*a.Dir);
  Touch(*b.Dir);
  Touch(*moved);
  return 0;
}

int Mem_Mkdir(const char* path, uint32_t mode) {
  Walk w;
  int e = Walk_From_Cwd(path, false, w);
  if (e == ENOTDIR && w.Node != nullptr) return EEXIST;
  if (e != 0) return e;
  if (w.Node != nullptr) return EEXIST;
  e = May_Create_In(w);
  if (e != 0) return e;
  NodePtr d = New_Node(S_IFDIR | (mode & 07777 & ~Mem.Umask), w.Dir->Dev);
  d->Parent = w.Dir;
  w.Dir->Entries[w.Name] = d;
  Touch(*w.Dir);
  return 0;
}

int Mem_List_Dir(const char* path, std::vector<std::string>& names) {
  names.clear();
  Walk w;
  int e = Walk_From_Cwd(path, true, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  if (!Is_Dir(*w.Node)) return ENOTDIR;
  if (!May(*w.Node, 4)) return EACCES;
  names.reserve(w.Node->Entries.size());
  for (const auto& [name, child] : w.Node->Entries) names.push_back(name);
  return 0;
}

// The absolute path of a directory, through the names its ancestors hold it by.
int Dir_Path(const NodePtr& dir, std::string& out) {
  if (dir->Links == 0) return ENOENT;
  std::string path;
  for (NodePtr d = dir; d != Mem.Root;) {
    NodePtr p = d->Parent.lock();
    if (p == nullptr) return ENOENT;
    std::string name;
    for (const auto& [n, child] : p->Entries) {
      if (child == d) name = n;
    }
    path = "/" + name + path;
    d = p;
  }
  out = path.empty() ? "/" : path;
  return 0;
}

int Mem_Getcwd(std::string& cwd) { return Dir_Path(Mem.Cwd, cwd); }

int Mem_Stamp_Settled(int64_t stamp_ns, bool& settled) {
  settled = !MemClockHeld || stamp_ns != MemClock;
  return 0;
}

int Mem_Real_Path(const char* path, std::string& real) {
  Walk w;
  int e = Walk_From_Cwd(path, true, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  if (Is_Dir(*w.Node)) return Dir_Path(w.Node, real);
  std::string dir;
  e = Dir_Path(w.Dir, dir);
  if (e != 0) return e;
  real = dir == "/" ? "/" + w.Name : dir + "/" + w.Name;
  return 0;
}

// The permission bits of the caller's identity (root passes every check); this file
// system has no read-only mounts.
int Mem_Access(const char* path, int mode) {
  Walk w;
  int e = Walk_From_Cwd(path, true, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  uint32_t want = ((mode & R_OK) ? 4u : 0u) | ((mode & W_OK) ? 2u : 0u) | ((mode & X_OK) ? 1u : 0u);
  return May(*w.Node, want) ? 0 : EACCES;
}

// Every file and directory of the file system of fd's node as synced.
void Sync_Device(Inode& n, uint64_t dev) {
  if (n.Dev == dev) {
    if (Is_File(n)) n.SyncedData = n.Data;
    if (Is_Dir(n)) n.SyncedEntries = n.Entries;
  }
  if (!Is_Dir(n)) return;
  for (auto& [name, child] : n.Entries) Sync_Device(*child, dev);
}

int Mem_Syncfs(int fd) {
  OpenFile* f = File_Of(fd);
  if (f == nullptr) return EBADF;
  Sync_Device(*Mem.Root, f->Node->Dev);
  return 0;
}

}  // namespace

const HostFs MemoryHostFs = {
    Mem_Open,   Mem_Close,  Mem_Pread,  Mem_Pwrite, Mem_Fstat,    Mem_Stat,
    Mem_Lstat,  Mem_Ftruncate, Mem_Fsync, Mem_Fchmod, Mem_Fchown, Mem_Flock,
    Mem_Unlink, Mem_Rename, Mem_Mkdir,  Mem_List_Dir, Mem_Getcwd, Mem_Real_Path,
    Mem_Stamp_Settled,
    Mem_Access, Mem_Syncfs,
};

void Reset_Memory_Fs() {
  Mem.Fds.clear();
  Mem.Cwd.reset();
  Mem.Root.reset();
  Mem.NextIno = 1;
  Mem.NextDev = 1;
  Mem.Capacity = 0;
  MemClockHeld = false;
  MemUsed = 0;
  Mem.Uid = static_cast<uint32_t>(::geteuid());
  Mem.Gid = static_cast<uint32_t>(::getegid());
  mode_t m = ::umask(0);
  ::umask(m);
  Mem.Umask = m;
  Mem.Root = New_Node(S_IFDIR | 0755, Mem.NextDev++);
  Mem.Root->MountRoot = true;
  Mem.Cwd = Mem.Root;
}

namespace {
void Ensure_Ready() {
  if (Mem.Root == nullptr) Reset_Memory_Fs();
}
}  // namespace

int Memory_Put_File(const std::string& path, const std::string& bytes, uint32_t mode) {
  Ensure_Ready();
  int fd;
  int e = Mem_Open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode, fd);
  if (e != 0) return e;
  size_t put;
  e = Mem_Pwrite(fd, bytes.data(), bytes.size(), 0, put);
  if (e == 0) e = Mem_Fchmod(fd, mode);
  Mem_Close(fd);
  return e;
}

int Memory_Get_File(const std::string& path, std::string& bytes) {
  Ensure_Ready();
  Walk w;
  int e = Walk_From_Cwd(path.c_str(), true, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  if (!Is_File(*w.Node)) return EISDIR;
  bytes.assign(w.Node->Data.begin(), w.Node->Data.end());
  return 0;
}

int Memory_Make_Dirs(const std::string& path) {
  Ensure_Ready();
  for (size_t i = 1; i <= path.size(); i++) {
    if (i == path.size() || path[i] == '/') {
      std::string head = path.substr(0, i);
      int e = Mem_Mkdir(head.c_str(), 0755);
      if (e != 0 && e != EEXIST) return e;
    }
  }
  HostStat st;
  int e = Mem_Stat(path.c_str(), st);
  if (e != 0) return e;
  return S_ISDIR(st.Mode) ? 0 : ENOTDIR;
}

int Memory_Mount(const std::string& path) {
  Ensure_Ready();
  int e = Mem_Mkdir(path.c_str(), 0755);
  if (e != 0) return e;
  Walk w;
  Walk_From_Cwd(path.c_str(), false, w);
  w.Node->Dev = Mem.NextDev++;
  w.Node->MountRoot = true;
  return 0;
}

int Memory_Symlink(const std::string& target, const std::string& path) {
  Ensure_Ready();
  Walk w;
  int e = Walk_From_Cwd(path.c_str(), false, w);
  if (e != 0) return e;
  if (w.Node != nullptr) return EEXIST;
  e = May_Create_In(w);
  if (e != 0) return e;
  NodePtr l = New_Node(S_IFLNK | 0777, w.Dir->Dev);
  l->Target = target;
  w.Dir->Entries[w.Name] = l;
  Touch(*w.Dir);
  return 0;
}

int Memory_Chdir(const std::string& path) {
  Ensure_Ready();
  Walk w;
  int e = Walk_From_Cwd(path.c_str(), true, w);
  if (e != 0) return e;
  if (w.Node == nullptr) return ENOENT;
  if (!Is_Dir(*w.Node)) return ENOTDIR;
  if (!May(*w.Node, 1)) return EACCES;
  Mem.Cwd = w.Node;
  return 0;
}

void Memory_Set_Identity(uint32_t uid, uint32_t gid) {
  Ensure_Ready();
  Mem.Uid = uid;
  Mem.Gid = gid;
}

void Memory_Hold_Clock(bool held) { MemClockHeld = held; }

void Memory_Set_Capacity(uint64_t bytes) {
  Ensure_Ready();
  Mem.Capacity = bytes;
}

int Memory_Open_Count() {
  int k = 0;
  for (const auto& f : Mem.Fds) k += f.Node != nullptr ? 1 : 0;
  return k;
}

namespace {

void Sync_Tree(Inode& n) {
  if (Is_File(n)) n.SyncedData = n.Data;
  if (!Is_Dir(n)) return;
  n.SyncedEntries = n.Entries;
  for (auto& [name, child] : n.Entries) Sync_Tree(*child);
}

// Back to the synced state, from the root down through the names synced.
void Revert_Tree(const NodePtr& n, const NodePtr& parent) {
  if (Is_File(*n)) {
    Resize(*n, n->SyncedData.size());
    std::copy(n->SyncedData.begin(), n->SyncedData.end(), n->Data.begin());
  }
  if (!Is_Dir(*n)) return;
  for (auto& [name, child] : n->Entries) child->Links = 0;
  if (n->Entries != n->SyncedEntries) Touch(*n);
  n->Entries = n->SyncedEntries;
  for (auto& [name, child] : n->Entries) child->Links = 1;
  if (parent != nullptr) n->Parent = parent;
  for (auto& [name, child] : n->Entries) Revert_Tree(child, n);
}

}  // namespace

void Memory_Sync_All() {
  if (Mem.Root != nullptr) Sync_Tree(*Mem.Root);
}

void Memory_Crash() {
  if (Mem.Root == nullptr) return;
  Mem.Fds.clear();
  // Locks die with the processes that held them.
  std::vector<NodePtr> todo{Mem.Root};
  while (!todo.empty()) {
    NodePtr n = todo.back();
    todo.pop_back();
    n->SharedLocks = 0;
    n->ExclusiveLock = false;
    for (auto& [name, child] : n->Entries) todo.push_back(child);
    for (auto& [name, child] : n->SyncedEntries) todo.push_back(child);
  }
  Revert_Tree(Mem.Root, nullptr);
  Mem.Root->Links = 1;
  if (Mem.Cwd->Links == 0) Mem.Cwd = Mem.Root;
}
