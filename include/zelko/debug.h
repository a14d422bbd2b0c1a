/*
 * The debug log: the library's single diagnostic channel.
 *
 * DEBUG(level, (format, ...)) writes a message when level <= DEBUGLEVEL: a header line
 * "[<time stamp>, <level><extra>] <source file>:<function>(<line>)" and the text, each body
 * line indented by two spaces. The log file named by `debugf` is opened lazily on the first
 * write, unbuffered, and never through a symbolic link (the open fails instead); a process
 * running as user 0 checks its size every hundred writes and rotates it to "<name>.old" when it
 * passes "max log size". Logging never changes errno and never stops the process: a log that
 * cannot be opened drops the text.
 */
#ifndef ZELKO_DEBUG_H
#define ZELKO_DEBUG_H

#include <stdio.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Messages of level <= DEBUGLEVEL are written; initially 1. */
extern int DEBUGLEVEL;
/* The open log stream, or null. */
extern FILE *dbf;
/* The log file name; empty means nothing is ever written to a file. */
extern pstring debugf;
/* Non-zero: open the log for appending instead of truncating it. */
extern int append_log;

/* Writes the header line of a new message when one is due; always returns 1. */
int dbghdr(int level, const char *file, const char *func, int line);

/* Formats at most 1022 characters and passes them to the line assembler; always returns 1.
 * Text without a final line feed waits for the next call or dbgflush. */
int dbgtext(const char *format, ...) ZELKO_PRINTF(1, 2);

/* Writes out a partly assembled line and flushes the stream. */
void dbgflush(void);

/* Writes one formatted piece to the log as it stands (no header, no indent); returns 0. */
int Debug1(const char *format, ...) ZELKO_PRINTF(1, 2);

/* With interactive non-zero, logs to standard output without headers. pname is unused. */
void setup_logging(const char *pname, int interactive);

/* Opens the log under its configured name ("log file" when a configuration is loaded,
 * otherwise debugf); closes it when DEBUGLEVEL is 0 or below. */
void reopen_logs(void);

/* Makes the next write check the log's size. */
void force_check_log_size(void);

/* Counts one write; non-zero when the size check is due. */
int need_to_check_log_size(void);

/* Rotates or truncates an oversized log (only when running as user 0), at any level. When the
 * log file cannot be opened again the log goes to "/dev/console", and every later check tries
 * the log file again. */
void check_log_size(void);

/* SIGUSR1 raises DEBUGLEVEL by one (at most 10), SIGUSR2 lowers it (at least 0). The handlers
 * only change the level; their "Got SIGUSRn; set debug level to %d." message is written at
 * the next message boundary, so it never splits a line being assembled. */
void sig_usr1(int sig);
void sig_usr2(int sig);

/* The current local time as "YYYY/MM/DD HH:MM:SS" (hires: with ".uuuuuu" microseconds), in a
 * static 128-byte buffer overwritten by the next call. */
char *timestring(int hires);

ZELKO_END_DECLS

#define DEBUGLVL(level) (((level) <= DEBUGLEVEL) && dbghdr((level), __FILE__, __func__, __LINE__))

#define DEBUG(level, body)                                                            \
  ((void)(((level) <= DEBUGLEVEL) && dbghdr((level), __FILE__, __func__, __LINE__) && \
          (dbgtext body)))

#define DEBUG_MORE(level, body) ((void)(((level) <= DEBUGLEVEL) && (dbgtext body)))

#endif /* ZELKO_DEBUG_H */
