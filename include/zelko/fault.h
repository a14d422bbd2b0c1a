/*
 * Fault and panic reporting: the way the library stops a process that cannot go on, leaving
 * evidence behind (a message in the debug log, the administrator's "panic action" command run
 * at that moment, and a core dump where the system makes one).
 */
#ifndef ZELKO_FAULT_H
#define ZELKO_FAULT_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Stops the process. Runs the "panic action" setting, when it is not empty, as a shell command
 * ("/bin/sh -c") and waits for it; a failing or missing command changes nothing. Then logs
 * "PANIC: <why>" at level 0, flushes the log and aborts (SIGABRT, with a core dump where the
 * system makes one). Never returns. A null why is logged as "(null)". */
void smb_panic(const char *why) ZELKO_NORETURN;

/* Routes the memory-fault signals SIGSEGV and SIGBUS to sig_fault (persistently, see
 * CatchSignal). fn is stored as the continuation; because the fault report ends in smb_panic,
 * it is never called. */
void fault_setup(void (*fn)(void *));

/* The handler fault_setup installs. Logs, at level 0, a line of 63 "=" characters,
 * "INTERNAL ERROR: Signal <sig> in pid <pid> (<version>)", a pointer to the distribution's
 * BUGS.txt and the "=" line again, then calls smb_panic("internal error"). A fault while the
 * report is being written ends the process at once with status 1. */
void sig_fault(int sig);

ZELKO_END_DECLS

#endif /* ZELKO_FAULT_H */
