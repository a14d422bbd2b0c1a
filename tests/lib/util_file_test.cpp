// File locks and password files: the range adjustment and the offset mapping as tables; locks
// on a real file against a forked peer process that holds and releases ranges on request; the
// whole-file lock's nesting and time limit against a peer that never lets go; and password
// files read line by line, and read back field by field against the C library's own reader.

#include "zelko/util_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/util_file_internal.h"
#include "param/loadparm_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"

namespace {

using zelko::locks::adjust_lock_range;
using zelko::locks::LockRange;
using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::TempDir;
using zelko_test::write_file;

// A lock type the host refuses as invalid (EINVAL).
constexpr int kInvalidLockType = 42;

// ---- The range adjustment ----

template <typename Offset>
struct AdjustCase {
  // One row of an adjust_lock_range table: a label for failure messages, whether the compatibility
  // mode is on, the offset and count passed in, and the range expected back.
  const char *what;
  bool ole_compat;
  Offset offset, count;
  LockRange<Offset> expected;
};

// Runs every row through adjust_lock_range and checks offset and count one at a time; SCOPED_TRACE
// attaches the row's label to any failure, so rows of one table can be told apart.
template <typename Offset>
void check_adjustments(const std::vector<AdjustCase<Offset>> &cases) {
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = adjust_lock_range<Offset>(c.offset, c.count, c.ole_compat);
    EXPECT_EQ(got.offset, c.expected.offset);
    EXPECT_EQ(got.count, c.expected.count);
  }
}

// Turns an unsigned bit pattern into the signed offset type, so a table can write a pattern with
// the top bit set, such as 0xC0000010, which is too large for a signed 32-bit literal; 0xFFFFFFFF,
// for instance, becomes -1.
std::int32_t bits32(std::uint32_t bits) {
  return static_cast<std::int32_t>(bits);
}

// The 64-bit counterpart of bits32, for patterns like 0xC000000000000010.
std::int64_t bits64(std::uint64_t bits) {
  return static_cast<std::int64_t>(bits);
}

// Traced row: an offset of -1 is 0xFFFFFFFF; clearing bit 31 leaves 0x7FFFFFFF, and adding the
// count 1 would overflow, so bit 30 goes too, leaving 0x3FFFFFFF. In compatibility mode bits 31
// and 30 drop to bits 29 and 28: 0xC0000010 gives 0x30000010, and 0x60000000 gives 0x10000000
// because its old bit 29 is replaced.
TEST(AdjustLockRange, ThirtyTwoBitOffsets) {
  check_adjustments<std::int32_t>({
      {"plain range unchanged", false, 100, 200, {100, 200}},
      {"count -1 becomes 0x7FFFFFFF and the offset shrinks to fit",
       false,
       0x10,
       -1,
       {0, 0x7FFFFFFF}},
      {"negative offset loses its top bit, then bit 30 for the sum", false, -1, 1, {0x3FFFFFFF, 1}},
      {"overflowing sum clears the offset from the top down",
       false,
       0x7FFFFFF0,
       0x20,
       {0x3FFFFFF0, 0x20}},
      {"sum just fitting is kept", false, 0x7FFFFFF0, 0xF, {0x7FFFFFF0, 0xF}},
      {"compat: top two bits move down", true, bits32(0xC0000010), 1, {0x30000010, 1}},
      {"compat: count loses its top two bits", true, 5, bits32(0xFFFFFFFF), {5, 0x3FFFFFFF}},
      {"compat: the two bits below are replaced", true, 0x60000000, 1, {0x10000000, 1}},
      {"compat: top bit alone", true, bits32(0x80000000), 1, {0x20000000, 1}},
      {"compat: offset without top bits unchanged", true, 0x3FFFFFFF, 7, {0x3FFFFFFF, 7}},
  });
}

// With 64-bit offsets the compatibility mode acts on bits 63 and 62, so a value like 0xC0000010
// has none of the bits it moves and passes through unchanged.
TEST(AdjustLockRange, SixtyFourBitOffsets) {
  constexpr std::int64_t kMax = INT64_MAX;
  check_adjustments<std::int64_t>({
      {"above 2^31 unchanged", false, std::int64_t{1} << 40, 10, {std::int64_t{1} << 40, 10}},
      {"count -1 becomes the largest", false, 0, -1, {0, kMax}},
      {"negative offset", false, -1, 1, {kMax >> 1, 1}},
      {"compat: 32-bit top bits are ordinary bits here", true, 0xC0000010, 1, {0xC0000010, 1}},
      {"compat: top two bits move down",
       true,
       bits64(0xC000000000000010),
       1,
       {0x3000000000000010, 1}},
      {"compat: count", true, 0, -1, {0, bits64(0x3FFFFFFFFFFFFFFF)}},
  });
}

TEST(MapLockOffset, Table) {
  struct Case {
    std::uint32_t high, low, expected;
  };
  // Read from the rows: the significant bits of high go to the top of a 31-bit value and low must
  // fit below them, or the answer is 0. High 1 has one bit and lands at bit 30, so (1, 5) gives
  // 0x40000005; high 3 lands at bits 30 and 29, leaving low room only below 0x20000000.
  const Case cases[] = {
      {0, 0, 0},
      {0, 0x7FFFFFFF, 0x7FFFFFFF},
      {0, 0x80000000, 0},  // needs bit 31
      {1, 5, 0x40000005},
      {1, 0x3FFFFFFF, 0x7FFFFFFF},
      {1, 0x40000000, 0},  // collides with high's bit
      {3, 0x1FFFFFFF, 0x7FFFFFFF},
      {3, 0x20000000, 0},
      {0x40000000, 0, 0x40000000},  // 31 significant bits: no room for low
      {0x40000000, 1, 0},
      {0x7FFFFFFF, 0, 0x7FFFFFFF},
      {0x80000000, 0, 0},  // all 32 bits significant: no mapping
      {0xFFFFFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case &c : cases) {
    // std::hex makes a failure message print the two halves in hexadecimal, like the table.
    EXPECT_EQ(map_lock_offset(c.high, c.low), c.expected) << std::hex << c.high << ":" << c.low;
  }
}

// ---- A peer process that takes locks on request ----

struct Request {
  // Sent as raw bytes through a pipe to a forked copy of this process, so both ends share the
  // layout; op and type go straight to fcntl_lock.
  int op;
  off_t offset;
  off_t count;
  int type;
  int delay_ms;  // the peer waits this long before the call
};

// A forked process with its own descriptor of the file, running fcntl_lock for each request
// and answering with the result. It ends when its request pipe closes.
class LockPeer {
 public:
  // The child keeps the read end of the request pipe and the write end of the reply pipe, the
  // parent the other two; pipe failure aborts the whole test program.
  explicit LockPeer(const std::string &path) {
    int requests[2], replies[2];
    if (pipe(requests) != 0 || pipe(replies) != 0) std::abort();
    // Flushes every stdio stream before forking, so text buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    pid_ = fork();
    // serve never returns, so everything after this branch runs only in the parent.
    if (pid_ == 0) {
      close(requests[1]);
      close(replies[0]);
      serve(path, requests[0], replies[1]);
    }
    // With its copies of the child's ends closed, the parent's read of replies sees end of file
    // once the child exits, instead of blocking forever.
    close(requests[0]);
    close(replies[1]);
    to_peer_ = requests[1];
    from_peer_ = replies[0];
  }

  // Closing the request pipe ends the peer's loop; SIGKILL still ends a peer asleep in a delay or
  // blocked in a waiting lock, and waitpid reaps it. The peer's locks go with its process.
  ~LockPeer() {
    close(to_peer_);
    close(from_peer_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  LockPeer(const LockPeer &) = delete;
  LockPeer &operator=(const LockPeer &) = delete;

  // send alone starts a request without waiting, which lets the test act while the peer sleeps
  // through delay_ms; reply then collects the answer.
  void send(Request r) {
    if (write(to_peer_, &r, sizeof r) != sizeof r) std::abort();
  }
  // Returns -1 when no full answer arrives, as after the peer has exited.
  int reply() {
    int result = -1;
    if (read(from_peer_, &result, sizeof result) != sizeof result) return -1;
    return result;
  }
  int ask(Request r) {
    send(r);
    return reply();
  }
  // holds takes a lock in the peer with F_SETLK. sees_locked asks with F_GETLK, which, as the
  // table in QueriesAndSetsAgainstAnotherProcess shows, answers 1 when another process holds a
  // conflicting lock, so it tells whether this process's locks stand in the peer's way.
  bool holds(off_t offset, off_t count, int type = F_WRLCK) {
    return ask({F_SETLK, offset, count, type, 0}) == 1;
  }
  bool sees_locked(off_t offset, off_t count, int type = F_WRLCK) {
    return ask({F_GETLK, offset, count, type, 0}) == 1;
  }
  pid_t pid() const { return pid_; }

 private:
  // Runs in the child. The alarm ends a peer left running, since SIGALRM's default action kills
  // it. Its own descriptor matters because fcntl locks belong to a process: the peer's locks
  // conflict with the parent's.
  [[noreturn]] static void serve(const std::string &path, int requests, int replies) {
    alarm(zelko_test::kChildTimeLimit * 3);
    const int fd = open(path.c_str(), O_RDWR);
    Request r;
    while (read(requests, &r, sizeof r) == sizeof r) {
      if (r.delay_ms > 0) usleep(static_cast<useconds_t>(r.delay_ms) * 1000);
      // A file that failed to open makes every answer -1.
      const int result = fd < 0 ? -1 : fcntl_lock(fd, r.op, r.offset, r.count, r.type);
      if (write(replies, &result, sizeof result) != sizeof result) break;
    }
    // _exit ends the child without running atexit handlers or flushing stdio buffers copied from
    // the parent.
    _exit(0);
  }

  pid_t pid_ = -1;
  int to_peer_ = -1;
  int from_peer_ = -1;
};

// Each test gets a fresh file in its own temporary directory and a read-write descriptor to it.
class LockFile : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(path_, "contents\n");
    fd_ = open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
  }

  // dir_ must stay declared before path_: members are built in declaration order, and path_'s
  // initializer reads dir_.
  TempDir dir_;
  const std::string path_ = dir_.file("locked");
  int fd_ = -1;
};

// 2^31, the first offset past the range of a signed 32-bit value.
constexpr off_t k2To31 = off_t{1} << 31;

// printf-style formatting for expected log text; output past 255 characters is cut by snprintf.
template <typename... Args>
std::string text(const char *format, Args... args) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

TEST_F(LockFile, QueriesAndSetsAgainstAnotherProcess) {
  LockPeer peer(path_);
  ASSERT_TRUE(peer.holds(100, 10, F_WRLCK));
  ASSERT_TRUE(peer.holds(200, 10, F_RDLCK));

  struct Case {
    const char *what;
    int op;
    off_t offset, count;
    int type;
    int expected;
  };
  // The peer holds a write lock on 100 to 109 and a read lock on 200 to 209. A range starting at
  // 110 lies outside, one starting at 109 overlaps; read locks share with read locks, so reading
  // over 200 succeeds and a read query there finds nothing.
  const Case cases[] = {
      {"query inside the peer's write lock", F_GETLK, 105, 1, F_WRLCK, 1},
      {"query for reading inside it", F_GETLK, 105, 1, F_RDLCK, 1},
      {"query next to it", F_GETLK, 110, 5, F_WRLCK, 0},
      {"query overlapping its end", F_GETLK, 109, 5, F_WRLCK, 1},
      {"write lock inside it", F_SETLK, 105, 1, F_WRLCK, 0},
      {"read lock inside it", F_SETLK, 105, 1, F_RDLCK, 0},
      {"read lock beside the peer's read lock", F_SETLK, 200, 10, F_RDLCK, 1},
      {"query for reading over the peer's read lock", F_GETLK, 200, 10, F_RDLCK, 0},
      {"write lock over the peer's read lock", F_SETLK, 205, 1, F_WRLCK, 0},
      {"free range", F_SETLK, 300, 1, F_WRLCK, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(fcntl_lock(fd_, c.op, c.offset, c.count, c.type), c.expected) << c.what;
  }

  // Ranges this process holds are free to its own queries and locked to the peer.
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 300, 1, F_WRLCK), 0);
  // The lock at 300 was taken by the table's last row.
  EXPECT_TRUE(peer.sees_locked(300, 1));
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 300, 1, F_UNLCK), 1);
  EXPECT_FALSE(peer.sees_locked(300, 1));

  // Once the peer lets go the range is free here.
  ASSERT_EQ(peer.ask({F_SETLK, 100, 10, F_UNLCK, 0}), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 105, 1, F_WRLCK), 0);
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 105, 1, F_WRLCK), 1);
}

TEST_F(LockFile, OffsetsAbove2To31) {
  LockPeer peer(path_);
  // (1, 5) maps to 0x40000005, per the MapLockOffset table, so the peer holds the mapped offset as
  // well as 2^31 + 5 itself.
  const off_t mapped = map_lock_offset(1, 5);
  ASSERT_EQ(mapped, 0x40000005);
  ASSERT_TRUE(peer.holds(k2To31 + 5, 1));
  ASSERT_TRUE(peer.holds(mapped, 1));
  ASSERT_TRUE(peer.holds(off_t{1} << 40, 0x100));

  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, k2To31 + 5, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, mapped, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, (off_t{1} << 40) + 0xFF, 1, F_WRLCK), 1);
  // Nothing folds onto the low offsets: 2^31 + 5 and 2^32 + 5 are not 5.
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 5, 1, F_WRLCK), 1);
  // Neither 2^32 + 5 nor 2^31 + 6 meets a peer lock, so large offsets are locked as they are.
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, (off_t{1} << 32) + 5, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, k2To31 + 6, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, k2To31 + 5, 1, F_WRLCK), 0);
  // Two bytes from 0x40000004 reach 0x40000005, which the peer holds.
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, map_lock_offset(1, 4), 2, F_WRLCK), 0);

  // A count of -1 reaches to the largest offset without overflowing: it meets the peer's lock.
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 1000, -1, F_WRLCK), 1);
}

// "ole locking compatibility" on: a client's offset with its top bits set is locked two bits
// further down, where another process finds it.
TEST_F(LockFile, CompatibilityMovesTheTopBitsOfRealLocks) {
  // Set before the fork, the setting reaches the peer's copy of memory; cleared afterwards, it
  // leaves this process unadjusted. Only the peer's ranges are moved.
  zelko::parameters::Globals.ole_locking_compat = 1;
  LockPeer peer(path_);
  zelko::parameters::Globals.ole_locking_compat = 0;
  // Adjusted in the peer, this becomes offset 0x3000000000000010 and count 1, as the 64-bit table
  // shows, which the unadjusted queries below look for.
  ASSERT_TRUE(peer.holds(bits64(0xC000000000000010), bits64(0xC000000000000001)));
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 0x3000000000000010, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 0x3000000000000010 - 1, 1, F_WRLCK), 0);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 0x3000000000000011, 1, F_WRLCK), 0) << "count 1";
}

TEST_F(LockFile, WaitingSetGetsTheRangeWhenThePeerLetsGo) {
  LockPeer peer(path_);
  ASSERT_TRUE(peer.holds(0, 1));
  // The peer sleeps 200 ms, then unlocks; meanwhile F_SETLKW here blocks and returns only once the
  // range is free.
  peer.send({F_SETLK, 0, 1, F_UNLCK, 200});
  EXPECT_EQ(fcntl_lock(fd_, F_SETLKW, 0, 1, F_WRLCK), 1);
  EXPECT_EQ(peer.reply(), 1);
  EXPECT_TRUE(peer.sees_locked(0, 1));
}

TEST_F(LockFile, MessagesOfQueriesAndRefusals) {
  LockPeer peer(path_);
  ASSERT_TRUE(peer.holds(10, 1));
  LogCapture log(10);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 10, 1, F_WRLCK), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 10, 1, F_WRLCK), 0);
  EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 11, 1, F_WRLCK), 1);
  // strerror gives the host's own text for EAGAIN, so the expected log matches on any system.
  const std::string refused = std::strerror(EAGAIN);
  const std::string expected =
      text("fcntl_lock %d %d 10 1 %d\n", fd_, F_GETLK, F_WRLCK) +
      text("fd %d is locked by pid %d\n", fd_, static_cast<int>(peer.pid())) +
      text("fcntl_lock %d %d 10 1 %d\n", fd_, F_SETLK, F_WRLCK) +
      text("fcntl lock gave errno %d (%s)\n", EAGAIN, refused.c_str()) +
      text("lock failed at offset 10 count 1 op %d type %d (%s)\n", F_SETLK, F_WRLCK,
           refused.c_str()) +
      text("fcntl_lock %d %d 11 1 %d\n", fd_, F_SETLK, F_WRLCK) + "Lock call successful\n";
  EXPECT_EQ(log.bodies(), expected);
}

// A request the host refuses as invalid is answered true for clients' locks, which may live on
// file systems without record locks, and false for the library's own locks.
TEST_F(LockFile, InvalidArgumentIsSuccessOnlyForClientLocks) {
  {
    // Only the first call runs while this capture exists.
    LogCapture log(3);
    EXPECT_EQ(fcntl_lock(fd_, F_SETLK, 0, 1, kInvalidLockType), 1);
    EXPECT_NE(log.bodies().find("locking not supported? returning True\n"), std::string::npos);
  }
  EXPECT_EQ(fcntl_lock(fd_, F_SETLKW, 0, 1, kInvalidLockType), 1);
  EXPECT_EQ(fcntl_lock(fd_, F_GETLK, 0, 1, kInvalidLockType), 0);

  // The library's own locks report the invalid type as a failure, with errno left at EINVAL, and
  // file_lock leaves the depth where it was.
  EXPECT_FALSE(zelko::locks::own_fcntl_lock(fd_, F_SETLK, 0, 1, kInvalidLockType));
  EXPECT_EQ(errno, EINVAL);
  int depth = 0;
  EXPECT_EQ(file_lock(fd_, kInvalidLockType, 1, &depth), 0);
  EXPECT_EQ(depth, 0);
}

// F_GETFL is no lock operation and is refused; a bad descriptor is refused for both setting and
// querying, with errno EBADF after the set.
TEST_F(LockFile, OtherOperationsAndBadDescriptorsAreRefused) {
  EXPECT_EQ(fcntl_lock(fd_, F_GETFL, 0, 1, F_WRLCK), 0);
  EXPECT_EQ(fcntl_lock(-1, F_SETLK, 0, 1, F_WRLCK), 0);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(fcntl_lock(-1, F_GETLK, 0, 1, F_WRLCK), 0);
}

// ---- The whole-file lock ----

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  // Steady clock, so changes to the wall clock cannot distort the measured wait.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// Reads SIGALRM's current action without changing it, passing null for the new one, so a test can
// check that file_lock leaves the default action in place.
bool alarm_action_is_default() {
  struct sigaction action;
  sigaction(SIGALRM, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

// The depth counts nesting: only the call at depth 0 takes the real lock, and only the unlock that
// brings it back to 0 releases it.
TEST_F(LockFile, NestedFileLocksTakeOneRealLock) {
  LockPeer peer(path_);
  int depth = 0;
  ASSERT_EQ(file_lock(fd_, F_WRLCK, 5, &depth), 1);
  EXPECT_EQ(depth, 1);
  EXPECT_TRUE(peer.sees_locked(0, 1));
  ASSERT_EQ(file_lock(fd_, F_WRLCK, 5, &depth), 1);
  EXPECT_EQ(depth, 2);

  EXPECT_EQ(file_unlock(fd_, &depth), 1);
  EXPECT_EQ(depth, 1);
  EXPECT_TRUE(peer.sees_locked(0, 1)) << "the first unlock keeps the lock";
  EXPECT_EQ(file_unlock(fd_, &depth), 1);
  EXPECT_EQ(depth, 0);
  EXPECT_FALSE(peer.sees_locked(0, 1));
  EXPECT_TRUE(alarm_action_is_default());

  // A bad descriptor fails and the depth stays 0.
  EXPECT_EQ(file_lock(-1, F_WRLCK, 5, &depth), 0);
  EXPECT_EQ(depth, 0);
}

TEST_F(LockFile, FileLockGivesUpAfterItsTimeLimit) {
  LockPeer peer(path_);
  ASSERT_TRUE(peer.holds(0, 1));  // and never lets go by itself

  LogCapture log(10);
  int depth = 0;
  const auto start = std::chrono::steady_clock::now();
  // A read lock also waits here, since the peer's lock on byte 0 is a write lock; the time limit
  // given is 1 second.
  EXPECT_EQ(file_lock(fd_, F_RDLCK, 1, &depth), 0);
  EXPECT_GE(elapsed_ms(start), 900);
  EXPECT_EQ(depth, 0) << "a lock not had leaves no depth behind";
  const std::string bodies = log.bodies();
  EXPECT_NE(bodies.find("do_file_lock: failed to lock file.\n"), std::string::npos) << bodies;
  EXPECT_NE(bodies.find("file_lock: locking file failed, error = "), std::string::npos);
  EXPECT_TRUE(alarm_action_is_default());

  // The next caller with the same depth takes the real lock once the peer lets go.
  ASSERT_EQ(peer.ask({F_SETLK, 0, 1, F_UNLCK, 0}), 1);
  // The same depth variable, left at 0 by the failure, starts a fresh real lock.
  EXPECT_EQ(file_lock(fd_, F_WRLCK, 1, &depth), 1);
  EXPECT_EQ(depth, 1);
  EXPECT_TRUE(peer.sees_locked(0, 1));
}

// ---- Password files ----

struct Line {
  // One getfileline result and the text it left, which is kept only for results above 0;
  // operator== and operator<< let EXPECT_EQ compare whole vectors and print them on failure.
  int result;
  std::string text;
  bool operator==(const Line &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Line &line) {
  return out << "{" << line.result << ", \"" << line.text << "\"}";
}

// Every getfileline result over contents until the first result of 0 or below.
std::vector<Line> lines_of(const std::string &contents, int buffer_size) {
  TempDir dir;
  write_file(dir.file("passwd"), contents);
  FILE *fp = std::fopen(dir.file("passwd").c_str(), "rb");
  std::vector<Line> lines;
  // One byte more than getfileline is told of, all 'X', so any byte it does not write shows up in
  // the text.
  std::vector<char> buffer(static_cast<size_t>(buffer_size) + 1, 'X');
  // At most 100 calls, so a reader that never returns 0 or below cannot hang the test.
  for (int calls = 0; calls < 100; calls++) {
    const int result = getfileline(fp, buffer.data(), buffer_size);
    lines.push_back({result, result > 0 ? std::string(buffer.data()) : ""});
    if (result <= 0) break;
  }
  std::fclose(fp);
  return lines;
}

TEST(GetFileLine, Table) {
  struct Case {
    const char *what;
    std::string contents;
    int buffer_size;
    std::vector<Line> expected;
  };
  // The result counts the bytes taken from the line, line feed included, while the text loses the
  // line feed: "a:1\n" gives 4 and "a:1". A last line without one gives its length, 3 for "b:2",
  // and the next call gives -1 rather than 0. With 8 bytes a line keeps at most 7 characters, so
  // "ab:defghijk" gives 7 and "ab:defg", and its rest is skipped; "ab:def\n" fits whole.
  const Case cases[] = {
      {"comment, blank, no colon, then an entry",
       "#comment\n\nno colon here\nuser:x:1:\n",
       1024,
       {{10, "user:x:1:"}, {0, ""}}},
      {"entries in a row", "a:1\nb:2\n", 1024, {{4, "a:1"}, {4, "b:2"}, {0, ""}}},
      {"last line without a line feed", "a:1\nb:2", 1024, {{4, "a:1"}, {3, "b:2"}, {-1, ""}}},
      {"last line a comment without a line feed", "a:1\n#x", 1024, {{4, "a:1"}, {-1, ""}}},
      {"empty file", "", 1024, {{0, ""}}},
      {"only blank lines", "\n\n\n", 1024, {{0, ""}}},
      {"a long line is cut and its rest skipped",
       "ab:defghijk\nu:x\n",
       8,
       {{7, "ab:defg"}, {4, "u:x"}, {0, ""}}},
      {"a line filling the buffer exactly keeps its line feed",
       "ab:def\nu:x\n",
       8,
       {{7, "ab:def"}, {4, "u:x"}, {0, ""}}},
      {"a cut line whose kept part has no colon is skipped",
       "abcdefgh:k\nu:x\n",
       8,
       {{4, "u:x"}, {0, ""}}},
      {"a buffer of one byte skips every line", "a:1\nb:2\n", 1, {{0, ""}}},
      {"carriage returns stay", "a:1\r\n", 1024, {{5, "a:1\r"}, {0, ""}}},
      {"a colon anywhere will do",
       "name only: trailing\n",
       1024,
       {{20, "name only: trailing"}, {0, ""}}},
      {"a NUL inside a line does not hide its line feed",
       std::string("a:\0b\nc:d\n", 9),
       1024,
       {{5, "a:"}, {4, "c:d"}, {0, ""}}},
      {"a line starting with a NUL counts as blank",
       std::string("\0a:1\nb:2\n", 9),
       1024,
       {{4, "b:2"}, {0, ""}}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lines_of(c.contents, c.buffer_size), c.expected) << c.what;
  }
}

TEST(GetFileLine, BadArguments) {
  LogCapture log(0);
  char buffer[16];
  EXPECT_EQ(getfileline(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(log.bodies(), "getfileline: Bad file pointer.\n");
  FILE *fp = tmpfile();
  EXPECT_EQ(getfileline(fp, nullptr, 16), -1);
  EXPECT_EQ(getfileline(fp, buffer, 0), -1);
  std::fclose(fp);
}

// One message for each skipped line and one at the end of the file.
TEST(GetFileLine, Messages) {
  LogCapture log(10);
  EXPECT_EQ(lines_of("#c\nnothing\nu:x\n", 64), (std::vector<Line>{{4, "u:x"}, {0, ""}}));
  EXPECT_EQ(log.bodies(),
            "getfileline: skipping comment or blank line\n"
            "getfileline: malformed line entry (no :)\n"
            "getfileline: end of file reached\n");
}

class PasswordFile : public ::testing::Test {
 protected:
  TempDir dir_;
  const std::string path_ = dir_.file("encrypted_passwords");
  // The nesting counter that startfilepwent and endfilepwent pass to the whole-file lock.
  int depth_ = 0;
  pstring readbuf_;
};

TEST_F(PasswordFile, OpensLocksAndRestrictsTheFile) {
  write_file(path_, "a:1\nb:2\n");
  // Opened from 0644, the file must come out 0600; each round resets the mode, so both rounds show
  // the change.
  chmod(path_.c_str(), 0644);
  LockPeer peer(path_);

  for (const int update : {0, 1}) {
    SCOPED_TRACE(update ? "update" : "read");
    LogCapture log(10);
    FILE *fp = startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, update);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(depth_, 1);
    struct stat st;
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600);
    // A reader shares the file with other readers; an updater has it alone.
    EXPECT_TRUE(peer.sees_locked(0, 1, F_WRLCK));
    // A reader holds a read lock, which blocks the peer's write query but not its read query; an
    // updater holds a write lock, which blocks both.
    EXPECT_EQ(peer.sees_locked(0, 1, F_RDLCK), update == 1);

    endfilepwent(fp, &depth_);
    EXPECT_EQ(depth_, 0);
    EXPECT_FALSE(peer.sees_locked(0, 1, F_WRLCK));
    const std::string bodies = log.bodies();
    EXPECT_NE(bodies.find("startfilepwent: opening file " + path_ + "\n"), std::string::npos);
    EXPECT_NE(bodies.find("endfilepwent: closed file.\n"), std::string::npos);
    chmod(path_.c_str(), 0644);
  }
}

// An empty path and a null path give the same message, a missing file another, and no failure
// leaves depth behind.
TEST_F(PasswordFile, FailuresToOpen) {
  LogCapture log(0);
  EXPECT_EQ(startfilepwent("", readbuf_, sizeof readbuf_, &depth_, 0), nullptr);
  EXPECT_EQ(startfilepwent(nullptr, readbuf_, sizeof readbuf_, &depth_, 0), nullptr);
  EXPECT_EQ(startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, 0), nullptr);
  EXPECT_EQ(log.bodies(),
            "startfilepwent: No file set\nstartfilepwent: No file set\n"
            "startfilepwent: unable to open file " +
                path_ + "\n");
  EXPECT_EQ(depth_, 0);
}

TEST_F(PasswordFile, ALockHeldElsewhereMakesTheOpenFail) {
  write_file(path_, "a:1\n");
  LockPeer peer(path_);
  ASSERT_TRUE(peer.holds(0, 1, F_RDLCK));

  // Readers share it; an updater waits 5 seconds and gives up.
  FILE *fp = startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, 0);
  ASSERT_NE(fp, nullptr);
  endfilepwent(fp, &depth_);

  // The captured messages show the whole-file lock failing first, then the open giving up.
  LogCapture log(0);
  EXPECT_EQ(startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, 1), nullptr);
  EXPECT_EQ(depth_, 0);
  EXPECT_EQ(log.bodies(),
            "do_file_lock: failed to lock file.\n"
            "startfilepwent: unable to lock file " +
                path_ + "\n");
}

TEST_F(PasswordFile, PositionsAndUpdates) {
  write_file(path_, "alice:AAAA:1\nbob:BBBB:2\ncarol:CCCC:3\n");
  FILE *fp = startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, 1);
  ASSERT_NE(fp, nullptr);
  pstring line;
  ASSERT_GT(getfileline(fp, line, sizeof line), 0);
  const off_t bob = getfilepwpos(fp);
  // 13 is the length of "alice:AAAA:1\n", the first line with its line feed.
  EXPECT_EQ(bob, 13);
  ASSERT_GT(getfileline(fp, line, sizeof line), 0);
  ASSERT_GT(getfileline(fp, line, sizeof line), 0);
  EXPECT_STREQ(line, "carol:CCCC:3");

  ASSERT_EQ(setfilepwpos(fp, bob), 1);
  ASSERT_GT(getfileline(fp, line, sizeof line), 0);
  EXPECT_STREQ(line, "bob:BBBB:2");

  // An update in place, written while the lock still holds.
  ASSERT_EQ(setfilepwpos(fp, bob + 4), 1);
  // bob + 4 is just past "bob:", so the four bytes overwrite bob's password field in place.
  ASSERT_EQ(std::fputs("XXXX", fp), 1);
  // A negative position is refused with 0.
  EXPECT_EQ(setfilepwpos(fp, -1), 0);
  endfilepwent(fp, &depth_);
  EXPECT_EQ(read_file(path_), "alice:AAAA:1\nbob:XXXX:2\ncarol:CCCC:3\n");
}

// The machine's own password file with what real files also hold: comments, blank lines, a
// line without a colon, a long entry and a last line without a line feed. Read back through
// getfileline and split at the colons, every entry must equal what the C library's reader
// makes of the same file.
TEST_F(PasswordFile, ReadsARealPasswordFileAsTheCLibraryDoes) {
  std::string system_passwd = read_file("/etc/passwd");
  if (system_passwd.empty()) GTEST_SKIP() << "no /etc/passwd to copy";
  // Guarantees a line feed before the appended comment, so it begins a line of its own.
  if (system_passwd.back() != '\n') system_passwd += '\n';
  // 700 bytes of gecos make one entry far longer than the rest.
  const std::string long_gecos(700, 'g');
  const std::string contents = "# a copy of the machine's password file\n" + system_passwd +
                               "\n# users added for the test\n"
                               "this line has no colon\n"
                               "longname:x:4242:4343:" +
                               long_gecos +
                               ":/home/longname:/bin/sh\n"
                               "last:*:4711:4712:Last User,,,:/nonexistent:/usr/sbin/nologin";
  write_file(path_, contents);

  struct Entry {
    std::string name, passwd;
    unsigned long uid, gid;
    std::string gecos, dir, shell;
    bool operator==(const Entry &) const = default;
  };

  std::vector<Entry> from_c_library;
  FILE *c_fp = std::fopen(path_.c_str(), "r");
  ASSERT_NE(c_fp, nullptr);
  // fgetpwent hands back successive entries of the stream until it returns null.
  while (const struct passwd *pw = fgetpwent(c_fp)) {
    from_c_library.push_back({pw->pw_name, pw->pw_passwd, pw->pw_uid, pw->pw_gid, pw->pw_gecos,
                              pw->pw_dir, pw->pw_shell});
  }
  std::fclose(c_fp);

  std::vector<Entry> from_getfileline;
  FILE *fp = startfilepwent(path_.c_str(), readbuf_, sizeof readbuf_, &depth_, 0);
  ASSERT_NE(fp, nullptr);
  pstring line;
  int length;
  while ((length = getfileline(fp, line, sizeof line)) > 0) {
    ASSERT_LT(length, static_cast<int>(sizeof line)) << "no entry here is longer than a pstring";
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    // std::getline keeps empty fields between colons but yields nothing after a final colon, so a
    // line ending in ':' gets its empty last field added below.
    while (std::getline(in, field, ':'))
      fields.push_back(field);
    if (std::string(line).back() == ':') fields.push_back("");
    ASSERT_EQ(fields.size(), 7u) << line;
    from_getfileline.push_back({fields[0], fields[1], std::stoul(fields[2]), std::stoul(fields[3]),
                                fields[4], fields[5], fields[6]});
  }
  endfilepwent(fp, &depth_);

  // At least one entry from the machine's file and the two added by the test.
  ASSERT_GE(from_c_library.size(), 3u);
  EXPECT_EQ(from_getfileline.size(), from_c_library.size());
  for (size_t i = 0; i < std::min(from_getfileline.size(), from_c_library.size()); i++) {
    EXPECT_TRUE(from_getfileline[i] == from_c_library[i])
        << "entry " << i << ": " << from_c_library[i].name;
  }
  // The last entry has no line feed after it, and the one before it carries the 700-byte gecos.
  EXPECT_EQ(from_c_library.back().name, "last");
  EXPECT_EQ(from_c_library[from_c_library.size() - 2].gecos, long_gecos);
}

}  // namespace
