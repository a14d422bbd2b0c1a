/*
 * The facts a server learns about the client of its session: the machine names at both ends,
 * the client's architecture, the protocol spoken and the user names of the session set-up and
 * of a SAM logon. The server programs write them; variable substitution and the name matching
 * of the file calls read them. Every text is NUL-terminated and is written with the limit of
 * its buffer (127 for the fstrings, 1023 for the pstrings).
 */
#ifndef ZELKO_SESSION_H
#define ZELKO_SESSION_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The local machine name of the session; empty at start. */
extern fstring local_machine;
/* The client's machine name; empty at start. */
extern fstring remote_machine;
/* The client's architecture as text (see set_remote_arch); "UNKNOWN" at start. */
extern fstring remote_arch;
/* The name of the protocol spoken with the client; "UNKNOWN" at start. */
extern fstring remote_proto;
/* The user name of the session set-up; empty at start. */
extern pstring sesssetup_user;
/* The user name of a SAM logon; empty at start. */
extern pstring samlogon_user;
/* Non-zero when samlogon_user, not sesssetup_user, is the session's user; 0 at start. */
extern int sam_logon_in_ssb;

/* Setters of the texts above: each copies name (null counts as empty) into its buffer, cut to
 * the buffer's limit (127 characters for the machine names and the protocol, 1023 for the
 * user names). */
void set_local_machine(const char *name);
void set_remote_machine(const char *name);
void set_remote_proto(const char *name);
void set_sesssetup_user(const char *name);
void set_samlogon_user(const char *name);
/* Makes samlogon_user (flag non-zero) or sesssetup_user (0) the session's user. */
void set_sam_logon_in_ssb(int flag);

/* The client architectures, with the text each stores in remote_arch. */
enum remote_arch_types {
  ARCH_UNKNOWN = 0, /* "UNKNOWN" */
  ARCH_WFWG = 1,    /* "WfWg" */
  ARCH_OS2 = 2,     /* "OS2" */
  ARCH_WIN95 = 3,   /* "Win95" */
  ARCH_WINNT = 4,   /* "WinNT" */
  ARCH_WIN2K = 5,   /* "Win2K" */
  ARCH_ZELKO = 6    /* "Zelko" */
};

/* Records the client's architecture: one of the values above, whose text goes to remote_arch.
 * Any other value records ARCH_UNKNOWN and "UNKNOWN". */
void set_remote_arch(int type);

/* The architecture last recorded by set_remote_arch; ARCH_UNKNOWN at start. */
int get_remote_arch(void);

ZELKO_END_DECLS

#endif /* ZELKO_SESSION_H */
