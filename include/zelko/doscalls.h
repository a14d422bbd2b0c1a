/*
 * File calls under client names: every file system call that takes or returns a name, with
 * the name passed through the conversion pair of the multibyte layer on the way (client form
 * to host form for names given, host form to client form for names returned). Also a rename
 * that copies across file systems, and two caches of the current directory.
 *
 * A name that does not fit after conversion would reach the system as a different, shorter
 * name: every call here then fails with errno ENAMETOOLONG and touches nothing. Otherwise each
 * wrapper returns what the call it performs returns, errno included.
 *
 * Names passed in and returned are in the client's form; buffers named pstring hold 1024
 * bytes.
 */
#ifndef ZELKO_DOSCALLS_H
#define ZELKO_DOSCALLS_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <utime.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Whether dos_GetWd may answer from its cache of working directories; 1 at start. The
 * "getwd cache" setting stores it. */
extern int use_getwd_cache;

/* unlink, sys_open, opendir, sys_chown, sys_stat, sys_lstat, rmdir, chdir and chmod of the
 * converted name. */
int dos_unlink(const char *fname);
int dos_open(const char *fname, int flags, mode_t mode);
DIR *dos_opendir(const char *dname);
int dos_chown(const char *fname, uid_t uid, gid_t gid);
int dos_stat(const char *fname, struct stat *sbuf);
int dos_lstat(const char *fname, struct stat *sbuf);
int dos_rmdir(const char *dname);
int dos_chdir(const char *dname);
int dos_chmod(const char *fname, mode_t mode);

/* file_exist, directory_exist, file_modtime and get_file_size of the converted name (a name
 * that does not fit gives false, 0 or -1 with errno ENAMETOOLONG). */
int dos_file_exist(const char *fname, struct stat *sbuf);
int dos_directory_exist(const char *dname, struct stat *st);
time_t dos_file_modtime(const char *fname);
off_t dos_file_size(const char *file_name);

/* Creates the directory and then gives it exactly the permission bits mode, whatever the
 * process's creation mask. 0, or -1 with errno. */
int dos_mkdir(const char *dname, mode_t mode);

/* Sets the access and modification times of fname from times. A modification time of 0 or -1
 * changes nothing and gives 0; an access time of 0 or -1 is replaced in *times by the
 * modification time. 0, or -1 with errno. */
int dos_utime(const char *fname, struct utimbuf *times);

/* Renames from to to. When the two lie on different file systems the file is copied instead
 * (regular files only): data, access and modification times and permission bits, the source
 * removed at the end; the target is replaced. Returns 0 on success, non-zero on failure; a
 * failed copy leaves no target behind and the source in place. Names are limited to 1023
 * characters after conversion. */
int dos_rename(const char *from, const char *to);

/* The next entry name of the directory stream in client form, in readdirname's static buffer
 * (overwritten by the next call); null at the end or for a null stream. */
char *dos_readdirname(DIR *p);

/* The current directory in client form, into s (a pstring). s, or null with errno. */
char *dos_getwd(char *s);

/* dos_chdir, skipped when path is "." or the absolute path last changed to here. The skip
 * trusts that the process changes directory only through dos_ChDir and dos_chdir (which
 * forgets the last path). 0, or -1 with errno. */
int dos_ChDir(const char *path);

/* The current directory in client form, into path (a pstring): from a cache of the last 50
 * working directories, checked against the file system on every hit, unless use_getwd_cache is
 * 0, else from the system. path, or null with errno when the system cannot tell. */
char *dos_GetWd(char *path);

ZELKO_END_DECLS

#endif /* ZELKO_DOSCALLS_H */
