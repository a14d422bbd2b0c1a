// Signal installation: blocking one signal, persistent handlers, and the child-exit handlers.
//
// Handlers go in through sigaction, so they stay installed after they run, with their own
// signal blocked meanwhile. No SA_RESTART: a wait that a signal interrupts returns, and the
// callers that must not be shortened (sys_select, msleep) wait again themselves.

#include "zelko/signal.h"

#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace {

// Collects every finished child without waiting. errno is the interrupted code's, so it is
// kept.
void sig_cld(int /*signum*/) {
  const int saved_errno = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved_errno;
}

// Leaves every child for the caller's own wait. SIG_IGN would not do: ignoring SIGCHLD makes
// the system discard the exit statuses.
void sig_cld_leave_status(int /*signum*/) {}

}  // namespace

extern "C" void BlockSignals(int block, int signum) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signum);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

extern "C" void CatchSignal(int signum, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, signum);
  action.sa_flags = 0;
  sigaction(signum, &action, nullptr);
}

extern "C" void CatchChild(void) {
  CatchSignal(SIGCHLD, sig_cld);
}

extern "C" void CatchChildLeaveStatus(void) {
  CatchSignal(SIGCHLD, sig_cld_leave_status);
}
