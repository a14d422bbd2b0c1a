/*
 * Security identifiers (SIDs): the record in the layout of the standard binary SID, its text
 * form "S-<revision>-<authority>-<sub-authority>...", its linear byte form, the well-known SIDs
 * that every program shares, and a fixed table that maps domain SIDs to domain names and, for
 * a few well-known domains, relative identifiers (RIDs) to account names.
 *
 * Text form: only the low 32 bits of the identifier authority (its last four bytes) are
 * written or read. Linear form: revision (1 byte), count (1 byte), authority (6 bytes, most
 * significant first), then count sub-authorities of 4 bytes each, least significant first;
 * 8 + 4 * count bytes in all. A record whose count is above MAXSUBAUTHS (one filled from
 * outside bytes) is treated as holding MAXSUBAUTHS sub-authorities by every operation.
 *
 * Name buffers are fstrings (128 bytes): copies into them are cut at 127 characters.
 */
#ifndef ZELKO_UTIL_SID_H
#define ZELKO_UTIL_SID_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The most sub-authorities a SID holds. */
#define MAXSUBAUTHS 15

/* A SID; only the first num_auths sub-authorities are meaningful. */
typedef struct sid_record {
  uint8_t revision;                /* 1 in practice */
  uint8_t num_auths;               /* 0 to MAXSUBAUTHS */
  uint8_t id_auth[6];              /* 48-bit identifier authority, most significant first */
  uint32_t sub_auths[MAXSUBAUTHS]; /* the last one of an account's SID is its RID */
} sid_record;

/* Account types: the published SID name use values of the protocol. */
enum sid_name_use {
  SID_NAME_USE_NONE = 0,
  SID_NAME_USER = 1,
  SID_NAME_DOM_GRP = 2,
  SID_NAME_DOMAIN = 3,
  SID_NAME_ALIAS = 4,
  SID_NAME_WKN_GRP = 5,
  SID_NAME_DELETED = 6,
  SID_NAME_INVALID = 7,
  SID_NAME_UNKNOWN = 8,
  SID_NAME_COMPUTER = 9
};

/* The well-known SIDs, filled by generate_wellknown_sids. */
extern sid_record global_sid_S_1_5_0x20;           /* S-1-5-32, the BUILTIN domain */
extern sid_record global_sid_World_Domain;         /* S-1-1 */
extern sid_record global_sid_World;                /* S-1-1-0, Everyone */
extern sid_record global_sid_Creator_Owner_Domain; /* S-1-3 */
extern sid_record global_sid_Creator_Owner;        /* S-1-3-0, Creator Owner */
extern sid_record global_sid_NT_Authority;         /* S-1-5 */
/* The SID of the local account database; all zeros until a program stores one. */
extern sid_record global_sam_sid;

/* Fills the six well-known SID records above. */
void generate_wellknown_sids(void);

/* Writes the text form of sid into sidstr_out (an fstring), cut at 127 characters. Returns
 * sidstr_out. */
char *sid_to_string(char *sidstr_out, const sid_record *sid);

/* Parses the text form ("S-" in either case, revision, authority, then at most 15
 * sub-authorities; later ones are ignored, a part that is no number gives 0) into *sidout,
 * which is zeroed first. Returns 1, or 0 (logged at level 0) when the text does not begin
 * with "S-" or lacks the revision or the authority. */
int string_to_sid(sid_record *sidout, const char *sidstr);

/* Appends rid as a new last sub-authority. Returns 1, or 0 when sid already has 15. */
int sid_append_rid(sid_record *sid, uint32_t rid);

/* Removes the last sub-authority into *rid. Returns 1, or 0 when sid has none. */
int sid_split_rid(sid_record *sid, uint32_t *rid);

/* Copies revision, count, authority and the valid sub-authorities of src into dst; dst's
 * other sub-authority slots keep what they held. */
void sid_copy(sid_record *dst, const sid_record *src);

/* A malloc'ed copy of src (the caller frees it), or null for a null src or when memory runs
 * out. */
sid_record *sid_dup(const sid_record *src);

/* Writes the linear form of sid into outbuf. Returns 1, or 0 writing nothing when len is
 * below sid_size(sid) or sid is null. */
int sid_linearize(char *outbuf, size_t len, const sid_record *sid);

/* Reads the linear form at inbuf (len bytes) into *sid. Returns 1, or 0 leaving *sid alone
 * when len is below 8, the count is above 15 or len is below 8 + 4 * count. Bytes after the
 * SID are not looked at. */
int sid_parse(const char *inbuf, size_t len, sid_record *sid);

/* 1 when revision, count, authority and all valid sub-authorities agree, else 0. */
int sid_equal(const sid_record *sid1, const sid_record *sid2);

/* The length of the linear form, 8 + 4 * count; 0 for a null sid. */
size_t sid_size(const sid_record *sid);

/* Stores the domain name of a domain SID into nt_domain (an fstring). Returns 1, or 0 when
 * the SID is not in the table or nt_domain is null. The local account database's SID gives
 * the machine's NetBIOS name. */
int map_domain_sid_to_name(const sid_record *sid, char *nt_domain);

/* Looks up rid among the known accounts of the domain SID sid: stores the account name into
 * name (an fstring) and its account type (enum sid_name_use) into *psid_name_use. Returns 1,
 * or 0 when the account is not known. */
int lookup_known_rid(const sid_record *sid, uint32_t rid, char *name, uint8_t *psid_name_use);

/* Stores the SID of the domain named nt_domain (case-blind) into *sid. A null name gives the
 * local account database's SID; so does an empty one, and the machine's NetBIOS name is then
 * copied into nt_domain (an fstring). Returns 1, or 0 (logged at level 0) for an unknown
 * name. */
int map_domain_name_to_sid(sid_record *sid, char *nt_domain);

/* Splits "DOMAIN\user" (one leading backslash allowed) into domain and user (fstrings). A name
 * without a separating backslash gives the machine's NetBIOS name as domain and the whole name
 * as user. Backslashes inside double-byte characters do not separate. */
void split_domain_name(const char *fullname, char *domain, char *user);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_SID_H */
