// The session facts: their values at start, the architecture and its text, and the reset.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/session_internal.h"
#include "zelko/session.h"
#include "zelko/util_str.h"

namespace {

TEST(Session, FactsStartEmptyOrUnknown) {
  // Reset first: the facts are process-wide, and an earlier test in the same binary may have set
  // them.
  zelko::session::reset();
  EXPECT_STREQ(local_machine, "");
  EXPECT_STREQ(remote_machine, "");
  EXPECT_STREQ(remote_arch, "UNKNOWN");
  EXPECT_STREQ(remote_proto, "UNKNOWN");
  EXPECT_STREQ(sesssetup_user, "");
  EXPECT_STREQ(samlogon_user, "");
  EXPECT_EQ(sam_logon_in_ssb, 0);
  EXPECT_EQ(get_remote_arch(), ARCH_UNKNOWN);
  // The buffers are 128 and 1024 bytes, which leaves the 127 and 1023 characters that
  // SettersCopyUpToTheLimitOfTheirBuffer expects.
  EXPECT_EQ(sizeof(remote_arch), 128u);
  EXPECT_EQ(sizeof(sesssetup_user), 1024u);
}

TEST(Session, SetRemoteArchStoresValueAndText) {
  struct Case {
    int value;
    int stored;
    const char *text;
  };
  const Case cases[] = {
      {ARCH_WFWG, ARCH_WFWG, "WfWg"},
      {ARCH_OS2, ARCH_OS2, "OS2"},
      {ARCH_WIN95, ARCH_WIN95, "Win95"},
      {ARCH_WINNT, ARCH_WINNT, "WinNT"},
      {ARCH_WIN2K, ARCH_WIN2K, "Win2K"},
      {ARCH_ZELKO, ARCH_ZELKO, "Zelko"},
      {ARCH_UNKNOWN, ARCH_UNKNOWN, "UNKNOWN"},
      // Values outside the table record "unknown", whatever was recorded before.
      {9, ARCH_UNKNOWN, "UNKNOWN"},
      {-1, ARCH_UNKNOWN, "UNKNOWN"},
      {7, ARCH_UNKNOWN, "UNKNOWN"},
  };
  for (const Case &c : cases) {
    // Recording WinNT before each case shows that an out-of-range value replaces the earlier value
    // rather than leaving it: 7, 9 and -1 all end as ARCH_UNKNOWN with the text UNKNOWN.
    set_remote_arch(ARCH_WINNT);
    set_remote_arch(c.value);
    EXPECT_EQ(get_remote_arch(), c.stored) << c.value;
    EXPECT_STREQ(remote_arch, c.text) << c.value;
  }
}

TEST(Session, ResetRestoresEveryFact) {
  // Writes into the global buffers directly, bypassing the setters, so reset must clear the
  // buffers themselves.
  safe_strcpy(local_machine, "SERVER", sizeof(fstring) - 1);
  safe_strcpy(remote_machine, "PC1", sizeof(fstring) - 1);
  safe_strcpy(remote_proto, "NT1", sizeof(fstring) - 1);
  safe_strcpy(sesssetup_user, "alice", sizeof(pstring) - 1);
  safe_strcpy(samlogon_user, "bob", sizeof(pstring) - 1);
  set_sam_logon_in_ssb(1);
  set_remote_arch(ARCH_WIN95);
  zelko::session::reset();
  EXPECT_STREQ(local_machine, "");
  EXPECT_STREQ(remote_machine, "");
  EXPECT_STREQ(remote_arch, "UNKNOWN");
  EXPECT_STREQ(remote_proto, "UNKNOWN");
  EXPECT_STREQ(sesssetup_user, "");
  EXPECT_STREQ(samlogon_user, "");
  EXPECT_EQ(sam_logon_in_ssb, 0);
  EXPECT_EQ(get_remote_arch(), ARCH_UNKNOWN);
}

// Each setter copies its text cut to the buffer's limit; a null text empties the fact.
TEST(Session, SettersCopyUpToTheLimitOfTheirBuffer) {
  struct Case {
    void (*set)(const char *);
    const char *fact;
    size_t limit;
  };
  // Each limit is the buffer size less one byte for the terminating zero.
  const Case cases[] = {
      {set_local_machine, local_machine, 127},  {set_remote_machine, remote_machine, 127},
      {set_remote_proto, remote_proto, 127},    {set_sesssetup_user, sesssetup_user, 1023},
      {set_samlogon_user, samlogon_user, 1023},
  };
  // 2000 characters exceed both buffer sizes, so every fact comes back cut to its limit.
  const std::string long_text(2000, 'n');
  for (const Case &c : cases) {
    c.set("value");
    EXPECT_STREQ(c.fact, "value");
    c.set(long_text.c_str());
    // std::string stops at the first zero byte, so this also checks that the copy ends exactly at
    // the limit.
    EXPECT_EQ(std::string(c.fact), long_text.substr(0, c.limit));
    c.set(nullptr);
    EXPECT_STREQ(c.fact, "");
  }
  // Any nonzero value is stored as 1.
  set_sam_logon_in_ssb(7);
  EXPECT_EQ(sam_logon_in_ssb, 1);
  set_sam_logon_in_ssb(0);
  EXPECT_EQ(sam_logon_in_ssb, 0);
}

}  // namespace
