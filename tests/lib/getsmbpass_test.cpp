// The password prompt on a pseudo-terminal: echo off while the line is typed and restored
// afterwards, the interrupt signal ignored meanwhile, and the fallback to standard input and
// standard error for a process without a terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/child.h"
#include "support/capture.h"
#include "zelko/system.h"

namespace {

using zelko_test::exit_code;
using zelko_test::read_file;
using zelko_test::run_in_child;
using zelko_test::TempDir;
using zelko_test::write_file;

constexpr int kPollMs = 5000;

// What the child found, written to the report pipe as one text.
void report(int fd, const std::string &text) {
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(90);
}

void own_interrupt_handler(int) {}

void CatchSignalOwn() {
  signal(SIGINT, own_interrupt_handler);
}

bool interrupt_handler_is_own() {
  struct sigaction now;
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == own_interrupt_handler;
}

bool echo_on(int fd) {
  struct termios t;
  return tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// A pseudo-terminal whose slave becomes the controlling terminal and descriptors 0 to 2 of a
// child; the test plays the person at the keyboard on the master.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_name_ = ptsname(master_);
    ASSERT_EQ(pipe(report_), 0);
  }
  void TearDown() override {
    close(master_);
    close(report_[0]);
  }

  // Starts body in a child whose new session has the slave as its controlling terminal and
  // standard descriptors; body's result is the child's exit status.
  template <typename Body>
  void start(Body body) {
    std::fflush(nullptr);
    child_ = fork();
    ASSERT_NE(child_, -1);
    if (child_ == 0) {
      alarm(zelko_test::kChildTimeLimit);
      _exit(attach() ? body() : 100);
    }
    close(report_[1]);
  }

  // The child's exit status, once it has ended.
  int finish() {
    int status = -1;
    while (waitpid(child_, &status, 0) == -1 && errno == EINTR) {
    }
    return exit_code(status);
  }

  // Reads what the terminal shows until text has appeared; everything shown so far.
  std::string wait_for(const std::string &text) {
    while (shown_.find(text) == std::string::npos && read_some()) {
    }
    return shown_;
  }

  // Everything the terminal shows until the child has closed it.
  std::string shown_until_closed() {
    while (read_some()) {
    }
    return shown_;
  }

  // What the child wrote to the report pipe.
  std::string child_report() {
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(report_[0], buf, sizeof(buf))) > 0;)
      text.append(buf, n);
    return text;
  }

  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  int master_ = -1;
  int report_[2] = {-1, -1};

 private:
  bool attach() {
    close(master_);
    close(report_[0]);
    if (setsid() == -1) return false;
    const int slave = open(slave_name_.c_str(), O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) return false;
    for (int fd = 0; fd <= 2; ++fd)
      dup2(slave, fd);
    if (slave > 2) close(slave);
    return true;
  }

  bool read_some() {
    struct pollfd p = {master_, POLLIN, 0};
    if (poll(&p, 1, kPollMs) <= 0) return false;
    char buf[512];
    const ssize_t n = read(master_, buf, sizeof(buf));  // EIO once the child has gone
    if (n <= 0) return false;
    shown_.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::string slave_name_;
  pid_t child_ = -1;
  std::string shown_;
};

TEST_F(Terminal, TheLineIsReadWithEchoOffAndEverythingIsRestoredAfterwards) {
  start([&] {
    CatchSignalOwn();
    const std::string line = getsmbpass("Password:");
    report(report_[1], line + "|" + (echo_on(0) ? "echo on" : "echo off") + "|" +
                           (interrupt_handler_is_own() ? "own handler" : "handler lost"));
    return 0;
  });
  wait_for("Password:");
  EXPECT_FALSE(echo_on(master_));  // while the prompt waits
  type("\x03");                    // an interrupt from the keyboard is ignored (and drops the line)
  type("s3cret\n");
  const std::string shown = shown_until_closed();
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(child_report(), "s3cret|echo on|own handler");
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("Password:", 0), 0u) << shown;
  EXPECT_TRUE(echo_on(master_));
}

TEST_F(Terminal, EchoThatWasOffStaysOff) {
  start([&] {
    struct termios t;
    tcgetattr(0, &t);
    t.c_lflag &= ~ECHO;
    tcsetattr(0, TCSANOW, &t);
    const std::string line = getsmbpass("Password:");
    report(report_[1], line + "|" + (echo_on(0) ? "echo on" : "echo off"));
    return 0;
  });
  wait_for("Password:");
  type("quiet\n");
  shown_until_closed();
  EXPECT_EQ(finish(), 0);
  EXPECT_EQ(child_report(), "quiet|echo off");
}

// ---- Without a terminal ----

// Runs getsmbpass(prompt) n times in a child without a controlling terminal, with input on
// standard input; the lines read, each followed by "|", and what went to standard error and
// standard output.
struct Prompted {
  std::string lines, err, out;
};

Prompted prompt_without_terminal(const std::string &input, int n) {
  TempDir dir;
  write_file(dir.file("in"), input);
  const int status = run_in_child([&] {
    if (setsid() == -1) return 1;
    const int in = open(dir.file("in").c_str(), O_RDONLY);
    const int err = open(dir.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int out = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || out < 0) return 2;
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::string lines;
    for (int i = 0; i < n; ++i)
      lines += std::string(getsmbpass("Password:")) + "|";
    write_file(dir.file("lines"), lines);
    return 0;
  });
  EXPECT_EQ(exit_code(status), 0);
  return {read_file(dir.file("lines")), read_file(dir.file("err")), read_file(dir.file("out"))};
}

TEST(GetsmbpassWithoutTerminal, ReadsStandardInputAndPromptsOnStandardError) {
  struct Case {
    const char *what;
    std::string input;
    int calls;
    std::string lines;
  };
  const std::string longest(255, 'a');
  const Case cases[] = {
      {"one line", "pw\n", 1, "pw|"},
      {"last line without a line feed", "pw", 1, "pw|"},
      {"end of input", "", 2, "||"},
      {"an empty line", "\nnext\n", 2, "|next|"},
      {"255 characters fit", longest + "\nnext\n", 2, longest + "|next|"},
      // The rest of a longer line is dropped, not read as the next line.
      {"a longer line is cut", longest + "bcd\nnext\n", 2, longest + "|next|"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Prompted p = prompt_without_terminal(c.input, c.calls);
    EXPECT_EQ(p.lines, c.lines);
    std::string prompts, newlines;
    for (int i = 0; i < c.calls; ++i) {
      prompts += "Password:";
      newlines += "\n";
    }
    EXPECT_EQ(p.err, prompts);
    EXPECT_EQ(p.out, newlines);
  }
}

}  // namespace
