// Identity switches, each run in a forked child of a root process: after every step the child
// reads its real, effective and saved ids back from the system, and a check that fails ends
// the child abnormally. Switches the system refuses must stop the child through the panic,
// after the level 0 message.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "lib/child.h"
#include "lib/username_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/util_sec.h"

namespace {

using zelko_test::exit_code;
using zelko_test::LogCapture;
using zelko_test::run_in_child;

// Ids no account needs to have.
constexpr uid_t kUser = 4711;
constexpr uid_t kOtherUser = 4712;
constexpr gid_t kGroup = 5711;
constexpr gid_t kOtherGroup = 5712;

struct Ids {
  unsigned real, effective, saved;
};

// In the child: ends it abnormally, with a note on standard error, when ids differ from want.
void expect_ids(const char *what, Ids have, Ids want) {
  if (have.real == want.real && have.effective == want.effective && have.saved == want.saved) {
    return;
  }
  std::fprintf(stderr, "%s: (%u,%u,%u), wanted (%u,%u,%u)\n", what, have.real, have.effective,
               have.saved, want.real, want.effective, want.saved);
  std::abort();
}

void expect_uids(Ids want) {
  uid_t r, e, s;
  if (getresuid(&r, &e, &s) != 0) std::abort();
  expect_ids("user ids", {r, e, s}, want);
}

void expect_gids(Ids want) {
  gid_t r, e, s;
  if (getresgid(&r, &e, &s) != 0) std::abort();
  expect_ids("group ids", {r, e, s}, want);
}

// Runs body in a forked child, which must end with status 0.
void expect_clean_exit(const std::function<void()> &body) {
  const int status = run_in_child([&] {
    body();
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0) << "(-1 - n: ended by signal n)";
}

// Runs body in a forked child, which must end through abort.
void expect_abort(const std::function<void()> &body) {
  const int status = run_in_child([&] {
    body();
    return 0;
  });
  EXPECT_EQ(exit_code(status), -1 - SIGABRT) << "(-1 - n: ended by signal n)";
}

class IdentitySwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || getuid() != 0) GTEST_SKIP() << "identity switches need root";
    zelko::users::reset();
  }
};

TEST_F(IdentitySwitch, FailedCheckEndsTheChildAbnormally) {
  expect_abort([] { expect_uids({0, 0, 1}); });
  expect_abort([] { expect_gids({1, 0, 0}); });
  expect_clean_exit([] { expect_uids({0, 0, 0}); });
}

TEST_F(IdentitySwitch, EffectiveIdsChangeAndComeBack) {
  expect_clean_exit([] {
    set_effective_gid(kGroup);
    expect_gids({0, kGroup, 0});
    set_effective_uid(kUser);
    expect_uids({0, kUser, 0});
    set_effective_uid(0);  // the saved id keeps root within reach
    expect_uids({0, 0, 0});
    set_effective_uid(kOtherUser);
    expect_uids({0, kOtherUser, 0});
    set_effective_uid(0);
    set_effective_gid(0);
    expect_gids({0, 0, 0});
  });
}

TEST_F(IdentitySwitch, GainRootFromAnyIdsThatKeepRootSaved) {
  expect_clean_exit([] {
    set_effective_gid(kGroup);
    set_effective_uid(kUser);
    gain_root_group_privilege();
    expect_gids({0, 0, 0});
    gain_root_privilege();
    expect_uids({0, 0, 0});
  });
  // Real and effective ids both given away, root only saved.
  expect_clean_exit([] {
    if (setresgid(kGroup, kGroup, 0) != 0 || setresuid(kUser, kUser, 0) != 0) std::abort();
    gain_root_privilege();
    expect_uids({0, 0, 0});
    gain_root_group_privilege();
    expect_gids({0, 0, 0});
  });
}

TEST_F(IdentitySwitch, SaveSetRealAndRestore) {
  // A server acting as a user makes the user its real id for a while.
  expect_clean_exit([] {
    set_effective_uid(kUser);
    save_re_uid();
    if (set_re_uid() != 0) std::abort();
    expect_uids({kUser, kUser, 0});
    restore_re_uid();
    expect_uids({0, kUser, 0});
    restore_re_uid();  // the saved ids are kept
    expect_uids({0, kUser, 0});
  });
  expect_clean_exit([] {
    save_re_uid();
    set_effective_uid(kUser);
    set_re_uid();
    expect_uids({kUser, kUser, 0});
    restore_re_uid();
    expect_uids({0, 0, 0});
  });
  // From a real user id other than root.
  expect_clean_exit([] {
    if (setresuid(kOtherUser, kUser, 0) != 0) std::abort();
    save_re_uid();
    set_effective_uid(0);
    set_re_uid();
    expect_uids({0, 0, 0});
    restore_re_uid();
    expect_uids({kOtherUser, kUser, 0});
  });
}

TEST_F(IdentitySwitch, BecomeUserPermanentlyCannotBeUndone) {
  // From root, and from a process acting as another user.
  struct Start {
    uid_t euid;
    gid_t egid;
  };
  for (const Start start : {Start{0, 0}, Start{kOtherUser, kOtherGroup}}) {
    expect_clean_exit([start] {
      set_effective_gid(start.egid);
      set_effective_uid(start.euid);
      become_user_permanently(kUser, kGroup);
      expect_uids({kUser, kUser, kUser});
      expect_gids({kGroup, kGroup, kGroup});
      if (setuid(0) == 0 || seteuid(0) == 0 || setresuid(0, 0, 0) == 0) std::abort();
      if (setgid(0) == 0 || setegid(0) == 0) std::abort();
      expect_uids({kUser, kUser, kUser});
      expect_gids({kGroup, kGroup, kGroup});
    });
  }
  // Root may become root for good.
  expect_clean_exit([] {
    become_user_permanently(0, kGroup);
    expect_uids({0, 0, 0});
    expect_gids({kGroup, kGroup, kGroup});
  });
}

// Each refused switch: what the child does, and the message its panic leaves in the log.
TEST_F(IdentitySwitch, RefusedSwitchesPanic) {
  struct Case {
    const char *name;
    std::function<void()> body;
    std::string message;
  };
  const std::string user = std::to_string(kUser);
  const std::string other = std::to_string(kOtherUser);
  const std::string group = std::to_string(kGroup);
  const std::string other_group = std::to_string(kOtherGroup);
  // The log is opened while the child is still root, as a server does.
  const auto drop = [] {
    reopen_logs();
    if (setresgid(kGroup, kGroup, kGroup) != 0 || setresuid(kUser, kUser, kUser) != 0) {
      std::abort();
    }
  };
  const Case cases[] = {
      {"set_effective_uid",
       [&] {
         drop();
         set_effective_uid(kOtherUser);
       },
       "Failed to set uid privileges to (-1," + other + ") now set to (" + user + "," + user +
           ")\nPANIC: failed to set uid\n\n"},
      {"set_effective_gid",
       [&] {
         drop();
         set_effective_gid(kOtherGroup);
       },
       "Failed to set gid privileges to (-1," + other_group + ") now set to (" + group + "," +
           group + ") uid=(" + user + "," + user + ")\nPANIC: failed to set gid\n\n"},
      {"gain_root_privilege",
       [&] {
         drop();
         gain_root_privilege();
       },
       "Failed to set uid privileges to (0,0) now set to (" + user + "," + user +
           ")\nPANIC: failed to set uid\n\n"},
      {"gain_root_group_privilege",
       [&] {
         drop();
         gain_root_group_privilege();
       },
       "Failed to set gid privileges to (0,0) now set to (" + group + "," + group + ") uid=(" +
           user + "," + user + ")\nPANIC: failed to set gid\n\n"},
      {"become_user_permanently",
       [&] {
         drop();
         become_user_permanently(kOtherUser, kOtherGroup);
       },
       "Failed to set uid privileges to (0,0) now set to (" + user + "," + user +
           ")\nPANIC: failed to set uid\n\n"},
      {"restore_re_uid",
       [&] {
         save_re_uid();
         drop();
         restore_re_uid();
       },
       "Failed to set uid privileges to (-1,0) now set to (" + user + "," + user +
           ")\nPANIC: failed to set uid\n\n"},
  };
  for (const Case &c : cases) {
    LogCapture log(1);
    expect_abort(c.body);
    EXPECT_EQ(log.bodies(), c.message) << c.name;
  }
}

}  // namespace
