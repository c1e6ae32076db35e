// The sorter's keyboard on a pseudo-terminal that is the controlling terminal of a child
// process: a lone Esc stays undecided while its delay lasts, and Decide_Pending_Esc
// settles it, as Esc or as the sequence that the bytes arriving meanwhile complete.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sorter/keyboard.h"

namespace {

// Waits (up to 5 s) until the terminal has a byte to read.
bool Readable(int fd) {
  struct pollfd p = {fd, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

void Type(int master, const char* bytes, int slave) {
  if (write(master, bytes, std::strlen(bytes)) != static_cast<ssize_t>(std::strlen(bytes))) _exit(90);
  if (!Readable(slave)) _exit(91);
}

// The checks, in the child: each failure ends it with its own code.
[[noreturn]] void Child(int master, const char* slave_name) {
  if (setsid() < 0) _exit(80);
  int slave = open(slave_name, O_RDWR);  // the session's controlling terminal
  if (slave < 0) _exit(81);
  Start_Keyboard(slave);

  if (Decide_Pending_Esc()) _exit(10);  // nothing read: nothing to decide
  // A lone Esc: not a key while its delay lasts, then decided as Esc.
  Type(master, "\x1b", slave);
  if (Key_Waiting()) _exit(11);
  if (!Decide_Pending_Esc()) _exit(12);
  if (!Key_Waiting()) _exit(13);
  if (Read_Key() != 27) _exit(14);
  if (Key_Waiting()) _exit(15);
  // An Esc whose sequence comes on while it is decided: the arrow, read whole, and no Esc.
  Type(master, "\x1b", slave);
  if (Key_Waiting()) _exit(21);
  Type(master, "[A", slave);
  if (!Decide_Pending_Esc()) _exit(22);
  if (!Key_Waiting()) _exit(23);
  if (Read_Key() != 0) _exit(24);  // an extended key
  if (Key_Waiting()) _exit(25);
  // An arrow read at once is one key; there is no Esc left to decide.
  Type(master, "\x1b[B", slave);
  if (!Key_Waiting()) _exit(31);
  if (Decide_Pending_Esc()) _exit(32);
  if (Read_Key() != 0) _exit(33);
  Stop_Keyboard();
  _exit(0);
}

TEST(SorterKeyboard, ALoneEscIsDecidedBeforeTheExchange) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  std::string slave_name = ptsname(master);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) Child(master, slave_name.c_str());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 1x: a lone Esc; 2x: Esc with the rest of an arrow after it; 3x: an arrow at once.
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
