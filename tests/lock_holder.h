// A child process that holds a dictionary directory's lock under a program's name until
// it is told to let go, for tests of what another program does beside a holder.
#pragma once
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

// The lock (LOCK_EX or LOCK_SH) on dir under the name (LEXIMEND by default, whom no
// reader waits for), held from the constructor's return until Release or the end.
struct LockHolder {
  pid_t Pid = -1;
  int Go = -1;
  LockHolder(const std::filesystem::path& dir, int kind, const char* name = "LEXIMEND") {
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      // Nothing of the test's but its own two pipes: a pipe the test closes to end a
      // program's input must not stay open in the holder.
      for (int fd = 3; fd < 1024; fd++) {
        if (fd != ready[1] && fd != go[0]) close(fd);
      }
      prctl(PR_SET_NAME, name);
      int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      flock(fd, kind);
      char c = 1;
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1);
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    Go = go[1];
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { Release(); }
  void Release() {
    if (Pid <= 0) return;
    close(Go);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
  }
};
