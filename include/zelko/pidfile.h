/*
 * Pid files: "<lock directory>/<program name>.pid", holding the process id of a running server
 * in decimal, a line feed and zero bytes up to 20 bytes. The server keeps the file open with an
 * exclusive record lock on its first byte for as long as it runs, so a file whose first byte
 * somebody else can lock is stale: left behind by a server that ended.
 */
#ifndef ZELKO_PIDFILE_H
#define ZELKO_PIDFILE_H

#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The process id recorded in name's pid file when that process runs and holds the file's
 * lock; otherwise 0. A stale file (empty, naming no running process, or not locked) is
 * removed. A path longer than 1023 characters names no file: 0, and nothing is touched. */
pid_t pidfile_pid(const char *name);

/* Creates name's pid file for this process and keeps it open and locked until the process
 * ends; a stale file is replaced. Ends the process with exit status 1, after a level 0
 * message, when another live process owns the file or the file cannot be created, locked or
 * written. Closing any descriptor of the file later would release the lock. */
void pidfile_create(const char *name);

ZELKO_END_DECLS

#endif /* ZELKO_PIDFILE_H */
