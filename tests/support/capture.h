// Test helpers: capture the debug log and standard error, make temporary directories, and
// run commands as a black box.
#ifndef ZELKO_TESTS_SUPPORT_CAPTURE_H
#define ZELKO_TESTS_SUPPORT_CAPTURE_H

#include <string>
#include <vector>

namespace zelko_test {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Points the debug log at a file of its own for the lifetime of the object, at the given
// level. text() returns what was written so far (after a flush).
class LogCapture {
 public:
  explicit LogCapture(int level = 10);
  ~LogCapture();
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;
  std::string text() const;
  // The log with the header lines dropped and the two-space indent of body lines removed.
  std::string bodies() const;
  const std::string &path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Redirects file descriptor 2 into a file until text() or destruction.
class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  StderrCapture(const StderrCapture &) = delete;
  StderrCapture &operator=(const StderrCapture &) = delete;
  std::string text();

 private:
  void restore();
  TempDir dir_;
  int saved_fd_ = -1;
};

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &contents);
bool file_exists(const std::string &path);

// Runs argv[0] with the arguments; returns the exit status (or 128 + signal), with what it
// wrote to standard error and standard output.
struct RunResult {
  int status = -1;
  std::string err;
  std::string out;
};
RunResult run(const std::vector<std::string> &argv);

}  // namespace zelko_test

#endif  // ZELKO_TESTS_SUPPORT_CAPTURE_H
