/*
 * The command runner: runs a configured shell command on behalf of the user the serving
 * process acts for, with that user's identity only, optionally with its standard output in a
 * file, and returns the command's exit status.
 */
#ifndef ZELKO_CMDSHIM_H
#define ZELKO_CMDSHIM_H

#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* A user and group identity. */
struct user_identity {
  uid_t uid;
  gid_t gid;
};

/* The user the serving process acts for. The product's servers fill it; the runner reads it.
 * 0 and 0 (root) at program start. */
extern struct user_identity current_user;

/* Exit statuses of the runner's child before the command starts. */
#define CMDSHIM_STATUS_OUTPUT_FILE 80 /* the output file could not be set up */
#define CMDSHIM_STATUS_IDENTITY 81    /* the identity could not be dropped completely */
#define CMDSHIM_STATUS_SHELL 82       /* the shell could not be started */

/* Runs cmd as "/bin/sh -c cmd" (so cmd may be any shell construct) in a child process and
 * waits for it.
 *
 * The child first sets up outfile, when it is not null, as its standard output: a regular file
 * there is removed and the file created anew (permissions 0644), anything else (a device) is
 * opened for writing as it is. With shared non-zero this happens as root, because the file may
 * belong to another user; otherwise with the process's identity at the call. No symbolic link
 * is followed on the way: a link anywhere in outfile makes the set-up fail. The child then
 * drops to current_user for good: real, effective and saved user and group ids, and the
 * supplementary groups of that user in the group database (only its group when the database
 * does not know the user; unchanged when the process may not change them). Every descriptor
 * from 3 up is closed before the shell starts.
 *
 * Child exits of the calling process are left alone while the command runs, so that its
 * status is collected here; the calling process's child-exit handling is restored afterwards.
 *
 * Returns the command's exit status when it exited (80, 81 or 82 when the child ended before
 * the command started, see above); the raw wait status when it was killed by a signal; -1
 * when the wait failed (logged at level 2); the fork's error code (errno, positive) when no
 * child could be started (logged at level 0). */
int cmdshim(const char *cmd, const char *outfile, int shared);

ZELKO_END_DECLS

#endif /* ZELKO_CMDSHIM_H */
