/*
 * Signal installation: blocking and unblocking one signal, persistent handlers, and the two
 * ways of handling child exits.
 *
 * Handlers installed here stay installed after they run (they are not reset to the default
 * action) and run with their own signal blocked. The child-exit handlers touch no library
 * state.
 */
#ifndef ZELKO_SIGNAL_H
#define ZELKO_SIGNAL_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Adds signum to the process's blocked set when block is non-zero, removes it otherwise. */
void BlockSignals(int block, int signum);

/* Installs handler (or SIG_IGN / SIG_DFL) for signum, persistently, with signum itself blocked
 * while the handler runs and no other flags (an interrupted system call is not restarted). */
void CatchSignal(int signum, void (*handler)(int));

/* Child exits are reaped automatically: the SIGCHLD handler collects every finished child
 * without waiting, so a later wait for a particular child finds nothing to collect. */
void CatchChild(void);

/* Child exits are left alone: the SIGCHLD handler does nothing, so a caller that waits for a
 * particular child gets its exit status. */
void CatchChildLeaveStatus(void);

ZELKO_END_DECLS

#endif /* ZELKO_SIGNAL_H */
