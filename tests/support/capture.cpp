// Test helpers: temporary directories, debug log and standard error capture, and running a
// command as a black box.

#include "support/capture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "zelko/debug.h"
#include "zelko/util_str.h"

extern char **environ;

namespace zelko_test {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the string must stay writable and keep its
  // length; failure throws rather than leaving path_ empty.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelko-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
  // Binary mode keeps bytes such as carriage returns unchanged; a file that cannot be opened
  // yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::string &path, const std::string &contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

bool file_exists(const std::string &path) {
  struct stat st;
  // lstat makes a dangling symbolic link count as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

LogCapture::LogCapture(int level) : path_(dir_.file("log")) {
  // Any open log file other than stdout is closed and dbf cleared, so the log's file name becomes
  // the one copied below.
  if (dbf != nullptr && dbf != stdout) std::fclose(dbf);
  dbf = nullptr;
  safe_strcpy(debugf, path_.c_str(), sizeof(debugf) - 1);
  DEBUGLEVEL = level;
}

LogCapture::~LogCapture() {
  // Flushing before closing puts buffered log text in the file before the directory goes.
  dbgflush();
  if (dbf != nullptr && dbf != stdout) std::fclose(dbf);
  dbf = nullptr;
  // An empty name leaves no log name pointing into the directory that dir_ removes.
  debugf[0] = '\0';
}

std::string LogCapture::text() const {
  dbgflush();
  return read_file(path_);
}

std::string LogCapture::bodies() const {
  std::istringstream in(text());
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    // Header lines, the ones starting with '[', are dropped.
    if (!line.empty() && line[0] == '[') continue;
    if (line.rfind("  ", 0) == 0) line.erase(0, 2);
    out += line + "\n";
  }
  return out;
}

StderrCapture::StderrCapture() {
  // Flushing first sends text buffered before the capture to the old destination.
  std::fflush(stderr);
  // A duplicate of the original descriptor 2 is kept so restore() can put it back.
  saved_fd_ = ::dup(2);
  const int fd = ::open(dir_.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
}

StderrCapture::~StderrCapture() {
  restore();
}

void StderrCapture::restore() {
  // A saved_fd_ of -1 marks the capture as already restored, so text() and the destructor restore
  // only once.
  if (saved_fd_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_fd_, 2);
  ::close(saved_fd_);
  saved_fd_ = -1;
}

std::string StderrCapture::text() {
  // Restoring first ends the capture: later writes to standard error are not in the returned text.
  restore();
  return read_file(dir_.file("stderr"));
}

RunResult run(const std::vector<std::string> &argv) {
  TempDir dir;
  const std::string err_path = dir.file("err");
  const std::string out_path = dir.file("out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char *> args;
  for (const std::string &arg : argv)
    args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  RunResult result;
  // posix_spawn takes args[0] as a path with no PATH search and gives the child this process's
  // environment; if spawning fails, status stays -1.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by signal 9, for example, gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Both files are read before dir removes them on return.
  result.err = read_file(err_path);
  result.out = read_file(out_path);
  return result;
}

}  // namespace zelko_test
