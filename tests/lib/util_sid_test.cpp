// Security identifiers: text and byte forms, record operations, and the well-known tables,
// checked against the well-known SIDs and names as they are published.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/util.h"
#include "zelko/util_sid.h"
#include "zelko/util_str.h"

namespace {

// The case-blind comparisons of the SID text and of domain names use the case maps, which hold
// the ASCII defaults before every case.

sid_record parse(const char *text) {
  // string_to_sid fills the record. A failed parse is reported with the offending text through
  // EXPECT_TRUE, which lets the calling test go on and compare what comes back.
  sid_record sid;
  EXPECT_TRUE(string_to_sid(&sid, text)) << text;
  return sid;
}

// sid_to_string formats into the fixed buffer and returns it, so the text is copied into a
// std::string before the buffer leaves scope.
std::string text_of(const sid_record &sid) {
  fstring out;
  return sid_to_string(out, &sid);
}

// sid_size gives 8 header bytes plus 4 per sub-authority, so the vector is exactly as long as
// sid_linearize needs. For S-1-5-32-544 that is 8 + 4 * 2 = 16.
std::vector<unsigned char> bytes_of(const sid_record &sid) {
  std::vector<unsigned char> out(sid_size(&sid));
  EXPECT_TRUE(sid_linearize(reinterpret_cast<char *>(out.data()), out.size(), &sid));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Text form.

TEST(SidText, ParsesTheFields) {
  // In the text form the authority is one decimal number, but the record keeps it as 6 bytes with
  // the most significant first, so 5 lands in the last byte. The numbers after it become the
  // sub-authorities in order.
  const sid_record sid = parse("S-1-5-32-544");
  EXPECT_EQ(sid.revision, 1);
  const std::array<uint8_t, 6> authority = {0, 0, 0, 0, 0, 5};
  EXPECT_EQ(std::memcmp(sid.id_auth, authority.data(), 6), 0);
  ASSERT_EQ(sid.num_auths, 2);
  EXPECT_EQ(sid.sub_auths[0], 32u);
  EXPECT_EQ(sid.sub_auths[1], 544u);
}

TEST(SidText, ReadsAndWritesTheCanonicalForm) {
  struct Case {
    const char *in;
    const char *out;
  };
  // Each case parses and writes back, so both directions are tested and the output is the
  // canonical text, not the input. In the revision case only 8 bits are kept: 300 is 256 + 44, so
  // it prints as 44.
  const Case cases[] = {
      {"S-1-5-32-544", "S-1-5-32-544"},
      {"s-1-5", "S-1-5"},                        // the prefix in either case
      {"S-1-0", "S-1-0"},                        // no sub-authorities
      {"S-1-5--21---7", "S-1-5-21-7"},           // runs of separators count as one
      {"S-1-5-x-7", "S-1-5-0-7"},                // a part that is no number gives 0
      {"S-1-5-4294967295", "S-1-5-4294967295"},  // the largest sub-authority
      {"S-1-4294967295", "S-1-4294967295"},      // the largest authority of the text form
      {"S-300-5", "S-44-5"},                     // the revision keeps 8 bits
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text_of(parse(c.in)), c.out) << c.in;
  }
}

// Seventeen sub-authorities are given but the record holds fifteen. The parse still succeeds, and
// the sixteenth and seventeenth are dropped rather than refused.
TEST(SidText, KeepsTheFirstFifteenSubAuthorities) {
  std::string text = "S-1-5";
  std::string want = text;
  // The expected text gets only the numbers 1 to 15, mirroring what the record can hold.
  for (int i = 1; i <= 17; i++) {
    text += "-" + std::to_string(i);
    if (i <= 15) want += "-" + std::to_string(i);
  }
  const sid_record sid = parse(text.c_str());
  EXPECT_EQ(sid.num_auths, 15);
  EXPECT_EQ(text_of(sid), want);
}

TEST(SidText, RejectsMalformedTexts) {
  struct Case {
    const char *in;
    const char *message;
  };
  // Texts without an authority, or without the 'S-' prefix, are refused, each with its own log
  // line. The prefix is checked first, so the empty text and "S" get the prefix message.
  const Case cases[] = {
      {"S-1", "string_to_sid: Sid S-1 is not in a valid format.\n"},
      {"S-", "string_to_sid: Sid S- is not in a valid format.\n"},
      {"S----", "string_to_sid: Sid S---- is not in a valid format.\n"},
      {"X-1-5", "string_to_sid: Sid X-1-5 does not start with 'S-'.\n"},
      {"", "string_to_sid: Sid  does not start with 'S-'.\n"},
      {"S", "string_to_sid: Sid S does not start with 'S-'.\n"},
      {"1-5", "string_to_sid: Sid 1-5 does not start with 'S-'.\n"},
  };
  for (const Case &c : cases) {
    zelko_test::LogCapture log(10);
    sid_record sid;
    // Filling the record with 0xAB gives the num_auths check its meaning: a 0 there can only come
    // from string_to_sid clearing the count before it fails.
    std::memset(&sid, 0xAB, sizeof(sid));
    EXPECT_FALSE(string_to_sid(&sid, c.in)) << c.in;
    EXPECT_EQ(log.bodies(), c.message);
    EXPECT_EQ(sid.num_auths, 0) << c.in;
  }
  // With the authority missing, the revision is already stored; the rest stays zero.
  sid_record sid;
  EXPECT_FALSE(string_to_sid(&sid, "S-1"));
  EXPECT_EQ(sid.revision, 1);
  // A value-initialized record supplies six zero authority bytes to compare against.
  const sid_record zero{};
  EXPECT_EQ(std::memcmp(sid.id_auth, zero.id_auth, 6), 0);
}

// A number that does not fit in 32 bits would wrap around and alias another SID (4294967796 as
// 500): the whole text is refused and the output keeps what it held.
TEST(SidText, RefusesNumbersAbove32Bits) {
  // Each text overflows a different field. 4294967296 is 2^32, 4294967796 is 2^32 + 500 and
  // 4294967301 is 2^32 + 5, so 32-bit wrapping would give 0, 500 and 5; 4294967297 would give
  // revision 1.
  const char *cases[] = {
      "S-1-5-21-4294967296",         // 2^32: would be 0
      "S-1-5-21-7-4294967796",       // 2^32 + 500: would be 500
      "S-1-5-99999999999999999999",  // beyond any integer
      "S-1-4294967301-32",           // the authority: would be 5
      "S-4294967297-5",              // the revision
      "s-1-5-4294967296",            // either case of the prefix
  };
  for (const char *text : cases) {
    SCOPED_TRACE(text);
    zelko_test::LogCapture log(10);
    sid_record sid;
    // The record gets a known pattern and a copy is kept, so the memcmp proves the refusal writes
    // nothing, not even the count. The malformed texts above, by contrast, clear the count.
    std::memset(&sid, 0xAB, sizeof(sid));
    sid_record before;
    std::memcpy(&before, &sid, sizeof(sid));
    EXPECT_FALSE(string_to_sid(&sid, text));
    EXPECT_EQ(std::memcmp(&sid, &before, sizeof(sid)), 0);
    // Overflow is reported with the same invalid-format message as a missing authority, quoting
    // the whole input text.
    EXPECT_EQ(log.bodies(),
              std::string("string_to_sid: Sid ") + text + " is not in a valid format.\n");
  }
  // Beyond the fifteenth sub-authority nothing is read, so nothing there can wrap.
  std::string text = "S-1-5";
  for (int i = 1; i <= 15; i++)
    text += "-" + std::to_string(i);
  // The sixteenth sub-authority is 2^32, which would be refused if it were parsed. Since parsing
  // stops after fifteen, the call succeeds and the text comes back as the first fifteen.
  const sid_record sid = parse((text + "-4294967296").c_str());
  EXPECT_EQ(text_of(sid), text);
}

TEST(SidText, LogsTheConversions) {
  // The capture must hold exactly these two lines, one from each direction of the conversion, in
  // call order.
  zelko_test::LogCapture log(7);
  const sid_record sid = parse("S-1-5-18");
  EXPECT_EQ(text_of(sid), "S-1-5-18");
  EXPECT_EQ(log.bodies(),
            "string_to_sid: converted SID S-1-5-18 ok\nsid_to_string returning S-1-5-18\n");
}

TEST(SidText, WritesOnlyTheLowFourAuthorityBytes) {
  // Setting the two high authority bytes changes the record, and sid_equal would see it. The text
  // does not change, because it prints only the low four bytes as one 32-bit number.
  sid_record sid = parse("S-1-5-9");
  sid.id_auth[0] = 0x12;
  sid.id_auth[1] = 0x34;
  EXPECT_EQ(text_of(sid), "S-1-5-9");
}

TEST(SidText, CutsATextLongerThanTheBuffer) {
  // Every field takes its largest value so that the text overflows. "S-255-4294967295" is 16
  // characters and each of the fifteen "-4294967295" adds 11, 181 in all.
  sid_record sid{};
  sid.revision = 255;
  sid.id_auth[2] = sid.id_auth[3] = sid.id_auth[4] = sid.id_auth[5] = 0xFF;
  sid.num_auths = 15;
  for (uint32_t &sub : sid.sub_auths)
    sub = 4294967295u;
  zelko_test::LogCapture log(0);
  const std::string text = text_of(sid);
  // The output is cut to 127 characters, keeping the start of the text, and the overflow is logged
  // as an error.
  EXPECT_EQ(text.size(), 127u);
  EXPECT_EQ(text.substr(0, 27), "S-255-4294967295-4294967295");
  EXPECT_NE(log.bodies().find("ERROR: string overflow by "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Byte form.

TEST(SidBytes, LinearFormOfABuiltinSid) {
  const sid_record sid = parse("S-1-5-32-544");
  // Eight header bytes (revision, count, six authority bytes) plus four per sub-authority: 8 + 4 *
  // 2 = 16.
  EXPECT_EQ(sid_size(&sid), 16u);
  std::array<char, 16> buf{};
  // The buffer is one byte short. sid_linearize checks the length before writing, so it fails and
  // the zeroed buffer stays zero.
  EXPECT_FALSE(sid_linearize(buf.data(), 15, &sid));
  EXPECT_EQ(buf, (std::array<char, 16>{}));  // nothing written
  ASSERT_TRUE(sid_linearize(buf.data(), 16, &sid));
  // The bytes are revision 1 and count 2, then the authority big-endian, then each sub-authority
  // little-endian. 32 is 0x20 0 0 0, and 544 (0x220) is 0x20 0x02 0 0.
  const std::array<char, 16> want = {1, 2, 0, 0, 0, 0, 0, 5, 0x20, 0, 0, 0, 0x20, 2, 0, 0};
  EXPECT_EQ(buf, want);
  // A null record has size 0 and cannot be linearized.
  EXPECT_EQ(sid_size(nullptr), 0u);
  EXPECT_FALSE(sid_linearize(buf.data(), buf.size(), nullptr));
}

TEST(SidBytes, TextRecordBytesRecordTextRoundTrips) {
  // The texts cover no sub-authorities, one, several, a long domain identifier, and the full
  // fifteen ending in the largest 32-bit value.
  const char *const texts[] = {
      "S-1-0-0",
      "S-1-1-0",
      "S-1-3-0",
      "S-1-5",
      "S-1-5-18",
      "S-1-5-32-544",
      "S-1-5-21-3623811015-3361044348-30300820-1013",
      "S-1-16-12288",
      "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-4294967295",
  };
  for (const char *text : texts) {
    const sid_record sid = parse(text);
    const std::vector<unsigned char> bytes = bytes_of(sid);
    // The byte length follows from the count alone, so this also checks sid_size for each text.
    ASSERT_EQ(bytes.size(), 8 + 4 * sid.num_auths);
    sid_record back;
    std::memset(&back, 0, sizeof(back));
    // The bytes go back into a record and then into text. The text must match the input exactly,
    // which holds because every input is already canonical.
    ASSERT_TRUE(sid_parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), &back));
    EXPECT_TRUE(sid_equal(&sid, &back)) << text;
    EXPECT_EQ(text_of(back), text);
  }
}

TEST(SidBytes, ParseRejectsTooFewBytesAndTooManySubAuthorities) {
  const sid_record builtin = parse("S-1-5-32-544");
  std::vector<unsigned char> bytes = bytes_of(builtin);
  sid_record sid = parse("S-1-1-0");
  const sid_record before = sid;
  // Every length short of the full 16 bytes fails, from 0 (no header) to 15 (the last
  // sub-authority cut short), and none of them touches the output record.
  for (size_t len = 0; len < bytes.size(); len++) {
    EXPECT_FALSE(sid_parse(reinterpret_cast<const char *>(bytes.data()), len, &sid)) << len;
    EXPECT_EQ(std::memcmp(&sid, &before, sizeof(sid)), 0) << len;
  }
  // The count byte sits at offset 1. A count of 16 is refused even with enough bytes for it,
  // because the record holds at most fifteen sub-authorities.
  bytes.resize(8 + 4 * 16);
  bytes[1] = 16;
  EXPECT_FALSE(sid_parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), &sid));
  // With the count at 15 the same 72 bytes parse, since 8 + 4 * 15 = 68 fits, and the count reads
  // back as 15.
  bytes[1] = 15;
  EXPECT_TRUE(sid_parse(reinterpret_cast<const char *>(bytes.data()), bytes.size(), &sid));
  EXPECT_EQ(sid.num_auths, 15);
}

// ---------------------------------------------------------------------------------------------
// Record operations.

TEST(SidRecord, AppendAndSplitRids) {
  sid_record sid = parse("S-1-5-21-1-2-3");
  // sid_append_rid adds the RID as a new last sub-authority. sid_split_rid removes the last one
  // and returns it, so the pair round-trips.
  EXPECT_TRUE(sid_append_rid(&sid, 1013));
  EXPECT_EQ(text_of(sid), "S-1-5-21-1-2-3-1013");
  uint32_t rid = 0;
  EXPECT_TRUE(sid_split_rid(&sid, &rid));
  EXPECT_EQ(rid, 1013u);
  EXPECT_EQ(text_of(sid), "S-1-5-21-1-2-3");

  sid_record full = parse("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
  const sid_record before = full;
  // A record that already holds fifteen sub-authorities refuses another and stays the same byte
  // for byte.
  EXPECT_FALSE(sid_append_rid(&full, 16));
  EXPECT_EQ(std::memcmp(&full, &before, sizeof(full)), 0);

  sid_record empty = parse("S-1-5");
  rid = 77;
  // With no sub-authorities there is nothing to split. The call fails, the RID output keeps 77,
  // and the count stays 0 rather than going below it.
  EXPECT_FALSE(sid_split_rid(&empty, &rid));
  EXPECT_EQ(rid, 77u);
  EXPECT_EQ(empty.num_auths, 0);
}

TEST(SidRecord, CopyAndDup) {
  const sid_record src = parse("S-1-5-32-544");
  sid_record dst;
  // The 0x5A fill marks the destination, so the test can see which bytes sid_copy writes.
  std::memset(&dst, 0x5A, sizeof(dst));
  sid_copy(&dst, &src);
  EXPECT_TRUE(sid_equal(&dst, &src));
  EXPECT_EQ(dst.sub_auths[2], 0x5A5A5A5Au);  // slots past the count keep what they held

  // sid_dup allocates a new record that std::free releases. Unlike sid_copy, its unused
  // sub-authority slots are zero.
  sid_record *dup = sid_dup(&src);
  ASSERT_NE(dup, nullptr);
  EXPECT_TRUE(sid_equal(dup, &src));
  EXPECT_EQ(dup->sub_auths[2], 0u);
  std::free(dup);
  // A null source gives a null result.
  EXPECT_EQ(sid_dup(nullptr), nullptr);
}

TEST(SidRecord, EqualityLooksAtEveryValidField) {
  // The base has three sub-authorities (21, 7, 8), so slots from index 3 on are outside the
  // compared range.
  const sid_record base = parse("S-1-5-21-7-8");
  EXPECT_TRUE(sid_equal(&base, &base));
  sid_record other = base;
  other.sub_auths[5] = 99;  // past the count: ignored
  EXPECT_TRUE(sid_equal(&base, &other));

  // Each text differs from the base in one place: the last or a middle sub-authority, one fewer,
  // one more (even a trailing 0), the revision, or the authority. Both argument orders are
  // checked.
  const char *const different[] = {"S-1-5-21-7-9",   "S-1-5-21-6-8", "S-1-5-21-7",
                                   "S-1-5-21-7-8-0", "S-2-5-21-7-8", "S-1-4-21-7-8"};
  for (const char *text : different) {
    const sid_record sid = parse(text);
    EXPECT_FALSE(sid_equal(&base, &sid)) << text;
    EXPECT_FALSE(sid_equal(&sid, &base)) << text;
  }
  other = base;
  other.id_auth[0] = 1;  // the high authority bytes count too
  EXPECT_FALSE(sid_equal(&base, &other));
}

TEST(SidRecord, CountsAboveFifteenStayInsideTheRecord) {
  // The record starts full, then its count is forced past the fifteen slots. Each operation below
  // clamps the count to fifteen instead of reaching past the array.
  sid_record sid = parse("S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
  sid.num_auths = 200;  // as read from hostile bytes
  EXPECT_EQ(sid_size(&sid), 8u + 4 * 15);
  EXPECT_EQ(text_of(sid), "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15");
  // The buffer has room for 200 sub-authorities, so only the clamp limits what is written, and the
  // count byte written is 15.
  std::vector<char> buf(8 + 4 * 200);
  ASSERT_TRUE(sid_linearize(buf.data(), buf.size(), &sid));
  EXPECT_EQ(buf[1], 15);
  sid_record copy;
  sid_copy(&copy, &sid);
  EXPECT_EQ(copy.num_auths, 15);
  EXPECT_TRUE(sid_equal(&copy, &sid));
  // Append fails because the clamped count is already fifteen.
  EXPECT_FALSE(sid_append_rid(&sid, 1));
  uint32_t rid = 0;
  // Split clamps first, so it takes the fifteenth sub-authority (value 15) and leaves a count of
  // 14.
  EXPECT_TRUE(sid_split_rid(&sid, &rid));
  EXPECT_EQ(rid, 15u);
  EXPECT_EQ(sid.num_auths, 14);
}

// ---------------------------------------------------------------------------------------------
// Well-known SIDs and the name tables.

class WellKnown : public ::testing::Test {
 protected:
  void SetUp() override {
    // The well-known records are rebuilt before each test. The host name, workgroup and machine
    // SID are set to fixed values that the name tables read.
    generate_wellknown_sids();
    safe_strcpy(global_myname, "ZELKOHOST", sizeof(pstring) - 1);
    safe_strcpy(global_myworkgroup, "WORKGROUP", sizeof(fstring) - 1);
    global_sam_sid = parse("S-1-5-21-1004336348-1177238915-682003330");
  }
};

TEST_F(WellKnown, RecordsHoldThePublishedSids) {
  struct Case {
    const sid_record *sid;
    const char *text;
  };
  // Each global record must print as the published text and also equal a record parsed from that
  // text, so both the text form and every field are checked.
  const Case cases[] = {
      {&global_sid_S_1_5_0x20, "S-1-5-32"},   {&global_sid_World_Domain, "S-1-1"},
      {&global_sid_World, "S-1-1-0"},         {&global_sid_Creator_Owner_Domain, "S-1-3"},
      {&global_sid_Creator_Owner, "S-1-3-0"}, {&global_sid_NT_Authority, "S-1-5"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(text_of(*c.sid), c.text);
    const sid_record published = parse(c.text);
    EXPECT_TRUE(sid_equal(c.sid, &published)) << c.text;
  }
}

TEST_F(WellKnown, KnownAccountsCarryThePublishedNames) {
  struct Case {
    const char *sid;
    const char *domain;
    const char *name;
    uint8_t use;
  };
  // The well-known SIDs of the security model with the names this library gives them.
  const Case cases[] = {
      {"S-1-1-0", "", "Everyone", SID_NAME_WKN_GRP},
      {"S-1-3-0", "", "Creator Owner", SID_NAME_ALIAS},
      {"S-1-5-1", "NT Authority", "Dialup", SID_NAME_ALIAS},
      {"S-1-5-2", "NT Authority", "Network", SID_NAME_ALIAS},
      {"S-1-5-3", "NT Authority", "Batch", SID_NAME_ALIAS},
      {"S-1-5-4", "NT Authority", "Interactive", SID_NAME_ALIAS},
      {"S-1-5-6", "NT Authority", "Service", SID_NAME_ALIAS},
      {"S-1-5-7", "NT Authority", "AnonymousLogon", SID_NAME_ALIAS},
      {"S-1-5-8", "NT Authority", "Proxy", SID_NAME_ALIAS},
      {"S-1-5-9", "NT Authority", "ServerLogon", SID_NAME_ALIAS},
  };
  for (const Case &c : cases) {
    // Splitting off the last sub-authority gives the domain record and the RID that the lookup
    // takes; S-1-1-0 becomes S-1-1 and RID 0.
    sid_record domain = parse(c.sid);
    uint32_t rid = 0;
    ASSERT_TRUE(sid_split_rid(&domain, &rid));
    fstring name = "";
    uint8_t use = 0;
    // lookup_known_rid fills in the account name and its use type. map_domain_sid_to_name then
    // names the domain, which is blank for World and Creator Owner.
    ASSERT_TRUE(lookup_known_rid(&domain, rid, name, &use)) << c.sid;
    EXPECT_STREQ(name, c.name);
    EXPECT_EQ(use, c.use) << c.sid;
    // Starting from "x" shows that an empty domain name is actually written, not left over.
    fstring domain_name = "x";
    ASSERT_TRUE(map_domain_sid_to_name(&domain, domain_name)) << c.sid;
    EXPECT_STREQ(domain_name, c.domain);
  }
}

TEST_F(WellKnown, UnknownAccounts) {
  const char *const unknown[] = {
      "S-1-5-5",       // no row for RID 5 of NT Authority
      "S-1-5-32-544",  // Administrators: BUILTIN has no account table
      "S-1-1-1",       // World has only RID 0
      "S-1-5-18",      // not in the table
      "S-1-2-0",       // not a domain of the table
  };
  for (const char *text : unknown) {
    sid_record domain = parse(text);
    uint32_t rid = 0;
    ASSERT_TRUE(sid_split_rid(&domain, &rid));
    // The outputs start with marker values, so a failed lookup can be seen to leave them
    // unchanged.
    fstring name = "unchanged";
    uint8_t use = 42;
    EXPECT_FALSE(lookup_known_rid(&domain, rid, name, &use)) << text;
    EXPECT_STREQ(name, "unchanged");
    EXPECT_EQ(use, 42);
  }
  fstring name;
  uint8_t use;
  // RID 0 in the machine's own domain is not a known account either.
  EXPECT_FALSE(lookup_known_rid(&global_sam_sid, 0, name, &use));
}

TEST_F(WellKnown, LookupLogsTheAccount) {
  zelko_test::LogCapture log(5);
  fstring name;
  uint8_t use;
  // In NT Authority, RID 7 is AnonymousLogon, and the log line names both the domain and the
  // account found.
  ASSERT_TRUE(lookup_known_rid(&global_sid_NT_Authority, 7, name, &use));
  EXPECT_EQ(log.bodies(),
            "lookup_builtin_rid: rid = 7, domain = 'NT Authority', user = 'AnonymousLogon'\n");
}

TEST_F(WellKnown, DomainSidsToNames) {
  struct Case {
    const sid_record *sid;
    const char *name;
  };
  const Case cases[] = {
      {&global_sam_sid, "ZELKOHOST"},  // the first matching row wins over the workgroup
      {&global_sid_S_1_5_0x20, "BUILTIN"},    {&global_sid_World_Domain, ""},
      {&global_sid_Creator_Owner_Domain, ""}, {&global_sid_NT_Authority, "NT Authority"},
  };
  for (const Case &c : cases) {
    // Starting from "x" makes the empty names of World and Creator Owner observable.
    fstring name = "x";
    EXPECT_TRUE(map_domain_sid_to_name(c.sid, name)) << c.name;
    EXPECT_STREQ(name, c.name);
  }
  // The table reads the name buffers at the time of the call.
  safe_strcpy(global_myname, "RENAMED", sizeof(pstring) - 1);
  fstring name;
  EXPECT_TRUE(map_domain_sid_to_name(&global_sam_sid, name));
  EXPECT_STREQ(name, "RENAMED");

  // A null output buffer is refused.
  EXPECT_FALSE(map_domain_sid_to_name(&global_sid_World, nullptr));
  EXPECT_FALSE(map_domain_sid_to_name(&global_sid_World, name));  // S-1-1-0 is no domain
}

TEST_F(WellKnown, DomainSidToNameMessages) {
  zelko_test::LogCapture log(5);
  const sid_record unknown = parse("S-1-5-18");
  fstring name;
  EXPECT_FALSE(map_domain_sid_to_name(&unknown, name));
  // S-1-5-18 is in no row, so the log shows every row's SID in table order. The machine SID
  // appears twice, because the host-name row and the workgroup row share it; BUILTIN, World,
  // Creator Owner and NT Authority follow.
  EXPECT_EQ(log.bodies(),
            "map_domain_sid_to_name: S-1-5-18\n"
            "map_domain_sid_to_name: compare: S-1-5-21-1004336348-1177238915-682003330\n"
            "map_domain_sid_to_name: compare: S-1-5-21-1004336348-1177238915-682003330\n"
            "map_domain_sid_to_name: compare: S-1-5-32\n"
            "map_domain_sid_to_name: compare: S-1-1\n"
            "map_domain_sid_to_name: compare: S-1-3\n"
            "map_domain_sid_to_name: compare: S-1-5\n"
            "map_domain_sid_to_name: mapping for S-1-5-18 not found\n");
}

TEST_F(WellKnown, DomainNamesToSids) {
  struct Case {
    const char *name;
    const char *sid;
  };
  // Names match without regard to case, and both the host name and the workgroup map to the
  // machine SID.
  const Case cases[] = {
      {"builtin", "S-1-5-32"},
      {"nt authority", "S-1-5"},
      {"NT AUTHORITY", "S-1-5"},
      {"zelkohost", "S-1-5-21-1004336348-1177238915-682003330"},
      {"Workgroup", "S-1-5-21-1004336348-1177238915-682003330"},
  };
  for (const Case &c : cases) {
    fstring name;
    // The name is copied into a writable buffer because map_domain_name_to_sid can write into it,
    // as the blank-name case below shows.
    safe_strcpy(name, c.name, sizeof(name) - 1);
    sid_record sid{};
    EXPECT_TRUE(map_domain_name_to_sid(&sid, name)) << c.name;
    EXPECT_EQ(text_of(sid), c.sid);
  }
}

TEST_F(WellKnown, DomainNameSpecialCases) {
  {
    zelko_test::LogCapture log(5);
    sid_record sid{};
    // A null name maps straight to the machine SID. A blank name is first replaced in place by the
    // host name and then maps the same way; each step is logged.
    EXPECT_TRUE(map_domain_name_to_sid(&sid, nullptr));
    EXPECT_TRUE(sid_equal(&sid, &global_sam_sid));
    fstring blank = "";
    EXPECT_TRUE(map_domain_name_to_sid(&sid, blank));
    EXPECT_STREQ(blank, "ZELKOHOST");
    EXPECT_TRUE(sid_equal(&sid, &global_sam_sid));
    EXPECT_EQ(log.bodies(),
              "map_domain_name_to_sid: mapping NULL domain to our SID.\n"
              "map_domain_name_to_sid: overriding blank name to ZELKOHOST\n");
  }
  {
    zelko_test::LogCapture log(5);
    sid_record sid{};
    // The name rows are compared in table order until NT Authority matches, including the two
    // blank rows for World and Creator Owner.
    fstring name = "NT Authority";
    EXPECT_TRUE(map_domain_name_to_sid(&sid, name));
    EXPECT_EQ(log.bodies(),
              "map_domain_name_to_sid: NT Authority\n"
              "map_domain_name_to_sid: compare: ZELKOHOST\n"
              "map_domain_name_to_sid: compare: WORKGROUP\n"
              "map_domain_name_to_sid: compare: BUILTIN\n"
              "map_domain_name_to_sid: compare: \n"
              "map_domain_name_to_sid: compare: \n"
              "map_domain_name_to_sid: compare: NT Authority\n"
              "map_domain_name_to_sid: found S-1-5\n");
  }
  {
    // An unknown name fails after the search and leaves a single not-found line in this capture.
    zelko_test::LogCapture log(0);
    sid_record sid{};
    fstring name = "ELSEWHERE";
    EXPECT_FALSE(map_domain_name_to_sid(&sid, name));
    EXPECT_EQ(log.bodies(), "map_domain_name_to_sid: mapping to ELSEWHERE not found.\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Splitting DOMAIN\user.

TEST_F(WellKnown, SplitsDomainAndUser) {
  struct Case {
    const char *full;
    const char *domain;
    const char *user;
  };
  // One leading backslash is skipped, and the first backslash after it splits the domain from the
  // user; any later backslashes stay in the user part. Without a backslash, the domain is the host
  // name and the whole text is the user.
  const Case cases[] = {
      {"\\DOM\\fred", "DOM", "fred"},
      {"DOM\\fred", "DOM", "fred"},
      {"fred", "ZELKOHOST", "fred"},
      {"DOM\\", "DOM", ""},
      {"DOM\\a\\b", "DOM", "a\\b"},
      {"\\\\fred", "ZELKOHOST", "\\fred"},  // a backslash that is the first character stays
      {"\\\\DOM\\fred", "\\DOM", "fred"},
      {"", "ZELKOHOST", ""},    // nothing to search
      {"\\", "ZELKOHOST", ""},  // nothing left after the leading backslash
  };
  for (const Case &c : cases) {
    // Both outputs start as "x", so the empty results are seen to be written.
    fstring domain = "x";
    fstring user = "x";
    split_domain_name(c.full, domain, user);
    EXPECT_STREQ(domain, c.domain) << c.full;
    EXPECT_STREQ(user, c.user) << c.full;
  }
}

TEST_F(WellKnown, SplitLogsTheNameAfterTheLeadingBackslash) {
  zelko_test::LogCapture log(10);
  fstring domain;
  fstring user;
  // The logged name is the input after its leading backslash.
  split_domain_name("\\DOM\\fred", domain, user);
  EXPECT_EQ(log.bodies(),
            "split_domain_name:name 'DOM\\fred' split into domain :'DOM' and user :'fred'\n");
}

TEST_F(WellKnown, SplitCutsLongNames) {
  // 200 and 300 characters exceed the output buffers. Both parts are cut to their first 127
  // characters.
  const std::string long_domain(200, 'D');
  const std::string full = long_domain + "\\" + std::string(300, 'u');
  fstring domain;
  fstring user;
  split_domain_name(full.c_str(), domain, user);
  EXPECT_EQ(std::string(domain), long_domain.substr(0, 127));
  EXPECT_EQ(std::string(user), std::string(127, 'u'));
}

// A double-byte search in the manner of Shift-JIS: bytes 0x81-0x9F and 0xE0-0xFC lead a
// two-byte character whose second byte may be a backslash.
char *sjis_strchr(const char *s, int c) {
  // The search walks byte by byte. A lead byte makes the loop step over the byte after it, so a
  // backslash that is the second byte of a character is never matched.
  for (; *s != '\0'; s++) {
    const auto b = static_cast<unsigned char>(*s);
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      // A lead byte at the end of the text has no second byte, so the search stops there.
      if (s[1] == '\0') break;
      s++;
      continue;
    }
    if (*s == static_cast<char>(c)) return const_cast<char *>(s);
  }
  // As with strchr, a search for the terminator returns a pointer to the end; any other character
  // that is not found gives null.
  return c == '\0' ? const_cast<char *>(s) : nullptr;
}

TEST_F(WellKnown, SplitPassesOverDoubleByteCharacters) {
  // split_domain_name searches through the multibyte_strchr hook, so installing the double-byte
  // search changes which backslashes count as separators.
  multibyte_strchr = sjis_strchr;
  struct Case {
    const char *full;
    const char *domain;
    const char *user;
  };
  // With the double-byte search, 0x95 leads a two-byte character and the 0x5C after it is its
  // second byte, not a separator. The first name therefore has no separator and gets the host name
  // as domain; in the other two the pair stays whole in the user or domain part.
  const Case cases[] = {
      {"\x95\x5C"
       "fred",
       "ZELKOHOST",
       "\x95\x5C"
       "fred"},  // a name that starts with 0x95 0x5C
      {"DOM\\\x95\x5C", "DOM", "\x95\x5C"},
      {"\x95\x5C\\fred", "\x95\x5C", "fred"},
  };
  for (const Case &c : cases) {
    fstring domain;
    fstring user;
    split_domain_name(c.full, domain, user);
    EXPECT_STREQ(domain, c.domain) << c.full;
    EXPECT_STREQ(user, c.user) << c.full;
  }
}

}  // namespace
