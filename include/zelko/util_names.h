/*
 * Names and addresses: the NetBIOS name encoding of the NetBIOS-over-TCP wire (first-level
 * encoding, scope labels, compression pointers), the cut of a DNS host name to a NetBIOS
 * name, IPv4 address parsing and tests, host lookups with the forward confirmation of a
 * reverse-resolved name, this machine's own names, and protocol dialect levels.
 *
 * IPv4 addresses are 32-bit values in network byte order (struct in_addr or uint32_t).
 * Truth values are 1 and 0.
 *
 * An encoded NetBIOS name is a length byte 0x20, 32 characters 'A' to 'P' (two per byte of
 * the 16-byte name: 15 characters padded with spaces, then the name type), the scope as
 * labels (a length byte and that many characters per dot-separated part) and a zero byte.
 * Counted with every length byte and the final zero it never exceeds ENCODED_NAME_MAX bytes.
 */
#ifndef ZELKO_UTIL_NAMES_H
#define ZELKO_UTIL_NAMES_H

#include <netdb.h>
#include <netinet/in.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The longest encoded name, counted with every length byte and the final zero. */
#define ENCODED_NAME_MAX 79
/* An encoded name without a scope: 0x20, 32 characters and the final zero. */
#define ENCODED_NAME_NO_SCOPE 34
/* The longest scope label. */
#define SCOPE_LABEL_MAX 63

/* Protocol levels returned by interpret_protocol. */
enum {
  PROTOCOL_CORE = 1,
  PROTOCOL_COREPLUS = 2,
  PROTOCOL_LANMAN1 = 3,
  PROTOCOL_LANMAN2 = 4,
  PROTOCOL_NT1 = 5
};

/* The NetBIOS scope, a dot-separated text such as a DNS suffix; empty by default. The
 * programs store the configured scope here; name_mangle reads it. */
extern pstring global_scope;
/* The NetBIOS names this machine answers to: a null-terminated array of texts, owned by the
 * program that sets it up. Null (the default) counts as an empty list. */
extern char **my_netbios_names;

/* ---- NetBIOS names on the wire. ---- */

/* Encodes the name In (cut to 15 characters, padded with spaces; "*" alone becomes '*' and
 * 15 zero bytes, type ignored) with name_type and the global scope into Out, every byte of the
 * 16-byte name upper-cased through the code page's case map. Out must hold ENCODED_NAME_MAX
 * bytes; nothing is written past them. A scope label over SCOPE_LABEL_MAX characters, or one
 * that would take the name past ENCODED_NAME_MAX, ends the name there (logged at level 0);
 * an empty label (a leading dot, two dots in a row) also ends it. Returns the encoded length:
 * ENCODED_NAME_NO_SCOPE without a scope. */
int name_mangle(const char *In, char *Out, char name_type);

/* The length in bytes of the encoded name at s, of which len bytes are readable (the rest of
 * the packet): 2 for a compression pointer (first byte 0xC0 or above), otherwise the labels
 * with their length bytes and the final zero. 0 when the name does not end within len bytes
 * or within ENCODED_NAME_MAX bytes. */
int name_len(const char *s, size_t len);

/* Decodes the first label of the name at offset ofs of the packet buf (buf_len bytes long)
 * into name (a pstring; at most 30 characters and a NUL), following one compression pointer.
 * Returns the name type (the last decoded byte, as a signed value), or 0 with name empty when
 * the name cannot be decoded: an offset or a pointer outside the packet, a target more than
 * 50 bytes away from ofs, a name that does not end inside the packet or within
 * ENCODED_NAME_MAX bytes, a first label of other than 1 to 30 encoded bytes, or a character
 * outside 'A' to 'P'. */
int name_extract(const char *buf, size_t buf_len, int ofs, char *name);

/* The DNS host name cut to a NetBIOS name: its first 15 characters, cut again at the last dot
 * among them. Returns a static 16-byte buffer overwritten by the next call. */
char *dns_to_netbios_name(const char *dns_name);

/* ---- Addresses. ---- */

/* 1 when str consists only of digits and dots and contains a dot; the empty text is not an
 * address. */
int is_ipaddress(const char *str);

/* The address of str: "0.0.0.0", "255.255.255.255", a dotted address, or a host name looked
 * up with Get_Hostbyname (first address). 0 when the text cannot be parsed or the host is
 * unknown (logged at level 3). */
uint32_t interpret_addr(const char *str);

/* interpret_addr(str) in a static record overwritten by the next call. */
struct in_addr *interpret_addr2(const char *str);

/* 1 when ip is 0.0.0.0. */
int zero_ip(struct in_addr ip);

/* 1 when ip1 and ip2 agree in every bit set in mask. */
int same_net(struct in_addr ip1, struct in_addr ip2, struct in_addr mask);

/* ---- Hosts. ---- */

/* The resolver's entry for name, trying the name as given, then in lower case, then in upper
 * case. The entry is the resolver's static storage, overwritten by the next lookup; null when
 * no form is found. When memory for the working copy runs out, logs at level 0 and ends the
 * process with status 1. */
struct hostent *Get_Hostbyname(const char *name);

/* The forward confirmation of remotehost, a name obtained by reverse lookup of addr: 1 when
 * the name resolves to an entry whose official name is remotehost (case-blind; any official
 * name passes for "localhost") and whose addresses include addr. Each failure is logged at
 * level 0. */
int matchname(const char *remotehost, struct in_addr addr);

/* Reads this machine's host name; when my_name (an fstring) is not null, stores the name cut
 * at its first dot there. 0 when the host name cannot be read (logged at level 0). */
int get_myname(char *my_name);

/* This machine's short host name, in a static fstring filled on the first successful call and
 * kept; empty while the host name cannot be read. */
char *myhostname(void);

/* 1 when s equals (case-blind) one of my_netbios_names. */
int is_myname(const char *s);

/* The protocol level of the dialect name str ("NT1", "LANMAN2", "LANMAN1", "CORE",
 * "COREPLUS", "CORE+", case-blind), or def after logging an unknown name at level 0. */
int interpret_protocol(const char *str, int def);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_NAMES_H */
