/*
 * Host access lists: whether a connecting client may be served, from the "hosts allow" and
 * "hosts deny" settings.
 *
 * A list is a text of tokens separated by any run of commas, spaces and tabs; the text itself
 * is never changed. Each token is tried against the client's address (dotted text) and then
 * its host name:
 *   .example.com        a name or address that ends with it and is longer (case-blind)
 *   @group              a netgroup: never matches, logged at level 0
 *   ALL, FAIL           always (case-blind)
 *   LOCAL               a name without a dot that is not "unknown" (case-blind)
 *   192.168.1.          an address beginning with it (case-sensitive); never a host name
 *   net/mask            an address with (address AND mask) = net, each part a dotted address
 *                       or a host name; never a host name of the client. A part that cannot
 *                       be read, or is 255.255.255.255, is logged at level 0 and matches
 *                       nothing
 *   anything else       a name or address equal to it (case-blind); a token holding '*' or
 *                       '?' matches nothing and is logged at level 0
 * "A B EXCEPT C D" matches what A or B matches and neither C nor D does; an EXCEPT part may
 * hold a further EXCEPT. Truth values are 1 and 0.
 */
#ifndef ZELKO_ACCESS_H
#define ZELKO_ACCESS_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* 1 when the client connected on sock may be served under allow_list and deny_list (either
 * may be null; null and empty mean not given). With neither list given, 1 at once without
 * looking the client up; otherwise allow_access with the client's confirmed name ("UNKNOWN"
 * when it has none) and address, logged at level 2 when allowed and at level 0 when denied. */
int check_access(int sock, const char *allow_list, const char *deny_list);

/* 1 when a client with the host name cname and the dotted address caddr (neither null) may be
 * served. Null or empty lists are not given. The address "127.0.0.1" is allowed unless the
 * deny list matches it; otherwise a client is allowed when neither list is given, when the
 * allow list matches it, or when the deny list is given and does not match it. */
int allow_access(const char *deny_list, const char *allow_list, const char *cname,
                 const char *caddr);

ZELKO_END_DECLS

#endif /* ZELKO_ACCESS_H */
