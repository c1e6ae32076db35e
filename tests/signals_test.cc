// The signal table: a caught signal does nothing until the program's safe point, where
// the terminal is given back before the signal ends the process; the hold of an
// exchange defers the end; a stop gives the terminal back and takes it again; a signal
// ignored at the start stays ignored. Each case runs in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "common/signals.h"

namespace {

// What the hooks did, written to standard error so that the death test sees the order.
void Give_Back(bool ending) { std::fprintf(stderr, ending ? "[gave back for good]" : "[gave back]"); }
void Take_Again() { std::fprintf(stderr, "[took again]"); }

void Install_With_Hooks(SignalProgram p) {
  Install_Signals(p);
  SignalTerminal t;
  t.Give_Back = Give_Back;
  t.Take_Again = Take_Again;
  Set_Signal_Terminal(t);
}

TEST(SignalTableDeathTest, EndingSignalActsAtTheSafePointAfterGivingBack) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
    EXPECT_EXIT(
        {
          Install_With_Hooks(SignalsOfLexOrder);
          raise(sig);
          std::fprintf(stderr, "[noted only]");
          Act_On_Signals();
          std::fprintf(stderr, "[still alive]");
          _exit(0);
        },
        testing::KilledBySignal(sig), "\\[noted only\\]\\[gave back for good\\]$")
        << strsignal(sig);
  }
}

TEST(SignalTableDeathTest, HeldDuringAnExchangeThenEnds) {
  EXPECT_EXIT(
      {
        Install_With_Hooks(SignalsOfLexOrder);
        Hold_Ending_Signals();
        raise(SIGTERM);
        Act_On_Signals();
        std::fprintf(stderr, "[exchanged]");
        Release_Ending_Signals();
        std::fprintf(stderr, "[after]");
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "\\[exchanged\\]\\[gave back for good\\]$");
  // kxdict keeps the defaults: the hold alone keeps the signal back.
  EXPECT_EXIT(
      {
        Install_Signals(SignalsOfKxdict);
        Hold_Ending_Signals();
        raise(SIGINT);
        std::fprintf(stderr, "[exchanged]");
        Release_Ending_Signals();
        std::fprintf(stderr, "[after]");
        _exit(0);
      },
      testing::KilledBySignal(SIGINT), "\\[exchanged\\]$");
}

TEST(SignalTableDeathTest, StopGivesBackAndTakesAgain) {
  // The child makes a session of its own, whose process group no shell could continue,
  // so the kernel drops the stop: the terminal is still given back and taken again.
  EXPECT_EXIT(
      {
        setsid();
        Install_With_Hooks(SignalsOfLeximend);
        raise(SIGTSTP);
        Act_On_Signals();
        raise(SIGCONT);
        Act_On_Signals();
        _exit(3);
      },
      testing::ExitedWithCode(3), "^\\[gave back\\]\\[took again\\]\\[took again\\]$");
}

TEST(SignalTableDeathTest, IgnoredAtTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        Install_With_Hooks(SignalsOfLeximend);
        raise(SIGHUP);
        Act_On_Signals();
        _exit(4);
      },
      testing::ExitedWithCode(4), "^$");
  // LexOrder ignores SIGPIPE for the whole run.
  EXPECT_EXIT(
      {
        Install_With_Hooks(SignalsOfLexOrder);
        raise(SIGPIPE);
        Act_On_Signals();
        _exit(5);
      },
      testing::ExitedWithCode(5), "^$");
}

TEST(SignalTable, RemoveRestoresWhatWasThere) {
  struct sigaction before, after;
  sigaction(SIGTERM, nullptr, &before);
  Install_Signals(SignalsOfLexOrder);
  Remove_Signals();
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
  EXPECT_FALSE(Ending_Signal_Noted());
}

}  // namespace
