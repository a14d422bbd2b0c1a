// Fault and panic reporting. smb_panic runs the administrator's "panic action" command, logs
// the reason, flushes the log and aborts; fault_setup routes SIGSEGV and SIGBUS to a report
// that logs the signal and the process and then panics.
//
// The report runs as a signal handler in the middle of whatever the process was doing. It
// unblocks the fault signals first, so that a fault inside the report comes back to the
// handler, where the re-entry guard ends the process at once instead of looping.

#include "zelko/fault.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "fault_internal.h"
#include "zelko/debug.h"
#include "zelko/signal.h"

#ifndef ZELKO_VERSION
#error "ZELKO_VERSION (the product version string) is defined by the build"
#endif

namespace {

// The product version named in the fault report.
constexpr const char *kVersion = ZELKO_VERSION;
// A process that takes a second fault while reporting the first ends with this status.
constexpr int kNestedFaultStatus = 1;
// The status of the panic action's child when the shell cannot be started.
constexpr int kExecFailedStatus = 127;

struct FaultState {
  // The continuation handed to fault_setup. The report ends in smb_panic, so it is kept only.
  void (*cont_fn)(void *) = nullptr;
  // Non-zero once a fault is being reported.
  volatile sig_atomic_t counter = 0;
  // Gives the "panic action" setting at the moment of the panic; null: no action.
  const char *(*panic_action_source)(void) = nullptr;
};

FaultState state;

// Runs action through the shell and waits for it. Only calls that are safe in a signal
// handler: smb_panic may be reached from the fault report.
void run_panic_action(const char *action) {
  const pid_t pid = fork();
  if (pid == -1) return;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", action, static_cast<char *>(nullptr));
    _exit(kExecFailedStatus);
  }
  // A child-exit handler that reaps every child may collect it first; the wait then fails
  // with ECHILD once the command has ended, which is all that is needed.
  while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
  }
}

void unblock_fault_signals() {
  BlockSignals(0, SIGSEGV);
  BlockSignals(0, SIGBUS);
}

[[noreturn]] void fault_report(int sig) {
  if (state.counter != 0) _exit(kNestedFaultStatus);
  state.counter = 1;
  unblock_fault_signals();

  DEBUG(0, ("===============================================================\n"));
  DEBUG(0, ("INTERNAL ERROR: Signal %d in pid %d (%s)", sig, static_cast<int>(getpid()), kVersion));
  DEBUG(0, ("\nPlease read the file BUGS.txt in the distribution\n"));
  DEBUG(0, ("===============================================================\n"));

  smb_panic("internal error");
}

}  // namespace

extern "C" void smb_panic(const char *why) {
  const char *action = state.panic_action_source ? state.panic_action_source() : nullptr;
  if (action != nullptr && *action != '\0') run_panic_action(action);

  DEBUG(0, ("PANIC: %s\n", why ? why : "(null)"));
  dbgflush();
  abort();
}

extern "C" void sig_fault(int sig) {
  fault_report(sig);
}

extern "C" void fault_setup(void (*fn)(void *)) {
  state.cont_fn = fn;
  CatchSignal(SIGSEGV, sig_fault);
  CatchSignal(SIGBUS, sig_fault);
}

namespace zelko::fault {

void set_panic_action_source(const char *(*source)(void)) {
  state.panic_action_source = source;
}

void reset() {
  state.cont_fn = nullptr;
  state.counter = 0;
  state.panic_action_source = nullptr;
}

}  // namespace zelko::fault
