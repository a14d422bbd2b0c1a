// Signal installation: blocking, persistent handlers that block their own signal and do not
// restart interrupted calls, and the two child-exit handlers. Every case runs in a child,
// because signal actions are process-wide.

#include "zelko/signal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "lib/child.h"

namespace {

using zelko_test::exit_code;
using zelko_test::run_in_child;

volatile sig_atomic_t handled = 0;
volatile sig_atomic_t blocked_inside = 0;

void count_and_check_mask(int signum) {
  handled = handled + 1;
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  blocked_inside = sigismember(&now, signum);
}

TEST(CatchSignal, TheHandlerStaysAndRunsWithItsSignalBlocked) {
  const int status = run_in_child([] {
    CatchSignal(SIGUSR1, count_and_check_mask);
    raise(SIGUSR1);
    raise(SIGUSR1);  // still installed after the first delivery
    if (handled != 2) return 1;
    return blocked_inside == 1 ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(CatchSignal, InterruptedCallsAreNotRestarted) {
  const int status = run_in_child([] {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    CatchSignal(SIGALRM, count_and_check_mask);
    alarm(1);  // replaces the child's time limit; the read below would otherwise wait forever
    char c;
    errno = 0;
    const ssize_t n = read(fds[0], &c, 1);
    return (n == -1 && errno == EINTR && handled == 1) ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(CatchSignal, IgnoreAndDefaultAreInstalledToo) {
  const int status = run_in_child([] {
    CatchSignal(SIGUSR2, SIG_IGN);
    raise(SIGUSR2);  // survives
    CatchSignal(SIGUSR2, SIG_DFL);
    raise(SIGUSR2);  // ends the child
    return 1;
  });
  EXPECT_EQ(exit_code(status), -1 - SIGUSR2);
}

TEST(BlockSignals, HoldsTheSignalUntilUnblocked) {
  const int status = run_in_child([] {
    CatchSignal(SIGUSR1, count_and_check_mask);
    BlockSignals(1, SIGUSR1);
    raise(SIGUSR1);
    if (handled != 0) return 1;
    sigset_t pending;
    sigpending(&pending);
    if (!sigismember(&pending, SIGUSR1)) return 2;
    BlockSignals(0, SIGUSR1);
    return handled == 1 ? 0 : 3;
  });
  EXPECT_EQ(exit_code(status), 0);
}

// Starts a child that ends with status 3 and waits until its exit signal has been handled.
pid_t child_that_exits() {
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  const pid_t pid = fork();
  if (pid == 0) _exit(3);
  sigsuspend(&old);  // returns once the SIGCHLD handler has run
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return pid;
}

TEST(CatchChild, FinishedChildrenAreReapedAutomatically) {
  const int status = run_in_child([] {
    CatchChild();
    const pid_t pid = child_that_exits();
    errno = 0;
    return (waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD) ? 0 : 1;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(CatchChildLeaveStatus, TheExitStatusStaysForTheCallersWait) {
  const int status = run_in_child([] {
    CatchChildLeaveStatus();
    const pid_t pid = child_that_exits();
    int child_status = 0;
    if (waitpid(pid, &child_status, 0) != pid) return 1;
    return (WIFEXITED(child_status) && WEXITSTATUS(child_status) == 3) ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
}

}  // namespace
