// The replacements: the record-lock layer across two processes on a real file, and
// initgroups setting the supplementary groups for real, from a group database of the test's
// own.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "lib/child.h"
#include "support/capture.h"
#include "support/user_db.h"
#include "zelko/debug.h"
#include "zelko/system.h"

namespace {

using zelko_test::exit_code;
using zelko_test::LogCapture;
using zelko_test::run_in_child;
using zelko_test::TempDir;
using zelko_test::UserDatabase;
using zelko_test::write_file;

[[maybe_unused]] const auto *const kUserDatabase =
    ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// GTEST_SKIP returns from the enclosing function, so this macro must be the first statement of the
// test body itself, never inside a helper or a child's lambda. It expands to an unbraced if, so no
// else may follow it.
#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to change identities and groups"

// ---- Record locks ----

struct Range {
  // One of F_RDLCK, F_WRLCK or F_UNLCK; start counts from the file's first byte, and a len of 0
  // reaches past any end, which the length-0 cases rely on.
  short type;
  off_t start;
  off_t len;
};

// Zero-initialises the whole struct so that fields not set here, such as l_pid, are 0, and always
// measures from SEEK_SET.
struct flock lock_of(Range r) {
  struct flock lock = {};
  lock.l_type = r.type;
  lock.l_whence = SEEK_SET;
  lock.l_start = r.start;
  lock.l_len = r.len;
  return lock;
}

// Every lock request in these tests goes through fcntlos2, so its return value and errno are what
// the tests check.
int lock(int fd, int cmd, Range r) {
  struct flock request = lock_of(r);
  return fcntlos2(fd, cmd, &request);
}

// Marks a refused request in the other process's result.
constexpr int kConflict = 200;

// Opens path with flags in another process and makes the request there: 0 when it was
// granted, kConflict when a lock held elsewhere refused it, otherwise its errno.
int request_elsewhere(const std::string &path, int flags, int cmd, Range r) {
  return exit_code(run_in_child([&] {
    const int fd = open(path.c_str(), flags);
    if (fd < 0) return 100;
    if (lock(fd, cmd, r) == 0) return 0;
    // Either errno may report a conflicting non-blocking request, so both count as kConflict.
    return (errno == EAGAIN || errno == EACCES) ? kConflict : errno;
  }));
}

class RecordLocks : public ::testing::Test {
 protected:
  // Ten bytes, offsets 0 to 9; the cases above 2^31 lock ranges far past this end, which record
  // locks allow.
  void SetUp() override { write_file(path_, "0123456789"); }

 private:
  // Declared before path_ because members are built in declaration order and path_ is computed
  // from dir_.
  TempDir dir_;

 protected:
  const std::string path_ = dir_.file("locked");
};

// 2^31 and above: offsets past 32 bits.
constexpr off_t kHigh = off_t{1} << 31;
constexpr off_t kVeryHigh = off_t{1} << 40;

TEST_F(RecordLocks, ConflictsBetweenProcessesAreRefusedAtOnce) {
  struct Case {
    const char *what;
    Range held;
    int cmd;
    Range asked;
    int expected;
  };
  // F_SETLKW never waits either: if it did, the other process would run into its time limit.
  const Case cases[] = {
      {"exclusive against exclusive", {F_WRLCK, 0, 1}, F_SETLK, {F_WRLCK, 0, 1}, kConflict},
      {"waiting form, same range", {F_WRLCK, 0, 1}, F_SETLKW, {F_WRLCK, 0, 1}, kConflict},
      {"shared against exclusive", {F_WRLCK, 0, 1}, F_SETLKW, {F_RDLCK, 0, 1}, kConflict},
      {"next byte is free", {F_WRLCK, 0, 1}, F_SETLK, {F_WRLCK, 1, 1}, 0},
      {"shared with shared", {F_RDLCK, 0, 4}, F_SETLK, {F_RDLCK, 2, 4}, 0},
      {"exclusive against shared", {F_RDLCK, 0, 4}, F_SETLK, {F_WRLCK, 3, 1}, kConflict},
      {"length 0 reaches past the end",
       {F_WRLCK, 5, 0},
       F_SETLK,
       {F_WRLCK, kVeryHigh, 1},
       kConflict},
      {"length 0 starts at its start", {F_WRLCK, 5, 0}, F_SETLK, {F_WRLCK, 0, 5}, 0},
      {"above 2^31", {F_WRLCK, kHigh + 5, 1}, F_SETLK, {F_WRLCK, kHigh + 5, 1}, kConflict},
      {"above 2^31, next byte", {F_WRLCK, kHigh + 5, 1}, F_SETLK, {F_WRLCK, kHigh + 6, 1}, 0},
      {"above 2^31, low byte free", {F_WRLCK, kHigh + 5, 1}, F_SETLK, {F_WRLCK, 5, 1}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh descriptor per case: the close at the end drops every lock this process holds on the
    // file, so no case sees the previous one's lock.
    const int fd = open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lock(fd, F_SETLK, c.held), 0);
    // The request must come from another process, since a process's own locks never conflict with
    // each other.
    EXPECT_EQ(request_elsewhere(path_, O_RDWR, c.cmd, c.asked), c.expected);
    close(fd);  // releases the held lock
  }
}

TEST_F(RecordLocks, UnlockingFreesTheRange) {
  const int fd = open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lock(fd, F_SETLK, {F_WRLCK, 0, 10}), 0);
  EXPECT_EQ(request_elsewhere(path_, O_RDWR, F_SETLK, {F_WRLCK, 2, 1}), kConflict);
  // Unlocking byte 2 of the 0-9 lock splits it into 0-1 and 3-9: byte 2 becomes free while byte 3
  // still conflicts.
  ASSERT_EQ(lock(fd, F_SETLK, {F_UNLCK, 2, 1}), 0);
  EXPECT_EQ(request_elsewhere(path_, O_RDWR, F_SETLK, {F_WRLCK, 2, 1}), 0);
  EXPECT_EQ(request_elsewhere(path_, O_RDWR, F_SETLK, {F_WRLCK, 3, 1}), kConflict);
  close(fd);
}

TEST_F(RecordLocks, ASharedLockOnAWriteOnlyDescriptorIsTakenAsExclusive) {
  const int write_only = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(write_only, 0);
  // Plain fcntl refuses F_RDLCK on a descriptor not open for reading with EBADF; this request is
  // granted instead.
  EXPECT_EQ(lock(write_only, F_SETLK, {F_RDLCK, 0, 1}), 0);
  // Held exclusively: not even a shared lock is granted elsewhere.
  EXPECT_EQ(request_elsewhere(path_, O_RDONLY, F_SETLK, {F_RDLCK, 0, 1}), kConflict);
  close(write_only);

  // A shared lock where the system gives one stays shared.
  const int read_only = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  EXPECT_EQ(lock(read_only, F_SETLK, {F_RDLCK, 0, 1}), 0);
  EXPECT_EQ(request_elsewhere(path_, O_RDONLY, F_SETLK, {F_RDLCK, 0, 1}), 0);
  // An exclusive lock is not turned into anything else.
  errno = 0;
  EXPECT_EQ(lock(read_only, F_SETLK, {F_WRLCK, 4, 1}), -1);
  EXPECT_EQ(errno, EBADF);
  close(read_only);
}

TEST_F(RecordLocks, QueriesAndOtherCommandsAreRefusedWithInvalidArgument) {
  const int fd = open(path_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock query = lock_of({F_WRLCK, 0, 1});
  for (int cmd : {F_GETLK, F_GETFD, F_SETFD, F_DUPFD, F_OFD_SETLK, -1}) {
    SCOPED_TRACE(cmd);
    errno = 0;
    EXPECT_EQ(fcntlos2(fd, cmd, &query), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  errno = 0;
  EXPECT_EQ(fcntlos2(fd, F_SETLK, static_cast<struct flock *>(nullptr)), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(lock(-1, F_SETLK, {F_WRLCK, 0, 1}), -1);
  EXPECT_EQ(errno, EBADF);
  close(fd);
}

TEST_F(RecordLocks, StatusFlagsPassThrough) {
  const int fd = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Called with no third argument; the flags come back as the system reports them.
  const int flags = fcntlos2(fd, F_GETFL);
  ASSERT_NE(flags, -1);
  EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
  EXPECT_EQ(fcntlos2(fd, F_SETFL, flags | O_APPEND), 0);
  EXPECT_NE(fcntlos2(fd, F_GETFL) & O_APPEND, 0);
  close(fd);
  EXPECT_EQ(fcntlos2(fd, F_GETFL), -1);
}

// ---- initgroups ----

std::vector<gid_t> current_groups() {
  // The first call with size 0 only counts the groups; the second fills them and may report fewer,
  // hence the resize. Sorting lets callers compare against sorted vectors.
  std::vector<gid_t> groups(static_cast<size_t>(getgroups(0, nullptr)));
  groups.resize(static_cast<size_t>(getgroups(static_cast<int>(groups.size()), groups.data())));
  std::sort(groups.begin(), groups.end());
  return groups;
}

// Each case starts from an empty user and group database.
class Initgroups : public ::testing::Test {
 protected:
  void SetUp() override { UserDatabase::set("", ""); }
};

TEST_F(Initgroups, ReplacesTheSupplementaryGroups) {
  REQUIRE_ROOT();
  // A process that switches users must not keep root's supplementary groups.
  const int status = run_in_child([] {
    const gid_t roots[] = {0, 4242, 4343};
    if (setgroups(3, roots) != 0) return 1;
    // With the empty databases from SetUp, nobody is listed in no group, so afterwards only the
    // given kNogroup is expected and none of 0, 4242 or 4343.
    if (initgroups("nobody", kNogroup) != 0) return 2;
    const std::vector<gid_t> groups = current_groups();
    for (gid_t g : roots) {
      if (std::find(groups.begin(), groups.end(), g) != groups.end()) return 3;
    }
    return std::find(groups.begin(), groups.end(), kNogroup) != groups.end() ? 0 : 4;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST_F(Initgroups, AFailureIsReturnedAndLogged) {
  REQUIRE_ROOT();
  LogCapture log(0);
  // Logged in this process before the fork, so the log is open when the child writes its message
  // into it.
  DEBUG(0, ("open the log\n"));
  const int status = run_in_child([] {
    // setgid comes first because after setuid to an unprivileged user the group id could no longer
    // be changed; without root, setting the groups then fails with EPERM.
    if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) return 1;
    errno = 0;
    const int result = initgroups("nobody", kNogroup);
    return (result == -1 && errno == EPERM) ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
  EXPECT_NE(
      log.bodies().find("initgroups: cannot set the groups of nobody (Operation not permitted)"),
      std::string::npos)
      << log.text();

  // A null user name is refused with EINVAL, here in the test process itself.
  EXPECT_EQ(initgroups(nullptr, 0), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(Initgroups, TakesMembershipFromTheGroupDatabase) {
  REQUIRE_ROOT();
  // alice's groups are her primary 3001 plus editors 3002 and printers 3003, which list her;
  // others lists only bob, so 3004 must stay out.
  UserDatabase::set(
      "root:x:0:0:root:/root:/bin/sh\n"
      "alice:x:2001:3001:Alice:/home/alice:/bin/sh\n",
      "root:x:0:\n"
      "alicegrp:x:3001:\n"
      "editors:x:3002:bob,alice\n"
      "printers:x:3003:alice\n"
      "others:x:3004:bob\n");
  const int status = run_in_child([] {
    if (initgroups("alice", 3001) != 0) return 1;
    return current_groups() == std::vector<gid_t>{3001, 3002, 3003} ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
}

}  // namespace
