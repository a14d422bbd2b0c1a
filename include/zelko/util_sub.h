/*
 * Variable substitution: the percent escapes that settings may hold ("%m" for the client's
 * machine name, "%U" for the user, "%$(HOME)" for an environment variable, ...) expanded in
 * place from the facts of the current session.
 *
 * The string lies in a buffer of at least 1024 bytes (a pstring); an escape at offset n may
 * grow the string only while it stays below 1024 - n bytes from there, and an escape 1024 or
 * more bytes from the start stops the expansion (logged at level 0). An expansion that does
 * not fit leaves its escape as it was (logged at level 0) and the scan goes on after it.
 * Unknown escapes stay as they are.
 *
 * Values that the client chooses are narrowed before they are inserted, because expanded
 * settings run as shell commands and name files: in the values of %U, %G, %N, %I, %L, %M, %R,
 * %a, %d, %m, %S, %g and %u every byte other than an ASCII letter or digit, a byte of 0x80 or
 * above or one of . _ - @ + , : is written as '_', and a value of "." or ".." as "_" or "__".
 * %p, a path, is narrowed the same way component by component, its slashes kept. Every other
 * insert (and %$(NAME)) has only ` " ' ; $ % CR LF written as '_' (see string_sub).
 */
#ifndef ZELKO_UTIL_SUB_H
#define ZELKO_UTIL_SUB_H

#include <sys/types.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The fields of a server's connection that substitution reads. */
typedef struct connection_struct {
  int service; /* the number of the connected service */
  char *path;  /* the directory the connection works in */
  char *user;  /* the connection's user name */
  gid_t gid;   /* the connection's group id */
} connection_struct;

/* Expands, in str, the escapes that need only process-wide facts:
 *   %U  the session user (samlogon_user when sam_logon_in_ssb is set, else sesssetup_user)
 *   %G  the name of the session user's primary group (stays when the user is unknown)
 *   %N  the home server of the session user: local_machine
 *   %I  the client's address (client_addr of Client)
 *   %L  local_machine
 *   %M  the client's host name (client_name of Client)
 *   %R  remote_proto
 *   %T  the current date and time (timestring without sub-second part)
 *   %a  remote_arch
 *   %d  the process id
 *   %h  this host's name (myhostname)
 *   %m  remote_machine
 *   %v  the product version
 *   %$(NAME)  the environment variable NAME (stays, logged at level 0, when it is not set)
 * Every occurrence of an escape is replaced at once; inserted text is never expanded again.
 * A null str is ignored. */
void standard_sub_basic(char *str);

/* Expands, in str, the escapes of a connection, then calls standard_sub_basic:
 *   %H  the home directory of the connection's user (stays when there is none)
 *   %P  the connection's path
 *   %S  the name of the connection's service (lp_servicename)
 *   %g  the name of the connection's group
 *   %u  the connection's user
 *   %p  the home directory of the user named like the service (empty when there is none)
 * conn may be null: %S and %p then name service -1 (the default service), and %H, %P, %g and
 * %u stay as they are. A null str is ignored. */
void standard_sub(const connection_struct *conn, char *str);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_SUB_H */
