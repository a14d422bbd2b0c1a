/*
 * The platform layer: the thin wrappers through which the library reaches the system, waits
 * that signals do not shorten, pipes to commands, daemon start-up, descriptor and process
 * helpers, the record-lock layer and the password prompt on the terminal.
 *
 * Unless a comment says otherwise a wrapper returns the system call's result and leaves its
 * error in errno. Truth values are 1 and 0. None of these calls logs, except where stated.
 */
#ifndef ZELKO_SYSTEM_H
#define ZELKO_SYSTEM_H

#include <dirent.h>
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* ---- File status, with the library's convention that a directory's size is 0. ---- */

/* Status of fname, following links; for a directory st_size is 0. 0, or -1 with errno. */
int sys_stat(const char *fname, struct stat *sbuf);
/* Status of an open descriptor; for a directory st_size is 0. 0, or -1 with errno. */
int sys_fstat(int fd, struct stat *sbuf);
/* Status of fname without following a final symbolic link; a directory's size is 0. */
int sys_lstat(const char *fname, struct stat *sbuf);

/* ---- Plain wrappers. ---- */

/* Truncates or extends the file open on fd to offset bytes. 0, or -1 with errno. */
int sys_ftruncate(int fd, off_t offset);
/* Moves fd's offset; the new offset, or -1 with errno. */
off_t sys_lseek(int fd, off_t offset, int whence);
/* Moves a stream's position; 0, or -1 with errno. */
int sys_fseek(FILE *fp, off_t offset, int whence);
/* A stream's position, or -1 with errno. */
off_t sys_ftell(FILE *fp);
/* Opens path as a descriptor (open(2) flags and creation mode); the descriptor or -1. */
int sys_open(const char *path, int oflag, mode_t mode);
/* Opens path as a stream (fopen(3) modes); the stream (caller closes) or null. */
FILE *sys_fopen(const char *path, const char *type);
/* sys_open with write-only, create and truncate. */
int sys_creat(const char *path, mode_t mode);
/* The next entry of an open directory, or null at the end; the entry is the system's own,
 * overwritten by the next read of the same directory. */
struct dirent *sys_readdir(DIR *dirp);
/* Waits for a child as waitpid(2) does; the child's id, 0, or -1 with errno. */
pid_t sys_waitpid(pid_t pid, int *status, int options);
/* Writes the current directory into s, which holds 1024 bytes (a pstring); s, or null with
 * errno (ERANGE when the name does not fit). */
char *sys_getwd(char *s);
/* The resolver's entry for name, in the resolver's static storage, or null. */
struct hostent *sys_gethostbyname(const char *name);
/* The system's pseudo-random generator and its seed. */
long sys_random(void);
void sys_srandom(unsigned int seed);

/* ---- Users and groups. ---- */

/* The system's maximum number of supplementary groups; 0 when it does not tell. */
int groups_max(void);
/* The process's supplementary groups, as getgroups(2): with setlen 0 only their number. */
int sys_getgroups(int setlen, gid_t *gidset);
/* The password entry for name or uid as a private copy, or null when there is none. Every
 * string field of the copy points into private buffers, so later lookups through the system
 * do not change it; the next sys_getpwnam or sys_getpwuid overwrites it. */
struct passwd *sys_getpwnam(const char *name);
struct passwd *sys_getpwuid(uid_t uid);
/* Sets the process's supplementary groups to those of user (from the system's group
 * database) plus group. 0, or -1 with errno; a failure is logged at level 0. The library
 * supplies this definition in place of the C library's so that the failure is reported. */
int initgroups(const char *user, gid_t group);

/* ---- Process privileges. ---- */

/* The capability the servers drop for the commands they run (kernel oplocks). */
#define KERNEL_OPLOCK_CAPABILITY 1

/* Capability changes are not used on this system: both calls do nothing and return 1. */
int set_process_capability(int capability, int enable);
int set_inherited_process_capability(int capability, int enable);
/* Changes the owner and group of fname (-1 leaves one as it is). 0, or -1 with errno. */
int sys_chown(const char *fname, uid_t uid, gid_t gid);
/* Changes the process's root directory to dname. 0, or -1 with errno. */
int sys_chroot(const char *dname);

/* ---- Waits. ---- */

/* Waits until a descriptor below maxfd in readfds is readable or timeout passes (null: no
 * limit), as select(2) with no write or error sets. The caller's timeout is never changed;
 * a wait cut short by a signal is started again with the whole timeout. errno is cleared
 * first. The number of ready descriptors, 0 on timeout, or -1 with errno. */
int sys_select(int maxfd, fd_set *readfds, struct timeval *timeout);
/* Sleeps at least t milliseconds; signals do not shorten the sleep. t <= 0 returns at once. */
void msleep(int t);

/* ---- Pipes to commands. ---- */

/* Runs a program with a pipe to it, without a shell. command is split into words at spaces
 * and tabs (no quoting); the first word is the program's path, executed directly (no search
 * of PATH) with the words as its arguments. mode "r" reads the
 * program's standard output, "w" writes its standard input; any other mode, or a command
 * without words, fails with EINVAL. With careful non-zero the program must exist (otherwise
 * the system's error), be owned by user 0 and writable by nobody else (neither its group nor
 * others may write), and the directory named by the text before its last '/'
 * ("/" for a program in the root, "." without a '/') must be a directory passing the same
 * writability test; failures give EACCES. The child holds none of the pipes of earlier
 * sys_popen calls still open. A program that cannot be executed makes the child end with
 * status 127. The stream (close it with sys_pclose), or null with errno. */
FILE *sys_popen(const char *command, const char *mode, int careful);
/* Closes a stream from sys_popen and waits for its program (waits cut short by signals are
 * repeated). The raw wait status, or -1 when fp did not come from sys_popen, its close failed
 * or the wait failed. */
int sys_pclose(FILE *fp);

/* ---- Processes and descriptors. ---- */

/* Forks; the parent ends at once with status 0 and the child goes on with descriptors 0, 1
 * and 2 on /dev/null (close_low_fds). A failed fork leaves the process as it was. */
void become_daemon(void);
/* Closes descriptors 0, 1 and 2 and opens "/dev/null" on each in turn (read-write, or
 * write-only when that fails). Stops early, logging at level 0 "Can't open /dev/null" or
 * "Didn't get file descriptor <n>", when that fails. */
void close_low_fds(void);
/* Clears fd's non-blocking flag when blocking is non-zero and sets it otherwise (through
 * fcntlos2). The result of setting the flags (0), or -1 with errno. */
int set_blocking(int fd, int blocking);
/* 1 when process pid exists (also when it belongs to another user and may not be
 * signalled), 0 when it does not. */
int process_exists(pid_t pid);
/* Returns requested_max: the number of open files is left to the system. */
int set_maxfiles(int requested_max);

/* ---- Record locks. ---- */

/* The record-lock layer the library's locking goes through.
 *   F_GETFL, F_SETFL (an int argument): the descriptor's status flags, passed to the system.
 *   F_SETLK, F_SETLKW (a struct flock * argument): a byte-range lock of type F_RDLCK (shared),
 *     F_WRLCK (exclusive) or F_UNLCK; l_len 0 means to the end of the file and beyond. Both
 *     requests never wait: a conflicting lock makes them fail at once with EAGAIN or EACCES.
 *     A shared lock the system refuses because the descriptor is not open for reading is
 *     retried as an exclusive lock.
 *   F_GETLK (the lock query) and every other command fail with EINVAL.
 * The locks are the system's process-associated record locks: released when the process
 * closes any descriptor of the file, and not inherited by a child. 0, or -1 with errno. */
int fcntlos2(int fd, int cmd, ...);

/* ---- The password prompt. ---- */

/* Writes prompt on the terminal ("/dev/tty"; standard error when it cannot be opened) and
 * reads one line (from the terminal, or standard input) with echo off, then restores echo and
 * prints a newline on standard output. The interrupt signal is ignored while the prompt waits
 * and gets its previous action back afterwards. Returns the line without its line
 * feed, at most 255 characters, in a static 256-byte buffer overwritten by the next call;
 * empty at end of input. */
char *getsmbpass(const char *prompt);

ZELKO_END_DECLS

#endif /* ZELKO_SYSTEM_H */
