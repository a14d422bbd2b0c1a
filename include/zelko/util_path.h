/*
 * Paths, masks and file helpers: small file tests, cleaning of DOS and Unix names, confining a
 * client's name to a directory, DOS wildcard masks with the rules of the 8.3 directory search
 * and of the long-name search, Unix-style wildcard patterns, expansion of a DOS mask to full
 * 8.3 form, and slash-separated name lists with wildcard entries.
 *
 * All searches for separators go through the multibyte search vectors, so a trail byte of a
 * double-byte character is never taken for a '\\' or a '/'. Names changed in place live in a
 * pstring (1024 bytes) and never grow beyond 1023 characters.
 */
#ifndef ZELKO_UTIL_PATH_H
#define ZELKO_UTIL_PATH_H

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* One entry of a name list: a malloc'ed name and whether it holds '?' or '*'. A list is an
 * array of entries ended by an entry whose name is null. */
typedef struct name_entry {
  char *name;
  int is_wild;
} name_entry;

/* Non-zero: is_in_path compares plain names case-sensitively. 0 at start; the file server sets
 * it from the current share. */
extern int case_sensitive;

/* ---- File tests. ---- */

/* 1 when fname is a regular file (links followed). sbuf, when not null, receives the status
 * (also when the answer is 0 but the status call worked). */
int file_exist(const char *fname, struct stat *sbuf);

/* The modification time of fname, or 0 when its status cannot be had. */
time_t file_modtime(const char *fname);

/* 1 when dname is a directory. An existing dname that is no directory gives 0 with errno set
 * to ENOTDIR; a missing one gives 0 with the status call's errno. st as for file_exist. */
int directory_exist(const char *dname, struct stat *st);

/* The size of file_name in bytes (0 for a directory), or -1 when its status cannot be had. */
off_t get_file_size(const char *file_name);

/* Makes the file open on fd exactly len bytes long: a longer file is truncated, a shorter one
 * extended with zeros; the file position is left where it was. A pipe or FIFO, or a file that
 * already has the length, is left alone. 0, or -1 with errno. */
int set_filelen(int fd, off_t len);

/* Writes prompt to standard output and reads one line (at most 1023 characters) from standard
 * input. 1 when it begins with 'y' or 'Y'; 0 otherwise and at end of input. */
int yesno(const char *prompt);

/* The temporary directory: the environment variable TMPDIR, or "/tmp" when it is not set. The
 * text belongs to the environment or is a constant. */
const char *tmpdir(void);

/* The directory part of path: "." when it has no '/', "/" when its only '/' leads, otherwise
 * the text before its last '/' (at most 1023 characters). A static pstring overwritten by the
 * next call; null for a null path. */
char *parent_dirname(const char *path);

/* The name of the next entry of the directory stream dirp, in a static pstring overwritten by
 * the next call (at most 1023 characters); null at the end or for a null stream. */
char *readdirname(DIR *dirp);

/* Makes a new, empty file from the name template, which is changed in place. A trailing run of
 * 'X' characters is replaced by random letters and digits; then each '%' in turn, from the
 * first, becomes the first letter from 'A' to 'Y' that makes the name of no existing entry (a
 * '%' for which 'Y' is reached is left as '%', and the name from there on is left as it is).
 * The call itself creates the file, with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so the name
 * returned is never one that existed, nor a symbolic link; the file is closed again. A name
 * taken by someone else meanwhile makes the call try again, a limited number of times.
 * Returns template, or null (errno set) when no file could be created. */
char *fsrv_mktemp(char *template_name);

/* ---- Names. ---- */

/* Cleans a DOS path in place: doubled backslashes become one, each directory followed by a
 * "\\..\\" component is removed together with it, trailing "\\.." components are dropped
 * (without going up), and "\\.\\" becomes "\\". */
void dos_clean_name(char *s);

/* Cleans a Unix path in place: "//" becomes "/", leading "./" are removed ("./" when nothing
 * is left), each directory followed by a "/../" component is removed together with it, and
 * trailing "/.." components are dropped. A relative path with more ".." components than
 * directories comes out beginning with '/'. */
void unix_clean_name(char *s);

/* Decides whether the name s (relative to the directory dir, or absolute) may be used, and
 * rewrites it in place (s lives in a pstring). Returns 1 when allowed, 0 when refused.
 *
 * With widelinks non-zero the name is cleaned (unix_clean_name) and refused when it begins
 * with a ".." component, when a relative name has become absolute, or when an absolute name
 * does not lie within dir (whole components, compared as text); "./" stands for an empty
 * result. Symbolic links are not examined.
 *
 * Without widelinks the directories of the name are entered for real, so every symbolic link
 * among them is resolved: the name is allowed only when the directory it resolves to is dir
 * or lies below it (whole components), and when a final component that is a symbolic link
 * resolves within dir as well (a link whose target cannot be resolved is refused). A relative
 * name is rewritten relative to dir's resolved path, an absolute one to its resolved full path;
 * a name of one component that is no link is left as it is. The current directory is changed
 * for the duration of the call and always restored. */
int reduce_name(char *s, const char *dir, int widelinks);

/* ---- Wildcards. ---- */

/* Matches the name str against the DOS wildcard mask ('?' one character or none at the end,
 * '*' any run of characters). case_sig non-zero compares bytes exactly, otherwise through the
 * client code page's upper-case map. trans2 zero applies the rules of the 8.3 directory search
 * (base and extension matched separately, "." and ".." only against a fixed set of masks);
 * non-zero those of the long-name search (dot-separated components, and the stricter matching
 * of a Windows 95 client, see get_remote_arch). The time taken grows with the product of the
 * two lengths, never faster. 1 on a match, else 0. */
int mask_match(const char *str, const char *mask, int case_sig, int trans2);

/* Matches the name str against a Unix-style pattern of '?' and '*' with the same wildcard
 * rules (both cut to 127 characters; a trailing '?' may match nothing, and a name whose
 * unmatched rest is "." matches). 1 on a match, else 0. */
int unix_mask_match(const char *str, const char *pattern, int case_sig);

/* Expands a DOS mask in place (a pstring) to full 8.3 form, "DOC*.T*" to "DOC?????.T??": the
 * directory part before the last backslash is kept; an empty name part becomes "????????";
 * with doext non-zero a name without a '.' gets the extension "???"; each '*' becomes enough
 * '?' to fill 8 (name) or 3 (extension) characters. */
void expand_mask(char *mask, int doext);

/* ---- Name lists. ---- */

/* 1 when the last component of name (after its last '/') matches an entry of namelist: a wild
 * entry through unix_mask_match, a plain one by exact comparison when case_sensitive is set
 * and ignoring case otherwise. 0 for a null or empty list. */
int is_in_path(const char *name, name_entry *namelist);

/* Builds a name list from text holding names each followed by '/' ("/ *.tmp/notes/" without
 * the blank); empty names are skipped and a name without a following '/' is ignored. Each
 * '/' ending a name is overwritten with a NUL in text. *ppname_array receives a malloc'ed
 * list (release it with free_namearray), or null when text is null or holds no name. When
 * memory runs out (logged at level 0) the list ends early or is null. */
void set_namearray(name_entry **ppname_array, char *text);

/* Releases a list from set_namearray: every name, then the array. Null does nothing. */
void free_namearray(name_entry *name_array);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_PATH_H */
