/*
 * Identity switches: changing the process's real, effective and saved user and group ids.
 *
 * Every switch is checked afterwards. When the ids are not the ones asked for, the failure is
 * logged at level 0 ("Failed to set uid privileges to (...) now set to (...)", or the gid
 * form) and the process stops through smb_panic; these calls therefore either succeed or do
 * not return. The process needs root privilege (a saved or real user id 0) to switch freely.
 */
#ifndef ZELKO_UTIL_SEC_H
#define ZELKO_UTIL_SEC_H

#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Sets the real and effective user ids to 0. */
void gain_root_privilege(void);

/* Sets the real and effective group ids to 0. */
void gain_root_group_privilege(void);

/* Sets the effective user id to uid, leaving the real and saved ones, so that the process can
 * switch back. */
void set_effective_uid(uid_t uid);

/* Sets the effective group id to gid, leaving the real and saved ones. */
void set_effective_gid(gid_t gid);

/* Remembers the current real and effective user ids for restore_re_uid. */
void save_re_uid(void);

/* Returns to the real and effective user ids of the last save_re_uid (which stay remembered). */
void restore_re_uid(void);

/* Sets the real user id to the effective one. Returns 0. */
int set_re_uid(void);

/* Makes uid and gid the real, effective and saved ids, for good: afterwards the process can no
 * longer regain root (checked unless uid is 0; a process that could would stop). Supplementary
 * groups are not changed (see initgroups). */
void become_user_permanently(uid_t uid, gid_t gid);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_SEC_H */
