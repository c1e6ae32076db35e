// The DOS process services on Linux: environment, the program's own path, free memory
// and the time of day.
#include "common/dosproc.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/dosfile.h"
#include "common/hostfs.h"

Text ProgramPathOverride;

Text Dos_Get_Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? Text{} : Text_Of(v);
}

// The real path of the executable, written as a DOS full path (C:\USR\BIN\LEXORDER).
Text Dos_Program_Path() {
  if (ProgramPathOverride.Len > 0) return ProgramPathOverride;
  std::string real;
  if (Host->Real_Path("/proc/self/exe", real) != 0) return Text{};
  return Dos_Full_Path(Text_Of(real));
}

// A "Name:   value kB" line of a /proc file, in bytes; -1 when it is not there.
static int64_t Proc_Kilobytes(const char* file, const char* key) {
  int fd;
  if (Host->Open(file, O_RDONLY | O_CLOEXEC, 0, fd) != 0) return -1;
  static char buf[16 * 1024];  // these files are a few kilobytes
  size_t got = 0;
  int e = Host->Pread(fd, buf, sizeof buf - 1, 0, got);
  Host->Close(fd);
  if (e != 0) return -1;
  buf[got] = '\0';
  size_t klen = std::strlen(key);
  for (const char* line = buf; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (std::strncmp(line, key, klen) == 0 && line[klen] == ':') {
      long long kb = 0;
      if (std::sscanf(line + klen + 1, "%lld", &kb) == 1 && kb >= 0) return kb * 1024;
      return -1;
    }
    if (end == nullptr) break;
    line = end + 1;
  }
  return -1;
}

// What a resource limit leaves beyond what the process already uses (INT64_MAX: no limit).
static int64_t Limit_Headroom(int resource, const char* used_key) {
  struct rlimit rl;
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  int64_t used = Proc_Kilobytes("/proc/self/status", used_key);
  if (used < 0) used = 0;
  uint64_t limit = static_cast<uint64_t>(rl.rlim_cur);
  if (limit > static_cast<uint64_t>(INT64_MAX)) return INT64_MAX;
  int64_t room = static_cast<int64_t>(limit) - used;
  return room > 0 ? room : 0;
}

int64_t Dos_Free_Memory() {
  int64_t avail = Proc_Kilobytes("/proc/meminfo", "MemAvailable");
  if (avail < 0) {
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    long size = ::sysconf(_SC_PAGESIZE);
    avail = pages > 0 && size > 0 ? static_cast<int64_t>(pages) * size : 0;
  }
  int64_t as = Limit_Headroom(RLIMIT_AS, "VmSize");
  int64_t data = Limit_Headroom(RLIMIT_DATA, "VmData");
  int64_t r = avail;
  if (as < r) r = as;
  if (data < r) r = data;
  return r;
}

void Dos_Get_Time(int& hour, int& minute, int& second, int& hundredths) {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm lt;
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &lt);
  hour = lt.tm_hour;
  minute = lt.tm_min;
  second = lt.tm_sec;
  hundredths = static_cast<int>(ts.tv_nsec / 10000000);
}
