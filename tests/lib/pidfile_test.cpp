// Pid files with real processes: a server process creates its file and holds it while a second
// start is refused; a server killed with SIGKILL leaves a stale file that the next start
// replaces; and pidfile_pid removes every kind of stale file but never one it cannot name in
// full.

#include "zelko/pidfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/child.h"
#include "param/loadparm_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/slprintf.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::exit_code;
using zelko_test::file_exists;
using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::run_in_child;
using zelko_test::TempDir;
using zelko_test::write_file;

constexpr const char *kProgram = "testd";

// The "lock directory" setting, where the pid files are.
void set_lock_directory(const std::string &dir) {
  string_set(&zelko::parameters::Globals.lock_directory, dir.c_str());
}

// A server process: creates its pid file and waits until it is killed.
class Server {
 public:
  explicit Server(const char *name) {
    int ready[2];
    if (pipe(ready) != 0) std::abort();
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      alarm(zelko_test::kChildTimeLimit);
      pidfile_create(name);
      if (write(ready[1], "r", 1) != 1) _exit(2);
      for (;;)
        pause();
    }
    close(ready[1]);
    char byte;
    started_ = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (!started_) status_ = wait_for_end();
  }
  ~Server() { crash(); }

  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  // The exit code of a server that did not start (see exit_code).
  int status() const { return exit_code(status_); }

  // Ends the server as a crash would: no chance to clean up.
  void crash() {
    if (started_) {
      kill(pid_, SIGKILL);
      wait_for_end();
      started_ = false;
    }
  }

 private:
  int wait_for_end() {
    int status = -1;
    while (waitpid(pid_, &status, 0) == -1 && errno == EINTR) {
    }
    return status;
  }

  pid_t pid_ = -1;
  bool started_ = false;
  int status_ = -1;
};

class PidFile : public ::testing::Test {
 protected:
  void SetUp() override { set_lock_directory(dir_.path()); }

  TempDir dir_;
  const std::string path_ = dir_.file(std::string(kProgram) + ".pid");
};

std::string pid_file_contents(pid_t pid) {
  std::string contents = std::to_string(pid) + "\n";
  contents.resize(20, '\0');
  return contents;
}

TEST_F(PidFile, ASecondStartIsRefusedWhileTheFirstLivesAndACrashLeavesAStaleFile) {
  LogCapture log(0);
  Server first(kProgram);
  ASSERT_TRUE(first.started());
  EXPECT_EQ(read_file(path_), pid_file_contents(first.pid()));
  EXPECT_EQ(pidfile_pid(kProgram), first.pid());

  Server second(kProgram);
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.status(), 1);
  EXPECT_EQ(log.bodies(), "ERROR: testd is already running. File " + path_ +
                              " exists and process id " + std::to_string(first.pid()) +
                              " is running.\n");
  EXPECT_EQ(read_file(path_), pid_file_contents(first.pid()));

  // SIGKILL: the file stays behind, but nobody holds its lock any more.
  first.crash();
  ASSERT_EQ(read_file(path_), pid_file_contents(first.pid()));
  Server next(kProgram);
  ASSERT_TRUE(next.started());
  EXPECT_EQ(read_file(path_), pid_file_contents(next.pid()));
  EXPECT_EQ(pidfile_pid(kProgram), next.pid());

  next.crash();
  EXPECT_EQ(pidfile_pid(kProgram), 0);
  EXPECT_FALSE(file_exists(path_)) << "pidfile_pid removes the stale file";
}

TEST_F(PidFile, StaleFilesAreRemoved) {
  // A live process that holds no lock on the file, as when an id was reused.
  const pid_t unrelated = fork();
  if (unrelated == 0) {
    alarm(zelko_test::kChildTimeLimit);
    for (;;)
      pause();
  }
  // A process that no longer exists.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);

  struct Case {
    const char *what;
    std::string contents;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not a number", "server\n"},
      {"zero", "0\n"},
      {"negative", "-5\n"},
      {"beyond any id", "99999999999999999999\n"},
      {"a process that ended", std::to_string(ended) + "\n"},
      {"a live process without the lock", pid_file_contents(unrelated)},
      {"this process, which holds no lock", std::to_string(getpid()) + "\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path_, c.contents);
    EXPECT_EQ(pidfile_pid(kProgram), 0);
    EXPECT_FALSE(file_exists(path_));
  }
  kill(unrelated, SIGKILL);
  waitpid(unrelated, nullptr, 0);

  EXPECT_EQ(pidfile_pid(kProgram), 0) << "no file at all";
}

// A name that does not fit the path buffer must not be acted on cut: the cut path is another
// file, which pidfile_pid would read as a stale pid file and remove.
TEST_F(PidFile, APathTooLongToBuildTouchesNothing) {
  // Directories that bring the cut path exactly to a file of the test's own.
  std::string dir = dir_.path();
  for (int i = 0; i < 4; i++) {
    dir += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  std::string name = dir.substr(dir_.path().size() + 1) + "/victim" + std::string(300, 'v');
  pstring cut;
  ASSERT_EQ(slprintf(cut, sizeof cut - 1, "%s/%s.pid", dir_.path().c_str(), name.c_str()), -1);
  const std::string cut_path = cut;
  ASSERT_GT(cut_path.size(), dir.size() + 1);
  ASSERT_LT(cut_path.size() - dir.size() - 1, 256u) << "the cut name is one file name";
  write_file(cut_path, "not a pid file\n");
  ASSERT_TRUE(file_exists(cut_path));

  EXPECT_EQ(pidfile_pid(name.c_str()), 0);
  EXPECT_TRUE(file_exists(cut_path));

  LogCapture log(0);
  EXPECT_EQ(exit_code(run_in_child([&] {
              pidfile_create(name.c_str());
              return 0;
            })),
            1);
  EXPECT_EQ(log.bodies().rfind("ERROR: can't open ", 0), 0u);
  EXPECT_EQ(read_file(cut_path), "not a pid file\n");
}

TEST_F(PidFile, CreationFailuresEndTheProcess) {
  LogCapture log(0);

  set_lock_directory(dir_.file("missing"));
  EXPECT_EQ(exit_code(run_in_child([] {
              pidfile_create(kProgram);
              return 0;
            })),
            1);
  EXPECT_EQ(log.bodies(), "ERROR: can't open " + dir_.file("missing/testd.pid") + ": Error was " +
                              std::strerror(ENOENT) + "\n");

  // Room for fewer than 20 bytes: the short write is an error. The file size limit would hold
  // back the log file too, so the child logs into a pipe.
  set_lock_directory(dir_.path());
  int messages[2];
  ASSERT_EQ(pipe(messages), 0);
  EXPECT_EQ(exit_code(run_in_child([&] {
              close(messages[0]);
              dup2(messages[1], STDOUT_FILENO);
              setup_logging("", 1);
              DEBUGLEVEL = 0;
              signal(SIGXFSZ, SIG_IGN);
              const struct rlimit ten_bytes = {10, 10};
              setrlimit(RLIMIT_FSIZE, &ten_bytes);
              pidfile_create(kProgram);
              return 0;
            })),
            1);
  close(messages[1]);
  std::string logged;
  char buffer[512];
  for (ssize_t n; (n = read(messages[0], buffer, sizeof buffer)) > 0;)
    logged.append(buffer, n);
  close(messages[0]);
  EXPECT_EQ(logged.rfind("ERROR: can't write to file " + path_ + ": ", 0), 0u) << logged;
}

}  // namespace
