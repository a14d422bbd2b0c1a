/*
 * Users and groups: finding a client's user in the password database whatever case the client
 * sent, rewriting names through the administrator's username map file, testing names against
 * user lists, and converting between user and group names and ids.
 *
 * Lookups go to the system's password and group databases. A password record returned here
 * belongs to the lookup: it stays valid until the next password lookup of the library.
 *
 * The username map file holds one mapping a line: a Unix name, "=", and a list of DOS names
 * separated by blanks, tabs, commas, semicolons or colons. "*" in the list matches every name;
 * items beginning with "@", "+", "&", "+&" or "&+" name groups or netgroups (see
 * user_in_list). A "!" before the Unix name ends the scan when that line matches. Lines whose
 * Unix name begins with "#" or ";" are comments, lines without "=" are ignored, and a line
 * ending in a backslash continues on the next one.
 */
#ifndef ZELKO_USERNAME_H
#define ZELKO_USERNAME_H

#include <pwd.h>
#include <stdio.h>
#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Looks user up in the password database, trying in turn the name as given, lower case, upper
 * case, the first letter capital ("Fred"), the last letter capital ("freD"), and then up to
 * "username level" capitals among the first 8 letters. Only the first 127 characters count.
 * With allow_change non-zero the variant that matched is left in user (which is restored when
 * none did); with 0 user is never written. Returns the record, or null for a null or empty
 * name or when no variant exists. */
struct passwd *Get_Pwnam(char *user, int allow_change);

/* The home directory of user (found as by Get_Pwnam without change), or null. The text
 * belongs to the lookup's record. */
char *get_user_home_dir(const char *user);

/* Rewrites user (an fstring) in place through the "username map" file. Returns 1 when a line
 * mapped the name, 0 when none did, when user or the setting is empty, or when the file cannot
 * be opened (logged at level 0). The last name looked up and its result are remembered, so a
 * repeated call answers without reading the file. */
int map_username(char *user);

/* 1 when user appears in list, 0 otherwise (also for a null argument). Items are separated by
 * blanks, tabs, commas, semicolons, colons and line ends, at most 1023 characters each. An
 * item equal to user ignoring case matches. "@name" matches members of the netgroup, then of
 * the group name; "+name" of the group; "&name" of the netgroup; "+&name" the group, then the
 * netgroup; "&+name" the netgroup, then the group. A user belongs to a group when the group
 * lists it as a member or when it is the user's primary group. Moves the shared next_token
 * cursor. */
int user_in_list(const char *user, const char *list);

/* Reads one logical line from f: carriage returns and the leading spaces of each physical line
 * are dropped, trailing spaces removed, and a line ending in a backslash joined with the next
 * one. s2 receives at most maxlen - 1 characters (a longer line comes in pieces). With a null
 * s2 the line is read into a malloc'ed block that grows as needed (caller frees). Returns the
 * line, or null at end of file, when maxlen is below 2, or when memory ran out. */
char *fgets_slash(char *s2, int maxlen, FILE *f);

/* The user name of uid, or its decimal text when the database has none. The result is static
 * storage, overwritten by the next call or password lookup. */
char *uidtoname(uid_t uid);

/* The group name of gid, or its decimal text when the database has none. The result is static
 * storage, overwritten by the next call or group lookup. */
char *gidtoname(gid_t gid);

/* The id a text names: the number itself when the whole text is a number (decimal, 0x
 * hexadecimal or 0 octal, no sign), otherwise the id of the user of that name; (uid_t)-1 when
 * there is none, the number is out of range, or name is null. */
uid_t nametouid(const char *name);

/* As nametouid, with the group database. */
gid_t nametogid(const char *name);

/* 1 when group is current_gid or one of the ngroups entries of groups, else 0. */
int in_group(gid_t group, gid_t current_gid, int ngroups, const gid_t *groups);

ZELKO_END_DECLS

#endif /* ZELKO_USERNAME_H */
