// The command runner, run for real from a root process: shell commands as an unprivileged user
// with their exit statuses and captured output, the ids and descriptors the command holds, the
// output file's set-up (replaced files, devices, and symbolic links that must not be
// followed), the reserved statuses, and the caller's child-exit handling afterwards. Steps that
// change the process's identity, groups or signal actions run in a forked child of the test.

#include "zelko/cmdshim.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/cmdshim_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/signal.h"

namespace {

using zelko_test::exit_code;
using zelko_test::file_exists;
using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::run_in_child;
using zelko_test::TempDir;
using zelko_test::write_file;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
// Ids no account has.
constexpr uid_t kUnusedUid = 4711;
constexpr gid_t kUnusedGid = 4711;
constexpr gid_t kExtraGroup = 4242;

// A descriptor number above 255, which a runner closing only 3 to 255 would pass on.
constexpr int kHighDescriptor = 300;

class CmdShim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || getuid() != 0) GTEST_SKIP() << "the runner's tests start as root";
    current_user = {kNobody, kNogroup};
    // A directory the command's user may write into, for its markers.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  }
  void TearDown() override { zelko::runner::reset(); }

  // Runs body in a forked child of the test (as root) and returns its exit code.
  static int in_child(const std::function<int()> &body) { return exit_code(run_in_child(body)); }

  TempDir dir_;
  const std::string out_ = dir_.file("out");
  const std::string marker_ = dir_.file("ran");
};

TEST_F(CmdShim, ExitStatuses) {
  struct Case {
    std::string cmd;
    int expected;
  };
  const Case cases[] = {
      {"true", 0},
      {"exit 3", 3},
      {"exit 300", 300 & 0xFF},
      {"no-such-command-anywhere 2>/dev/null", 127},
      {"kill -9 $$", SIGKILL},  // killed: the raw wait status
      {"kill -TERM $$", SIGTERM},
      {"test \"$(id -u)\" = 65534", 0},
      // One argument longer than the system passes to a program: the shell cannot start.
      {"exit 0 #" + std::string(256 * 1024, 'x'), CMDSHIM_STATUS_SHELL},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(cmdshim(c.cmd.c_str(), nullptr, 0), c.expected) << c.cmd.substr(0, 40);
  }
}

// The lines of /proc/<pid>/status that name the ids, as the kernel writes them.
std::vector<std::string> id_lines(const std::string &status) {
  std::vector<std::string> lines;
  std::istringstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Uid:", 0) == 0 || line.rfind("Gid:", 0) == 0 || line.rfind("Groups:", 0) == 0) {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST_F(CmdShim, TheCommandHoldsOnlyTheUsersIdsAndTheStandardDescriptors) {
  // The server holds root's ids, two supplementary groups and descriptors up to 300.
  const int code = in_child([&] {
    const gid_t groups[] = {0, kExtraGroup};
    if (setgroups(2, groups) != 0) return 90;
    const int file = open("/dev/null", O_RDONLY);
    if (file < 0 || dup2(file, kHighDescriptor) != kHighDescriptor) return 91;
    return cmdshim("echo hello; cat /proc/$$/status; echo fds; ls /proc/$$/fd; echo end",
                   out_.c_str(), 0);
  });
  ASSERT_EQ(code, 0) << read_file(out_);

  const std::string output = read_file(out_);
  ASSERT_EQ(output.rfind("hello\n", 0), 0u) << output;
  EXPECT_EQ(id_lines(output),
            (std::vector<std::string>{"Uid:\t65534\t65534\t65534\t65534",
                                      "Gid:\t65534\t65534\t65534\t65534", "Groups:\t65534 "}));
  const size_t fds = output.find("fds\n");
  ASSERT_NE(fds, std::string::npos);
  EXPECT_EQ(output.substr(fds), "fds\n0\n1\n2\nend\n");

  struct stat st;
  ASSERT_EQ(stat(out_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644 & ~static_cast<mode_t>(umask(umask(0))));
  EXPECT_EQ(st.st_uid, 0u) << "created before the identity was dropped";
}

TEST_F(CmdShim, TheUsersOwnSupplementaryGroupsComeFromTheGroupDatabase) {
  // root is in no group of the database but its own: the command holds exactly group 0.
  current_user = {0, 0};
  const int code = in_child([&] {
    const gid_t groups[] = {kExtraGroup};
    if (setgroups(1, groups) != 0) return 90;
    return cmdshim("cat /proc/$$/status", out_.c_str(), 0);
  });
  ASSERT_EQ(code, 0);
  const std::vector<std::string> lines = id_lines(read_file(out_));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].find(std::to_string(kExtraGroup)), std::string::npos) << lines[2];
}

TEST_F(CmdShim, OutputFileSetUp) {
  // A file only root may write, and links to it where a user could plant them.
  const std::string victim = dir_.file("victim");
  write_file(victim, "secret\n");
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  const std::string links = dir_.file("links");
  ASSERT_EQ(mkdir(links.c_str(), 0777), 0);
  ASSERT_EQ(symlink(victim.c_str(), (links + "/to-victim").c_str()), 0);
  ASSERT_EQ(symlink(dir_.path().c_str(), (links + "/to-dir").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (links + "/to-device").c_str()), 0);

  const std::string cmd = "touch " + marker_ + "; echo new";
  struct Case {
    const char *what;
    std::string outfile;
    int expected;
  };
  const Case cases[] = {
      {"a new file", dir_.file("fresh"), 0},
      {"a device is written into", "/dev/null", 0},
      {"a link as the file", links + "/to-victim", CMDSHIM_STATUS_OUTPUT_FILE},
      {"a link to a device", links + "/to-device", CMDSHIM_STATUS_OUTPUT_FILE},
      {"a link among the directories", links + "/to-dir/victim", CMDSHIM_STATUS_OUTPUT_FILE},
      {"a missing directory", dir_.file("missing/out"), CMDSHIM_STATUS_OUTPUT_FILE},
      {"a directory", dir_.path(), CMDSHIM_STATUS_OUTPUT_FILE},
      {"a name ending in a slash", dir_.file("fresh/"), CMDSHIM_STATUS_OUTPUT_FILE},
      {"an empty name", "", CMDSHIM_STATUS_OUTPUT_FILE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    unlink(marker_.c_str());
    for (const int shared : {0, 1}) {
      EXPECT_EQ(cmdshim(cmd.c_str(), c.outfile.c_str(), shared), c.expected);
    }
    EXPECT_EQ(file_exists(marker_), c.expected == 0) << "the command ran";
    EXPECT_EQ(read_file(victim), "secret\n");
  }
  EXPECT_EQ(read_file(dir_.file("fresh")), "new\n");
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ASSERT_EQ(lstat((links + "/to-victim").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is left alone";
}

TEST_F(CmdShim, AnExistingFileIsReplacedNotOverwritten) {
  write_file(out_, "old contents, longer than the new\n");
  const std::string other_name = dir_.file("other-name");
  ASSERT_EQ(link(out_.c_str(), other_name.c_str()), 0);

  EXPECT_EQ(cmdshim("echo new", out_.c_str(), 0), 0);
  EXPECT_EQ(read_file(out_), "new\n");
  EXPECT_EQ(read_file(other_name), "old contents, longer than the new\n");
}

// A server acting for a user has the user's effective ids; only a shared output file is set up
// as root.
TEST_F(CmdShim, SharedOutputFilesAreSetUpAsRoot) {
  const std::string private_dir = dir_.file("private");
  ASSERT_EQ(mkdir(private_dir.c_str(), 0700), 0);
  const std::string out = private_dir + "/out";
  for (const int shared : {0, 1}) {
    const int code = in_child([&] {
      if (setresgid(-1, kNogroup, -1) != 0 || setresuid(-1, kNobody, -1) != 0) return 90;
      return cmdshim("echo shared", out.c_str(), shared);
    });
    EXPECT_EQ(code, shared ? 0 : CMDSHIM_STATUS_OUTPUT_FILE) << "shared " << shared;
  }
  EXPECT_EQ(read_file(out), "shared\n");
}

TEST_F(CmdShim, AnIdentityThatCannotBeDroppedRunsNothing) {
  const std::string cmd = "touch " + marker_;
  // A process that gave root away cannot become another user.
  EXPECT_EQ(in_child([&] {
              if (setresuid(kUnusedUid, kUnusedUid, kUnusedUid) != 0) return 90;
              return cmdshim(cmd.c_str(), nullptr, 0);
            }),
            CMDSHIM_STATUS_IDENTITY);
  EXPECT_FALSE(file_exists(marker_));

  // It can still run commands as itself, keeping its groups.
  current_user = {kUnusedUid, kUnusedGid};
  EXPECT_EQ(in_child([&] {
              if (setresgid(kUnusedGid, kUnusedGid, kUnusedGid) != 0 ||
                  setresuid(kUnusedUid, kUnusedUid, kUnusedUid) != 0) {
                return 90;
              }
              return cmdshim((cmd + "; exit 7").c_str(), nullptr, 0);
            }),
            7);
  EXPECT_TRUE(file_exists(marker_));
}

TEST_F(CmdShim, TheCallersChildHandlingIsRestored) {
  using Handler = void (*)(int);
  const auto handler_now = [] {
    struct sigaction action;
    sigaction(SIGCHLD, nullptr, &action);
    return action.sa_handler;
  };
  struct Case {
    const char *what;
    std::function<void()> install;
  };
  const Case cases[] = {
      {"automatic reaping", [] { CatchChild(); }},
      {"the default action", [] { signal(SIGCHLD, SIG_DFL); }},
      {"children left for a wait", [] { CatchChildLeaveStatus(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(in_child([&] {
                c.install();
                const Handler before = handler_now();
                // Even under automatic reaping the command's own status comes back.
                if (cmdshim("exit 3", nullptr, 0) != 3) return 1;
                if (cmdshim("exit 4", out_.c_str(), 0) != 4) return 2;
                return handler_now() == before ? 0 : 3;
              }),
              0);
  }
}

TEST_F(CmdShim, AFailedForkIsReturnedAndLogged) {
  current_user = {kUnusedUid, kUnusedGid};
  LogCapture log(1);
  EXPECT_EQ(in_child([&] {
              reopen_logs();  // while the log's directory is still open to this process
              CatchChild();
              struct sigaction before;
              sigaction(SIGCHLD, nullptr, &before);
              // The only process of its user, allowed one: no fork can succeed.
              const struct rlimit one = {1, 1};
              if (setresgid(kUnusedGid, kUnusedGid, kUnusedGid) != 0 ||
                  setrlimit(RLIMIT_NPROC, &one) != 0 ||
                  setresuid(kUnusedUid, kUnusedUid, kUnusedUid) != 0) {
                return 90;
              }
              const int result = cmdshim("true", nullptr, 0);
              struct sigaction after;
              sigaction(SIGCHLD, nullptr, &after);
              if (after.sa_handler != before.sa_handler) return 91;
              return result;
            }),
            EAGAIN);
  EXPECT_EQ(log.bodies(),
            std::string("cmdshim: fork failed with error ") + std::strerror(EAGAIN) + "\n");
}

}  // namespace
