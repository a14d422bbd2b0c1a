// The platform layer's wrappers and process helpers: file status conventions, the private
// password copy, waits that signals do not shorten, pipes to real programs with the careful
// checks, daemon start-up and the descriptor and process helpers.

#include "zelko/system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/system_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/signal.h"

namespace {

using zelko_test::exit_code;
using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::run_in_child;
using zelko_test::TempDir;
using zelko_test::write_file;

// The unprivileged account the tests hand files and processes to.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool running_as_root() {
  return geteuid() == 0;
}

// Expands to a bare if statement, so it must stand alone as a statement. GTEST_SKIP returns from
// the test, so any checks placed before it still run for unprivileged users.
#define REQUIRE_ROOT() \
  if (!running_as_root()) GTEST_SKIP() << "needs root to change owners and identities"

// ---- File status ----

TEST(SysStat, DirectoriesReportSizeZero) {
  TempDir dir;
  write_file(dir.file("five"), "12345");
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub", dir.file("link").c_str()), 0);
  struct stat st;

  ASSERT_EQ(sys_stat(dir.file("sub").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Directories report size 0 here, where plain stat gives a size that depends on the file system.
  // A link that stat follows to a directory gets the same rule.
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(sys_stat(dir.file("link").c_str(), &st), 0);  // followed to the directory
  EXPECT_EQ(st.st_size, 0);
  ASSERT_EQ(sys_stat(dir.file("five").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 5);

  ASSERT_EQ(sys_lstat(dir.file("link").c_str(), &st), 0);  // the link itself: its text
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The link's text is "sub", three characters, so lstat reports 3.
  EXPECT_EQ(st.st_size, 3);
  ASSERT_EQ(sys_lstat(dir.file("sub").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);

  const int dirfd = open(dir.file("sub").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dirfd, 0);
  ASSERT_EQ(sys_fstat(dirfd, &st), 0);
  EXPECT_EQ(st.st_size, 0);
  close(dirfd);

  // Cleared first, so the ENOENT checked below can only come from this call.
  errno = 0;
  EXPECT_EQ(sys_stat(dir.file("missing").c_str(), &st), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(SysWrappers, CreatTruncatesAndSeekTellFollowTheFile) {
  TempDir dir;
  const std::string path = dir.file("f");
  write_file(path, "old contents");
  // sys_creat truncates an existing file, so the twelve bytes written just above are gone.
  const int fd = sys_creat(path.c_str(), 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(read_file(path), "");
  // Extending to 10 bytes makes SEEK_END land at offset 10.
  EXPECT_EQ(sys_ftruncate(fd, 10), 0);
  EXPECT_EQ(sys_lseek(fd, 0, SEEK_END), 10);
  close(fd);

  FILE *fp = sys_fopen(path.c_str(), "r");
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(sys_fseek(fp, 4, SEEK_SET), 0);
  EXPECT_EQ(sys_ftell(fp), 4);
  fclose(fp);
  EXPECT_EQ(sys_fopen(dir.file("missing").c_str(), "r"), nullptr);
}

TEST(SysGetwd, FillsTheBufferOrFailsWhenTheNameDoesNotFit) {
  TempDir dir;
  // Runs in a child because chdir changes the working directory of the whole process.
  const int status = run_in_child([&] {
    pstring buf;
    if (chdir(dir.path().c_str()) != 0) return 1;
    // On success sys_getwd returns the very buffer it was given, filled with the path.
    if (sys_getwd(buf) != buf || dir.path() != buf) return 2;
    // Go deeper than a pstring holds: 12 levels of 100 characters.
    const std::string level(100, 'd');
    for (int i = 0; i < 12; ++i) {
      if (mkdir(level.c_str(), 0700) != 0 || chdir(level.c_str()) != 0) return 3;
    }
    errno = 0;
    if (sys_getwd(buf) != nullptr || errno != ERANGE) return 4;
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0);
}

// ---- Users and groups ----

TEST(SysGetpw, ReturnsAPrivateCopyThatLaterLookupsLeaveAlone) {
  // The pointer stays valid and keeps the root entry's values after the plain getpwuid call below.
  struct passwd *root = sys_getpwuid(0);
  ASSERT_NE(root, nullptr);
  const std::string name = root->pw_name;
  const std::string dir = root->pw_dir;
  const std::string shell = root->pw_shell;

  // The system's own static entry is reused by its next lookup; the copy is not.
  ASSERT_NE(getpwuid(kNobody), nullptr);
  EXPECT_EQ(root->pw_name, name);
  EXPECT_EQ(root->pw_dir, dir);
  EXPECT_EQ(root->pw_shell, shell);
  EXPECT_EQ(root->pw_uid, 0u);

  struct passwd *by_name = sys_getpwnam(name.c_str());
  ASSERT_NE(by_name, nullptr);
  EXPECT_EQ(by_name->pw_uid, 0u);
  // An unknown name gives nullptr rather than an empty entry.
  EXPECT_EQ(sys_getpwnam("no-such-user-zelko"), nullptr);
}

TEST(SysGroups, ReportTheSystemsValues) {
  EXPECT_GT(groups_max(), 0);
  const int count = sys_getgroups(0, nullptr);
  ASSERT_GE(count, 0);
  // One slot more than needed keeps data() non-null when count is 0. Both spare slots stay zero,
  // so the comparison only differs where the two calls filled in values.
  std::vector<gid_t> ours(static_cast<size_t>(count) + 1);
  std::vector<gid_t> system(static_cast<size_t>(count) + 1);
  EXPECT_EQ(sys_getgroups(count, ours.data()), count);
  EXPECT_EQ(getgroups(count, system.data()), count);
  EXPECT_EQ(ours, system);
}

TEST(SysPrivileges, CapabilitiesAreGrantedAndOwnerAndRootChangesAreReal) {
  // Both capability calls are expected to report 1 even for unprivileged users, because they run
  // before REQUIRE_ROOT.
  EXPECT_EQ(set_process_capability(KERNEL_OPLOCK_CAPABILITY, 0), 1);
  EXPECT_EQ(set_inherited_process_capability(KERNEL_OPLOCK_CAPABILITY, 1), 1);
  REQUIRE_ROOT();
  TempDir dir;
  write_file(dir.file("owned"), "x");
  ASSERT_EQ(sys_chown(dir.file("owned").c_str(), kNobody, kNogroup), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("owned").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNogroup);

  // Runs in a child because a changed root cannot be undone for the process.
  const int status = run_in_child([&] {
    // After chroot the working directory still lies outside the new root, so it is moved to "/"
    // before the lookup.
    if (sys_chroot(dir.path().c_str()) != 0 || chdir("/") != 0) return 1;
    struct stat inside;
    // Finding "/owned" proves that the temporary directory has become the root.
    return stat("/owned", &inside) == 0 ? 0 : 2;
  });
  EXPECT_EQ(exit_code(status), 0);
}

// ---- Waits ----

constexpr long kMillisecond = 1000;

// Truncates to whole milliseconds, so a wait of 249.9 ms counts as 249.
long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               since)
      .count();
}

// An empty handler, so SIGALRM does not end the process. Because CatchSignal turns off restarting,
// it still breaks off blocking calls.
void ignore_alarm(int) {}

// Delivers SIGALRM after first milliseconds and then every period milliseconds (0: once), to
// a handler that interrupts system calls.
void interrupt(long first, long period) {
  CatchSignal(SIGALRM, ignore_alarm);
  // Zero-initialized, so tv_sec stays 0. A period of 0 then leaves it_interval zero, which makes
  // the timer fire once.
  struct itimerval timer = {};
  // Only the microsecond field is set, so first and period must stay under 1000 ms. For example,
  // 50 becomes 50000 µs.
  timer.it_value.tv_usec = first * kMillisecond;
  timer.it_interval.tv_usec = period * kMillisecond;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

TEST(SysSelect, ReportsReadableDescriptorsAndKeepsTheCallersTimeout) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(fds[0], &set);
  // Linux select writes the time left back into its timeout. The wrapper is expected to leave the
  // caller's 1 s untouched.
  struct timeval timeout = {1, 0};
  EXPECT_EQ(sys_select(fds[0] + 1, &set, &timeout), 1);
  EXPECT_TRUE(FD_ISSET(fds[0], &set));
  EXPECT_EQ(timeout.tv_sec, 1);
  EXPECT_EQ(timeout.tv_usec, 0);
  close(fds[0]);
  close(fds[1]);
}

// Child results of the interrupted waits.
enum WaitFault { kWaitOk = 0, kNoPipe, kWrongResult, kTimeoutChanged, kTooShort };

TEST(SysSelect, AnInterruptedWaitStartsAgainWithTheWholeTimeout) {
  const int status = run_in_child([] {
    int fds[2];
    if (pipe(fds) != 0) return kNoPipe;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fds[0], &set);
    // The pipe has no data, so this wait can only end by timing out after 200 ms.
    struct timeval timeout = {0, 200 * kMillisecond};
    interrupt(50, 0);
    const auto start = std::chrono::steady_clock::now();
    // On a timeout the result is 0 and the descriptor's bit is cleared from the set.
    if (sys_select(fds[0] + 1, &set, &timeout) != 0 || FD_ISSET(fds[0], &set)) {
      return kWrongResult;
    }
    if (timeout.tv_sec != 0 || timeout.tv_usec != 200 * kMillisecond) return kTimeoutChanged;
    // 50 ms until the signal, then the whole 200 ms again.
    return elapsed_ms(start) >= 250 ? kWaitOk : kTooShort;
  });
  EXPECT_EQ(exit_code(status), kWaitOk);
}

TEST(Msleep, SleepsTheWholeTimeEvenWhenSignalsInterrupt) {
  const int status = run_in_child([] {
    // A signal every 20 ms breaks the 250 ms sleep about twelve times.
    interrupt(20, 20);
    const auto start = std::chrono::steady_clock::now();
    msleep(250);
    return elapsed_ms(start) >= 250 ? kWaitOk : kTooShort;
  });
  EXPECT_EQ(exit_code(status), kWaitOk);
}

// ---- Pipes to commands ----

// A directory of small programs for sys_popen, owned by root and writable by nobody else.
class Programs {
 public:
  // The directory must not be group- or world-writable, or the careful checks in sys_popen refuse
  // anything inside it.
  Programs() { chmod(dir_.path().c_str(), 0755); }
  // Writes a shell script and returns its path.
  std::string script(const std::string &name, const std::string &body, mode_t mode = 0755) {
    const std::string path = dir_.file(name);
    write_file(path, "#!/bin/sh\n" + body + "\n");
    // The mode is set after writing. Passing 0644 leaves the script unexecutable, which is what
    // the status-127 test relies on.
    chmod(path.c_str(), mode);
    return path;
  }
  const TempDir &dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Everything a stream gives until end of file.
std::string read_all(FILE *fp) {
  std::string text;
  char buf[256];
  // fread returns 0 at end of file or on an error, and either one ends the loop.
  for (size_t n; (n = fread(buf, 1, sizeof(buf), fp)) > 0;)
    text.append(buf, n);
  return text;
}

TEST(SysPopen, ReadsAProgramsOutputWithTheCommandSplitIntoWordsWithoutAShell) {
  Programs programs;
  // The script prints each argument followed by '|', so the word boundaries show in the output.
  // For example, " a  b\tc " gives "a|b|c|".
  const std::string args = programs.script("args", R"(for a; do printf '%s|' "$a"; done)");
  const std::string marker = programs.dir().file("marker");
  const std::string long_word(1100, 'w');  // longer than a pstring: used whole, never cut
  struct Case {
    std::string arguments;
    std::string output;
  };
  const Case cases[] = {
      {"", ""},
      {" a  b\tc ", "a|b|c|"},
      // No shell: quotes, separators, variables and redirections reach the program as text.
      {" 'x y' \"z\"", "'x|y'|\"z\"|"},
      {" ;touch " + marker + " $HOME >out", ";touch|" + marker + "|$HOME|>out|"},
      {" " + long_word + " end", long_word + "|end|"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments.substr(0, 80));
    FILE *fp = sys_popen((args + c.arguments).c_str(), "r", 1);
    ASSERT_NE(fp, nullptr) << strerror(errno);
    EXPECT_EQ(read_all(fp), c.output);
    const int status = sys_pclose(fp);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The marker never appears, so ";touch" reached the script as a word and was never run as a
  // command.
  EXPECT_FALSE(zelko_test::file_exists(marker));
  // Every stream has been closed with sys_pclose, so nothing is left in the count of open streams.
  EXPECT_EQ(zelko::platform::open_popen_count(), 0u);
}

TEST(SysPopen, WritesToAProgramAndReturnsItsWaitStatus) {
  Programs programs;
  const std::string out = programs.dir().file("out");
  const std::string sink = programs.script("sink", "cat > \"$1\"; exit 3");
  FILE *fp = sys_popen((sink + " " + out).c_str(), "w", 0);
  ASSERT_NE(fp, nullptr);
  fputs("hello\n", fp);
  // Closing the write end lets cat see end of file. The script then exits 3, and sys_pclose
  // returns that wait status.
  const int status = sys_pclose(fp);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(out), "hello\n");
}

TEST(SysPopen, ProgramsThatCannotRunEndWithStatus127) {
  Programs programs;
  const std::string text = programs.script("text", "true", 0644);  // not executable
  // Each of these fails only after the fork. sys_popen still returns a stream, and the failure
  // shows up as exit status 127 from sys_pclose.
  for (const std::string &command :
       {programs.dir().file("missing"), text, std::string("true")}) {  // no search of PATH
    SCOPED_TRACE(command);
    FILE *fp = sys_popen(command.c_str(), "r", 0);
    ASSERT_NE(fp, nullptr);
    const int status = sys_pclose(fp);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 127);
  }
}

TEST(SysPopen, RefusesBadModesAndEmptyCommands) {
  struct Case {
    const char *command;
    const char *mode;
  };
  // Only a mode of exactly "r" or "w" is accepted. An empty, blank or null command, or a null
  // mode, is refused with EINVAL before anything is started.
  const Case cases[] = {
      {"/bin/true", "rw"}, {"/bin/true", "r+"}, {"/bin/true", ""},
      {"/bin/true", "x"},  {"/bin/true", "we"}, {"", "r"},
      {" \t ", "w"},       {nullptr, "r"},      {"/bin/true", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command ? c.command : "(null)") + " / " + (c.mode ? c.mode : ""));
    errno = 0;
    EXPECT_EQ(sys_popen(c.command, c.mode, 0), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  // The refused calls leave no stream counted as open.
  EXPECT_EQ(zelko::platform::open_popen_count(), 0u);
}

TEST(SysPopen, TheCarefulChecksRefuseProgramsOthersCouldChange) {
  REQUIRE_ROOT();
  Programs programs;
  TempDir shared;
  struct Case {
    const char *what;
    std::string program;
    int error;  // 0: the program runs
  };
  const std::string trusted = programs.script("trusted", "echo ran");
  const std::string foreign = programs.script("foreign", "echo ran");
  // The script stays in the protected directory and only its owner changes, so ownership alone
  // causes the EACCES below.
  ASSERT_EQ(chown(foreign.c_str(), kNobody, kNogroup), 0);
  const std::string group_writable = programs.script("gw", "echo ran", 0775);
  const std::string world_writable = programs.script("ww", "echo ran", 0757);
  const std::string in_group_dir = shared.file("prog");
  write_file(in_group_dir, "#!/bin/sh\necho ran\n");
  chmod(in_group_dir.c_str(), 0755);

  const Case cases[] = {
      {"owned by root, protected directory", trusted, 0},
      {"owned by another user", foreign, EACCES},
      {"group-writable program", group_writable, EACCES},
      {"world-writable program", world_writable, EACCES},
      {"missing program", programs.dir().file("missing"), ENOENT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errno = 0;
    FILE *fp = sys_popen(c.program.c_str(), "r", 1);
    if (c.error == 0) {
      ASSERT_NE(fp, nullptr) << strerror(errno);
      EXPECT_EQ(read_all(fp), "ran\n");
      sys_pclose(fp);
    } else {
      EXPECT_EQ(fp, nullptr);
      EXPECT_EQ(errno, c.error);
    }
  }

  // The directory holding the program: group- or world-writable, or not a directory.
  for (mode_t mode : {mode_t{0775}, mode_t{0757}, mode_t{01777}}) {
    SCOPED_TRACE(mode);
    chmod(shared.path().c_str(), mode);
    errno = 0;
    EXPECT_EQ(sys_popen(in_group_dir.c_str(), "r", 1), nullptr);
    EXPECT_EQ(errno, EACCES);
  }
  // With the directory back at 0755 the same program runs, which shows the refusals came from the
  // directory's mode.
  chmod(shared.path().c_str(), 0755);
  FILE *fp = sys_popen(in_group_dir.c_str(), "r", 1);
  ASSERT_NE(fp, nullptr);
  sys_pclose(fp);

  // Without the careful flag every one of them runs.
  fp = sys_popen(foreign.c_str(), "r", 0);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(read_all(fp), "ran\n");
  sys_pclose(fp);
}

TEST(SysPopen, TheCarefulChecksTakeTheDirectoryFromTheProgramsPath) {
  REQUIRE_ROOT();
  Programs programs;
  programs.script("here", "echo here");
  const int status = run_in_child([&] {
    if (chdir(programs.dir().path().c_str()) != 0) return 1;
    // "." for a name without '/', the text before the last '/' otherwise.
    for (const char *command : {"./here", "here"}) {
      FILE *fp = sys_popen(command, "r", 1);
      if (fp == nullptr) return 2;
      sys_pclose(fp);
    }
    // Makes the current directory world-writable. Refusing both names afterwards shows that "here"
    // is checked against "." just as "./here" is.
    chmod(".", 0777);
    for (const char *command : {"./here", "here"}) {
      errno = 0;
      if (sys_popen(command, "r", 1) != nullptr || errno != EACCES) return 3;
    }
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(SysPopen, AProgramStartedLaterHoldsNoEarlierPipe) {
  // If the second cat held the write end of the first pipe, the first cat would never see
  // end of file and closing it would wait for the second (the child's time limit ends it).
  const int status = run_in_child([] {
    FILE *first = sys_popen("/bin/cat", "w", 0);
    FILE *second = sys_popen("/bin/cat", "w", 0);
    if (first == nullptr || second == nullptr) return 1;
    // sys_pclose reports -1 on failure, so each close is checked separately.
    if (sys_pclose(first) == -1) return 2;
    if (sys_pclose(second) == -1) return 3;
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(SysPclose, RefusesStreamsThatDidNotComeFromSysPopen) {
  TempDir dir;
  write_file(dir.file("f"), "still open");
  FILE *fp = fopen(dir.file("f").c_str(), "r");
  ASSERT_NE(fp, nullptr);
  // A stream from fopen, or a null one, gives -1 and is neither closed nor read.
  EXPECT_EQ(sys_pclose(fp), -1);
  EXPECT_EQ(sys_pclose(nullptr), -1);
  EXPECT_EQ(read_all(fp), "still open");  // left alone
  fclose(fp);

  FILE *pipe_fp = sys_popen("/bin/true", "r", 0);
  ASSERT_NE(pipe_fp, nullptr);
  // /bin/true exits 0, so the wait status is 0 as well.
  EXPECT_EQ(sys_pclose(pipe_fp), 0);
}

TEST(SysPopen, ResetClosesTheStreamsLeftOpen) {
  FILE *fp = sys_popen("/bin/cat", "w", 0);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(zelko::platform::open_popen_count(), 1u);
  // After reset the stream from sys_popen no longer counts as open.
  zelko::platform::reset();
  EXPECT_EQ(zelko::platform::open_popen_count(), 0u);
}

// ---- Processes and descriptors ----

// Child results of the descriptor checks.
enum DescriptorFault { kDescriptorsOk = 0, kNotDevNull = 10, kNotReadWrite = 20, kNoReport = 30 };

// 0 when descriptors 0, 1 and 2 are /dev/null opened read-write, otherwise the fault plus
// the descriptor.
int low_fds_on_dev_null() {
  struct stat null_st;
  // The comparison uses the device number of the real /dev/null, not just the fact that the
  // descriptor is a character device.
  if (stat("/dev/null", &null_st) != 0) return kNotDevNull;
  for (int fd = 0; fd <= 2; ++fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != null_st.st_rdev) {
      // The fault plus the descriptor number, for example 12 when descriptor 2 is not /dev/null.
      // Every value stays below 256, so it fits the byte sent by the daemon test.
      return kNotDevNull + fd;
    }
    if ((fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) return kNotReadWrite + fd;
  }
  return kDescriptorsOk;
}

TEST(BecomeDaemon, TheParentEndsWithStatusZeroAndTheChildGoesOnOnDevNull) {
  // The status from run_in_child belongs to the daemon's parent, so the daemon reports its own
  // result back through this pipe.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const int status = run_in_child([&] {
    close(report[0]);
    become_daemon();
    // Only the daemon gets here.
    const unsigned char result = static_cast<unsigned char>(low_fds_on_dev_null());
    // _exit keeps the daemon from returning into the test framework's code. The return 0 after it
    // only gives the lambda its int type.
    if (write(report[1], &result, 1) != 1) _exit(1);
    _exit(0);
    return 0;
  });
  // The test process closes its copy of the write end. If the daemon exits without writing, the
  // read then sees end of file and result keeps kNoReport.
  close(report[1]);
  EXPECT_EQ(exit_code(status), 0);  // the parent of the daemon
  unsigned char result = kNoReport;
  EXPECT_EQ(read(report[0], &result, 1), 1);
  close(report[0]);
  EXPECT_EQ(result, kDescriptorsOk);
}

TEST(BecomeDaemon, AFailedForkLeavesTheProcessRunningInTheForeground) {
  REQUIRE_ROOT();
  LogCapture log(0);
  // Writes a first message so the log is already open before the child gives up root.
  DEBUG(0, ("open the log\n"));
  constexpr int kStillHere = 7;
  const int status = run_in_child([] {
    // No process more for an unprivileged user: the fork fails.
    const struct rlimit none = {0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0) {
      return 1;
    }
    become_daemon();
    // Reached only when become_daemon has returned, that is, when its fork failed.
    return kStillHere;
  });
  EXPECT_EQ(exit_code(status), kStillHere);
  EXPECT_NE(log.bodies().find("become_daemon: fork failed"), std::string::npos) << log.text();
}

TEST(CloseLowFds, PutsDevNullOnDescriptorsZeroToTwo) {
  const int status = run_in_child([] {
    close_low_fds();
    return low_fds_on_dev_null();
  });
  EXPECT_EQ(exit_code(status), kDescriptorsOk);
}

TEST(CloseLowFds, LogsWhenDevNullCannotBeOpened) {
  REQUIRE_ROOT();
  TempDir empty;
  LogCapture log(0);
  DEBUG(0, ("open the log\n"));  // before the root changes
  const int status = run_in_child([&] {
    // The new root is an empty directory, so close_low_fds cannot find /dev/null.
    if (chroot(empty.path().c_str()) != 0) return 1;
    close_low_fds();
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0);
  EXPECT_NE(log.bodies().find("Can't open /dev/null\n"), std::string::npos) << log.text();
}

TEST(SetBlocking, SwitchesTheNonBlockingFlag) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  char c;
  // A second argument of 0 turns O_NONBLOCK on. A read from the empty pipe then fails with EAGAIN
  // instead of waiting.
  EXPECT_EQ(set_blocking(fds[0], 0), 0);
  EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  errno = 0;
  EXPECT_EQ(read(fds[0], &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(set_blocking(fds[0], 1), 0);
  EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
  close(fds[0]);
  close(fds[1]);

  errno = 0;
  // fds[0] was closed above, so fcntl fails and the wrapper passes on -1 with EBADF.
  EXPECT_EQ(set_blocking(fds[0], 1), -1);  // closed now
  EXPECT_EQ(errno, EBADF);
}

TEST(ProcessExists, TellsLiveProcessesFromGoneOnes) {
  EXPECT_EQ(process_exists(getpid()), 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // The child is reaped first, because an unreaped child would still exist as far as kill is
  // concerned.
  waitpid(gone, nullptr, 0);
  EXPECT_EQ(process_exists(gone), 0);
  // No process has these ids, though kill() takes them for process groups.
  EXPECT_EQ(process_exists(0), 0);
  EXPECT_EQ(process_exists(-1), 0);
}

TEST(ProcessExists, AProcessThatMayNotBeSignalledExists) {
  REQUIRE_ROOT();
  const int status = run_in_child([] {
    if (setgid(kNogroup) != 0 || setuid(kNobody) != 0) return 1;
    errno = 0;
    if (kill(1, 0) != -1 || errno != EPERM) return 2;  // the setting the case is about
    // kill failing with EPERM still counts as the process existing.
    return process_exists(1) == 1 ? 0 : 3;
  });
  EXPECT_EQ(exit_code(status), 0);
}

TEST(SetMaxfiles, GrantsTheRequest) {
  // Each request is granted in full and returned, including 0.
  for (int request : {0, 64, 10000})
    EXPECT_EQ(set_maxfiles(request), request);
}

}  // namespace
