// Fuzzes the SID readers with arbitrary input, three ways at once: as text for string_to_sid,
// as a linear byte form for sid_parse, and as a record overlaid on the bytes (any count, as
// a protocol decoder would copy it) for every operation that takes a record. Whatever is read
// must write back to the same form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/util.h"
#include "zelko/util_sid.h"

namespace {

constexpr size_t kTextLimit = sizeof(fstring) - 1;

void check(bool ok) {
  if (!ok) abort();
}

// A record read from text or bytes goes to text and back, and to bytes and back, unchanged.
void check_round_trips(const sid_record &sid) {
  fstring text;
  sid_to_string(text, &sid);
  const bool whole_authority_in_text = sid.id_auth[0] == 0 && sid.id_auth[1] == 0;
  if (std::strlen(text) < kTextLimit && whole_authority_in_text) {
    sid_record back;
    check(string_to_sid(&back, text) == 1);
    check(sid_equal(&back, &sid) == 1);
  }
  char bytes[8 + 4 * MAXSUBAUTHS];
  check(sid_linearize(bytes, sizeof(bytes), &sid) == 1);
  sid_record back;
  check(sid_parse(bytes, sid_size(&sid), &back) == 1);
  check(sid_equal(&back, &sid) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  DEBUGLEVEL = -1;
  charset_initialise();
  generate_wellknown_sids();
  std::strcpy(global_myname, "FUZZHOST");
  std::strcpy(global_myworkgroup, "FUZZGROUP");
  string_to_sid(&global_sam_sid, "S-1-5-21-1-2-3");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);

  // Text.
  sid_record sid;
  if (string_to_sid(&sid, text.c_str())) {
    check(sid.num_auths <= MAXSUBAUTHS);
    check_round_trips(sid);
  }
  fstring domain;
  fstring user;
  split_domain_name(text.c_str(), domain, user);
  check(std::strlen(domain) <= kTextLimit && std::strlen(user) <= kTextLimit);
  fstring name;
  std::strncpy(name, text.c_str(), kTextLimit);
  name[kTextLimit] = '\0';
  map_domain_name_to_sid(&sid, name);

  // Linear byte form.
  const char *bytes = reinterpret_cast<const char *>(data);
  if (sid_parse(bytes, size, &sid)) {
    check(sid_size(&sid) <= size);
    char again[8 + 4 * MAXSUBAUTHS];
    check(sid_linearize(again, sizeof(again), &sid) == 1);
    check(std::memcmp(again, bytes, sid_size(&sid)) == 0);
    check_round_trips(sid);
  }

  // A record overlaid on the bytes, count unchecked.
  sid_record raw{};
  std::memcpy(&raw, data, size < sizeof(raw) ? size : sizeof(raw));
  fstring raw_text;
  sid_to_string(raw_text, &raw);
  check(sid_size(&raw) <= 8 + 4 * MAXSUBAUTHS);
  char linear[8 + 4 * 255];
  check(sid_linearize(linear, sizeof(linear), &raw) == 1);
  sid_record *dup = sid_dup(&raw);
  check(dup != nullptr && sid_equal(dup, &raw) == 1);
  std::free(dup);
  uint8_t use = 0;
  lookup_known_rid(&raw, raw.sub_auths[0], name, &use);
  map_domain_sid_to_name(&raw, name);
  uint32_t rid = 0;
  if (sid_split_rid(&raw, &rid)) check(sid_append_rid(&raw, rid) == 1);
  return 0;
}
