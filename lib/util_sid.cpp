// Security identifiers: the text and linear byte forms of a SID, the well-known SIDs, and the
// fixed table that maps domain SIDs to domain names and, for the well-known domains, RIDs to
// account names.
//
// A sid_record may be filled from outside bytes, so every walk over its sub-authorities is
// bounded by MAXSUBAUTHS whatever its count says.

#include "zelko/util_sid.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byteorder.h"
#include "util_sid_internal.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/slprintf.h"
#include "zelko/util.h"
#include "zelko/util_str.h"

// ---------------------------------------------------------------------------------------------
// The process-wide SIDs the API names: generate_wellknown_sids fills the well-known ones, the
// server programs store global_sam_sid. Reset (zeroed) by zelko::sids::reset.

sid_record global_sid_S_1_5_0x20;
sid_record global_sid_World_Domain;
sid_record global_sid_World;
sid_record global_sid_Creator_Owner_Domain;
sid_record global_sid_Creator_Owner;
sid_record global_sid_NT_Authority;
sid_record global_sam_sid;

// ---------------------------------------------------------------------------------------------

namespace {

// Copies into fstrings stop at this many characters.
constexpr size_t kNameLimit = sizeof(fstring) - 1;
// Copies into the pstring scratch buffer of split_domain_name.
constexpr size_t kScratchLimit = sizeof(pstring) - 1;
// Room for one "-<sub-authority>" of the text form.
constexpr size_t kSubAuthTextSize = 16;
static_assert(kSubAuthTextSize >= std::char_traits<char>::length("-4294967295") + 1);
// The linear form: revision and count, then the six authority bytes, then 4 per
// sub-authority.
constexpr size_t kLinearHeaderSize = 8;
constexpr size_t kLinearSubAuthSize = 4;

// The sub-authorities that a record really holds.
int auth_count(const sid_record &sid) {
  return std::min<int>(sid.num_auths, MAXSUBAUTHS);
}

// The authority as a number: its last four bytes only.
uint32_t low_authority(const sid_record &sid) {
  return static_cast<uint32_t>(sid.id_auth[2]) << 24 | static_cast<uint32_t>(sid.id_auth[3]) << 16 |
         static_cast<uint32_t>(sid.id_auth[4]) << 8 | static_cast<uint32_t>(sid.id_auth[5]);
}

// A RID with a known account name and type.
struct known_sid_users {
  uint32_t rid;
  uint8_t sid_name_use;
  const char *known_user_name;  // null ends a table
};

const known_sid_users everyone_users[] = {
    {0, SID_NAME_WKN_GRP, "Everyone"},
    {0, 0, nullptr},
};

const known_sid_users creator_owner_users[] = {
    {0, SID_NAME_ALIAS, "Creator Owner"},
    {0, 0, nullptr},
};

// There is no account for RID 5.
const known_sid_users nt_authority_users[] = {
    {1, SID_NAME_ALIAS, "Dialup"},
    {2, SID_NAME_ALIAS, "Network"},
    {3, SID_NAME_ALIAS, "Batch"},
    {4, SID_NAME_ALIAS, "Interactive"},
    {6, SID_NAME_ALIAS, "Service"},
    {7, SID_NAME_ALIAS, "AnonymousLogon"},
    {8, SID_NAME_ALIAS, "Proxy"},
    {9, SID_NAME_ALIAS, "ServerLogon"},
    {0, 0, nullptr},
};

// A domain SID with its name and known accounts. The first two rows name the buffers of the
// machine and workgroup names, so lookups see their contents at the time of the call.
struct sid_name_map_info {
  const sid_record *sid;
  const char *name;
  const known_sid_users *known_users;
};

const sid_name_map_info sid_name_map[] = {
    {&global_sam_sid, global_myname, nullptr},
    {&global_sam_sid, global_myworkgroup, nullptr},
    {&global_sid_S_1_5_0x20, "BUILTIN", nullptr},
    {&global_sid_World_Domain, "", everyone_users},
    {&global_sid_Creator_Owner_Domain, "", creator_owner_users},
    {&global_sid_NT_Authority, "NT Authority", nt_authority_users},
    {nullptr, nullptr, nullptr},
};

}  // namespace

extern "C" void generate_wellknown_sids(void) {
  string_to_sid(&global_sid_S_1_5_0x20, "S-1-5-32");
  string_to_sid(&global_sid_World_Domain, "S-1-1");
  string_to_sid(&global_sid_World, "S-1-1-0");
  string_to_sid(&global_sid_Creator_Owner_Domain, "S-1-3");
  string_to_sid(&global_sid_Creator_Owner, "S-1-3-0");
  string_to_sid(&global_sid_NT_Authority, "S-1-5");
}

extern "C" char *sid_to_string(char *sidstr_out, const sid_record *sid) {
  slprintf(sidstr_out, static_cast<int>(kNameLimit), "S-%u-%lu",
           static_cast<unsigned>(sid->revision), static_cast<unsigned long>(low_authority(*sid)));
  const int count = auth_count(*sid);
  for (int i = 0; i < count; i++) {
    char subauth[kSubAuthTextSize];
    slprintf(subauth, sizeof(subauth) - 1, "-%lu", static_cast<unsigned long>(sid->sub_auths[i]));
    safe_strcat(sidstr_out, subauth, kNameLimit);
  }
  DEBUG(7, ("sid_to_string returning %s\n", sidstr_out));
  return sidstr_out;
}

namespace {

// Whether a token reads as a number of at most 32 bits; a token that is no number reads as 0.
bool fits_32_bits(const char *token) {
  const int saved_errno = errno;
  errno = 0;
  const unsigned long value = std::strtoul(token, nullptr, 10);
  const bool fits = errno != ERANGE && value <= 0xFFFFFFFFul;
  errno = saved_errno;
  return fits;
}

// Whether every number that string_to_sid reads from the text after "S-" (the revision, the
// authority and up to MAXSUBAUTHS sub-authorities) fits in 32 bits. A larger one would wrap
// around and alias another SID: 4294967796 would read as 500.
bool numbers_fit(const char *text) {
  // next_token only reads the text it scans.
  char *cursor = const_cast<char *>(text);
  pstring tok;
  for (int read = 0; read < 2 + MAXSUBAUTHS && next_token(&cursor, tok, "-", sizeof(tok)); read++) {
    if (!fits_32_bits(tok)) return false;
  }
  return true;
}

}  // namespace

extern "C" int string_to_sid(sid_record *sidout, const char *sidstr) {
  if (StrnCaseCmp(sidstr, "S-", 2) == 0 && !numbers_fit(sidstr + 2)) {
    DEBUG(0, ("string_to_sid: Sid %s is not in a valid format.\n", sidstr));
    return 0;  // refused whole, the output untouched
  }
  std::memset(sidout, 0, sizeof(*sidout));
  if (StrnCaseCmp(sidstr, "S-", 2) != 0) {
    DEBUG(0, ("string_to_sid: Sid %s does not start with 'S-'.\n", sidstr));
    return 0;
  }

  // next_token only reads the text it scans.
  char *cursor = const_cast<char *>(sidstr) + 2;
  pstring tok;
  if (!next_token(&cursor, tok, "-", sizeof(tok))) {
    DEBUG(0, ("string_to_sid: Sid %s is not in a valid format.\n", sidstr));
    return 0;
  }
  sidout->revision = static_cast<uint8_t>(std::strtoul(tok, nullptr, 10));

  if (!next_token(&cursor, tok, "-", sizeof(tok))) {
    DEBUG(0, ("string_to_sid: Sid %s is not in a valid format.\n", sidstr));
    return 0;
  }
  const auto authority = static_cast<uint32_t>(std::strtoul(tok, nullptr, 10));
  sidout->id_auth[0] = 0;
  sidout->id_auth[1] = 0;
  sidout->id_auth[2] = static_cast<uint8_t>(authority >> 24);
  sidout->id_auth[3] = static_cast<uint8_t>(authority >> 16);
  sidout->id_auth[4] = static_cast<uint8_t>(authority >> 8);
  sidout->id_auth[5] = static_cast<uint8_t>(authority);

  sidout->num_auths = 0;
  while (sidout->num_auths < MAXSUBAUTHS && next_token(&cursor, tok, "-", sizeof(tok))) {
    sidout->sub_auths[sidout->num_auths++] = static_cast<uint32_t>(std::strtoul(tok, nullptr, 10));
  }

  DEBUG(7, ("string_to_sid: converted SID %s ok\n", sidstr));
  return 1;
}

extern "C" int sid_append_rid(sid_record *sid, uint32_t rid) {
  if (sid->num_auths >= MAXSUBAUTHS) return 0;
  sid->sub_auths[sid->num_auths++] = rid;
  return 1;
}

extern "C" int sid_split_rid(sid_record *sid, uint32_t *rid) {
  const int count = auth_count(*sid);
  if (count == 0) return 0;
  sid->num_auths = static_cast<uint8_t>(count - 1);
  *rid = sid->sub_auths[count - 1];
  return 1;
}

extern "C" void sid_copy(sid_record *dst, const sid_record *src) {
  const int count = auth_count(*src);
  dst->revision = src->revision;
  dst->num_auths = static_cast<uint8_t>(count);
  std::memcpy(dst->id_auth, src->id_auth, sizeof(dst->id_auth));
  std::copy_n(src->sub_auths, count, dst->sub_auths);
}

extern "C" sid_record *sid_dup(const sid_record *src) {
  if (src == nullptr) return nullptr;
  auto *dst = static_cast<sid_record *>(std::calloc(1, sizeof(sid_record)));
  if (dst == nullptr) return nullptr;
  sid_copy(dst, src);
  return dst;
}

extern "C" int sid_linearize(char *outbuf, size_t len, const sid_record *sid) {
  if (sid == nullptr || len < sid_size(sid)) return 0;
  auto *out = reinterpret_cast<unsigned char *>(outbuf);
  const int count = auth_count(*sid);
  out[0] = sid->revision;
  out[1] = static_cast<unsigned char>(count);
  std::memcpy(out + 2, sid->id_auth, sizeof(sid->id_auth));
  for (int i = 0; i < count; i++) {
    zelko::byteorder::store_le32(out + kLinearHeaderSize + i * kLinearSubAuthSize,
                                 sid->sub_auths[i]);
  }
  return 1;
}

extern "C" int sid_parse(const char *inbuf, size_t len, sid_record *sid) {
  const auto *in = reinterpret_cast<const unsigned char *>(inbuf);
  if (len < kLinearHeaderSize || in[1] > MAXSUBAUTHS ||
      len < kLinearHeaderSize + in[1] * kLinearSubAuthSize) {
    DEBUG(5, ("sid_parse: %lu bytes hold no SID\n", static_cast<unsigned long>(len)));
    return 0;
  }
  sid->revision = in[0];
  sid->num_auths = in[1];
  std::memcpy(sid->id_auth, in + 2, sizeof(sid->id_auth));
  for (int i = 0; i < sid->num_auths; i++) {
    sid->sub_auths[i] =
        zelko::byteorder::load_le32(in + kLinearHeaderSize + i * kLinearSubAuthSize);
  }
  return 1;
}

extern "C" int sid_equal(const sid_record *sid1, const sid_record *sid2) {
  const int count = auth_count(*sid1);
  if (count != auth_count(*sid2)) return 0;
  for (int i = count - 1; i >= 0; i--) {
    if (sid1->sub_auths[i] != sid2->sub_auths[i]) return 0;
  }
  if (sid1->revision != sid2->revision) return 0;
  return std::memcmp(sid1->id_auth, sid2->id_auth, sizeof(sid1->id_auth)) == 0 ? 1 : 0;
}

extern "C" size_t sid_size(const sid_record *sid) {
  if (sid == nullptr) return 0;
  return kLinearHeaderSize + auth_count(*sid) * kLinearSubAuthSize;
}

extern "C" int map_domain_sid_to_name(const sid_record *sid, char *nt_domain) {
  fstring sid_str;
  sid_to_string(sid_str, sid);
  DEBUG(5, ("map_domain_sid_to_name: %s\n", sid_str));
  if (nt_domain == nullptr) return 0;

  for (const sid_name_map_info *row = sid_name_map; row->sid != nullptr; row++) {
    fstring row_str;
    sid_to_string(row_str, row->sid);
    DEBUG(5, ("map_domain_sid_to_name: compare: %s\n", row_str));
    if (sid_equal(row->sid, sid)) {
      safe_strcpy(nt_domain, row->name, kNameLimit);
      DEBUG(5, ("map_domain_sid_to_name: found '%s'\n", nt_domain));
      return 1;
    }
  }
  DEBUG(5, ("map_domain_sid_to_name: mapping for %s not found\n", sid_str));
  return 0;
}

extern "C" int lookup_known_rid(const sid_record *sid, uint32_t rid, char *name,
                                uint8_t *psid_name_use) {
  for (const sid_name_map_info *row = sid_name_map; row->sid != nullptr; row++) {
    if (row->known_users == nullptr || !sid_equal(row->sid, sid)) continue;
    for (const known_sid_users *user = row->known_users; user->known_user_name != nullptr; user++) {
      if (user->rid != rid) continue;
      DEBUG(5, ("lookup_builtin_rid: rid = %u, domain = '%s', user = '%s'\n",
                static_cast<unsigned>(rid), row->name, user->known_user_name));
      safe_strcpy(name, user->known_user_name, kNameLimit);
      *psid_name_use = user->sid_name_use;
      return 1;
    }
  }
  return 0;
}

extern "C" int map_domain_name_to_sid(sid_record *sid, char *nt_domain) {
  if (nt_domain == nullptr) {
    DEBUG(5, ("map_domain_name_to_sid: mapping NULL domain to our SID.\n"));
    sid_copy(sid, &global_sam_sid);
    return 1;
  }
  if (nt_domain[0] == '\0') {
    safe_strcpy(nt_domain, global_myname, kNameLimit);
    DEBUG(5, ("map_domain_name_to_sid: overriding blank name to %s\n", nt_domain));
    sid_copy(sid, &global_sam_sid);
    return 1;
  }

  DEBUG(5, ("map_domain_name_to_sid: %s\n", nt_domain));
  for (const sid_name_map_info *row = sid_name_map; row->name != nullptr; row++) {
    DEBUG(5, ("map_domain_name_to_sid: compare: %s\n", row->name));
    if (strequal(row->name, nt_domain)) {
      sid_copy(sid, row->sid);
      fstring sid_str;
      sid_to_string(sid_str, sid);
      DEBUG(5, ("map_domain_name_to_sid: found %s\n", sid_str));
      return 1;
    }
  }
  DEBUG(0, ("map_domain_name_to_sid: mapping to %s not found.\n", nt_domain));
  return 0;
}

extern "C" void split_domain_name(const char *fullname, char *domain, char *user) {
  domain[0] = '\0';
  user[0] = '\0';
  if (*fullname == '\\') fullname++;

  pstring full_name;
  safe_strcpy(full_name, fullname, kScratchLimit);
  // The search starts at a character boundary, so that the trail byte of a double-byte first
  // character is never taken for a separator; a backslash that is the first character still
  // does not separate. An empty name has no separator.
  char *separator = multibyte_strchr(full_name, '\\');
  if (separator == full_name) separator = multibyte_strchr(full_name + 1, '\\');

  if (separator != nullptr) {
    *separator = '\0';
    safe_strcpy(domain, full_name, kNameLimit);
    safe_strcpy(user, separator + 1, kNameLimit);
  } else {
    safe_strcpy(domain, global_myname, kNameLimit);
    safe_strcpy(user, full_name, kNameLimit);
  }
  DEBUG(10, ("split_domain_name:name '%s' split into domain :'%s' and user :'%s'\n", fullname,
             domain, user));
}

namespace zelko::sids {

void reset() {
  for (sid_record *sid : {&global_sid_S_1_5_0x20, &global_sid_World_Domain, &global_sid_World,
                          &global_sid_Creator_Owner_Domain, &global_sid_Creator_Owner,
                          &global_sid_NT_Authority, &global_sam_sid}) {
    *sid = sid_record{};
  }
}

}  // namespace zelko::sids
