/*
 * File locks and password files: byte-range locks as clients ask for them, mapped onto the
 * host's advisory record locks; a whole-file lock with a time limit that one process may take
 * in nested fashion; and the reading of colon-separated password files under that lock.
 *
 * Record locks belong to the process: a lock is released when the process closes any of its
 * descriptors of the file, and a child does not inherit it. Truth values are 1 and 0.
 */
#ifndef ZELKO_UTIL_FILE_H
#define ZELKO_UTIL_FILE_H

#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* ---- Byte-range locks ---- */

/* Locks, unlocks or queries count bytes of fd from offset (counted from the start of the
 * file). op is F_GETLK (query), F_SETLK (set without waiting) or F_SETLKW (set, waiting for a
 * conflicting lock to go); type is F_RDLCK, F_WRLCK or F_UNLCK.
 *
 * The range is first made acceptable to the host. With "ole locking compatibility" on, the
 * top two bits of count are cleared, and when either of the top two bits of offset is set
 * they are cleared and moved two places down, replacing the two bits below them. Otherwise a
 * negative count or offset loses its top bit, and then the offset loses bits from the top down
 * until offset + count no longer overflows. A request the host refuses as too large (EFBIG) is
 * retried once with the length cut to 31 bits.
 *
 * A query answers 1 when another process holds a conflicting lock on the range, 0 when the
 * range is free, held only by this process, or the query failed. A set answers 1 when the
 * lock was set, and also when the host refuses the request as invalid (EINVAL), which is taken
 * as a file system without record locks so that clients are not blocked; 0 otherwise, with
 * errno from the host. */
int fcntl_lock(int fd, int op, off_t offset, off_t count, int type);

/* Maps the 64-bit lock offset high:low into a 31-bit record-lock offset: high is shifted up so
 * that its top set bit lands on bit 30, and low fills the bits below. Returns that offset, or
 * 0 when low uses a bit that high's shifted bits need, or when high has all 32 bits
 * significant (top bit set). map_lock_offset(0, x) is x for x below 2^31. */
uint32_t map_lock_offset(uint32_t high, uint32_t low);

/* ---- Whole-file locks ---- */

/* Takes a lock of type (F_RDLCK or F_WRLCK) on fd for the caller whose nesting count is
 * *plock_depth. The count goes up by one; only on the way from 0 to 1 is the real lock taken
 * (on the file's first byte), waiting at most secs seconds (0: without a time limit). SIGALRM
 * is borrowed meanwhile and set back to its default action afterwards. Returns 1 when the
 * lock is held; 0 for a negative fd, a lock refused by the host, or one not had in time
 * (logged at level 0), and then *plock_depth is left as it was. */
int file_lock(int fd, int type, int secs, int *plock_depth);

/* Lowers *plock_depth by one; on the way from 1 to 0 the real lock on fd is released (waiting
 * at most 5 seconds). Returns the release's result, or 1 when nothing had to be released. */
int file_unlock(int fd, int *plock_depth);

/* ---- Colon-separated password files ---- */

/* Opens pfile for reading ("rb"), or with update non-zero for reading and writing ("r+b"),
 * gives the stream the caller's buffer s_readbuf of bufsize bytes (fully buffered; the buffer
 * must outlive the stream; null lets the stream allocate one), takes a whole-file lock with
 * file_lock (a write lock when updating, else a read lock; at most 5 seconds) and sets the
 * file's permissions to 0600. Returns the stream (close it with endfilepwent), or null for an
 * empty or null name, a file that cannot be opened, or a lock that cannot be had (each logged
 * at level 0; the stream is then closed). */
FILE *startfilepwent(const char *pfile, char *s_readbuf, int bufsize, int *file_lock_depth,
                     int update);

/* Releases the caller's hold on the whole-file lock (file_unlock with file_lock_depth) and
 * closes fp. */
void endfilepwent(FILE *fp, int *file_lock_depth);

/* The stream's position (counted from the start of the file), or -1 with errno. */
off_t getfilepwpos(FILE *fp);

/* Moves the stream to pwpos from the start of the file. 1 on success, 0 otherwise. */
int setfilepwpos(FILE *fp, off_t pwpos);

/* Reads the next entry line of a password file into linebuf (linebuf_size bytes, at most
 * linebuf_size - 1 characters). Blank lines and lines starting with "#" are skipped, and so
 * are lines without ":" (logged at level 0). The line's line feed is removed; a line longer
 * than the buffer is cut and the rest of it skipped. Returns the number of characters read
 * for the line, its line feed included; 0 when the end of the file is reached on a line of
 * its own; -1 for a null stream or buffer, a size below 1, a read error, or when the end of
 * the file follows a skipped line or a last line without a line feed. */
int getfileline(FILE *fp, char *linebuf, int linebuf_size);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_FILE_H */
