// Fault and panic reporting: children that panic or take real memory faults write the exact
// lines to the debug log, run the panic action and end abnormally.

#include "zelko/fault.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>

#include "lib/child.h"
#include "lib/fault_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"

namespace {

using zelko_test::exit_code;
using zelko_test::file_exists;
using zelko_test::LogCapture;
using zelko_test::run_in_child;
using zelko_test::TempDir;

// The "panic action" setting the children see.
std::string panic_action;
// Gives smb_panic the current contents of panic_action, so a test picks the action by assigning
// the string before it starts a child.
const char *panic_action_setting() {
  return panic_action.c_str();
}

// Matches one log header, with a bracketed timestamp, level 0 and lib/fault.cpp:function(line),
// and captures only the function name, so the expected text does not depend on the time or on
// source line numbers.
const std::regex kHeader(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d, 0\] lib/fault\.cpp:(\w+)\(\d+\))");

// The log with each header line replaced by "<function>:".
std::string log_with_functions(const std::string &text) {
  std::string out;
  std::smatch m;
  size_t start = 0;
  // Works one line at a time; a last line without a newline still gets one, and a trailing newline
  // adds no empty line. For example, a header for smb_panic followed by "  PANIC: x" becomes
  // "smb_panic:\n  PANIC: x\n".
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (std::regex_match(line, m, kHeader))
      out += m[1].str() + ":\n";
    else
      out += line + "\n";
    start = end + 1;
  }
  return out;
}

// The rule line that fault_report writes before and after its message, as the expected log in the
// memory-fault test shows.
const std::string kRule(63, '=');

class Panic : public ::testing::Test {
 protected:
  // Each child opens the log itself; appending keeps what the earlier ones wrote.
  // The children abort on purpose: no core files.
  void SetUp() override {
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    append_log = 1;
    panic_action.clear();
    // Makes smb_panic read panic_action; the reset in TearDown removes this source again, which
    // the test without a source relies on.
    zelko::fault::set_panic_action_source(panic_action_setting);
  }
  void TearDown() override {
    append_log = 0;
    zelko::fault::reset();
  }
  LogCapture log_{0};
  TempDir dir_;
};

TEST_F(Panic, WithoutAnActionLogsTheReasonAndAborts) {
  const int status = run_in_child([]() -> int { smb_panic("x"); });
  // exit_code reports a death by SIGABRT as -1 - SIGABRT.
  EXPECT_EQ(exit_code(status), -1 - SIGABRT);
  EXPECT_EQ(log_with_functions(log_.text()), "smb_panic:\n  PANIC: x\n");
}

TEST_F(Panic, RunsTheActionBeforeEndingTheProcess) {
  const std::string marker = dir_.file("marker");
  // The shell gets the whole text: a redirection and a variable of its own.
  panic_action = "echo \"panicked in $PPID\" > " + marker;
  const int status = run_in_child([]() -> int { smb_panic("with action"); });
  EXPECT_EQ(exit_code(status), -1 - SIGABRT);
  ASSERT_TRUE(file_exists(marker));
  // Only the prefix is checked, because the pid the shell writes differs on every run.
  EXPECT_EQ(zelko_test::read_file(marker).rfind("panicked in ", 0), 0u);
  EXPECT_EQ(log_with_functions(log_.text()), "smb_panic:\n  PANIC: with action\n");
}

TEST_F(Panic, AFailingOrMissingActionChangesNothing) {
  // An action that exits with 9, a program that cannot be found, and a shell that kills itself: in
  // each case the child still dies by SIGABRT and logs one PANIC line.
  for (const char *action : {"exit 9", "/no/such/program 2>/dev/null", "kill -KILL $$"}) {
    SCOPED_TRACE(action);
    panic_action = action;
    const int status = run_in_child([]() -> int { smb_panic("still"); });
    EXPECT_EQ(exit_code(status), -1 - SIGABRT);
  }
  EXPECT_EQ(log_.bodies(), "PANIC: still\nPANIC: still\nPANIC: still\n");
}

TEST_F(Panic, WithoutASourceTheActionIsEmpty) {
  zelko::fault::reset();
  const int status = run_in_child([]() -> int { smb_panic("no source"); });
  EXPECT_EQ(exit_code(status), -1 - SIGABRT);
  EXPECT_EQ(log_.bodies(), "PANIC: no source\n");
}

// A page that faults on every access.
volatile int *forbidden_page() {
  // Returns nullptr when mmap fails, so the child can return 1 instead of faulting somewhere else.
  void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int *>(page);
}

// A page beyond the end of a mapped empty file: SIGBUS on access.
volatile int *page_past_end_of_file(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return nullptr;
  void *page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return page == MAP_FAILED ? nullptr : static_cast<volatile int *>(page);
}

// Handed to fault_setup; if the handler ever called it, the child would exit with 42 and fail the
// SIGABRT check.
void never_called(void *) {
  _exit(42);
}

TEST_F(Panic, AMemoryFaultIsReportedAndEndsInThePanic) {
  const std::string marker = dir_.file("marker");
  panic_action = "touch " + marker;
  struct Case {
    int signum;
    volatile int *(*target)(const std::string &);
  };
  const Case cases[] = {
      {SIGSEGV, [](const std::string &) { return forbidden_page(); }},
      {SIGBUS, page_past_end_of_file},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.signum);
    // Both files are removed so that each case starts clean, because the whole log is compared.
    std::remove(marker.c_str());
    std::remove(log_.path().c_str());
    pid_t pid = 0;
    // The child sends its own pid through the pipe before it faults, since the parent needs that
    // pid to build the expected "in pid" line. Return values 1, 2 and 3 mark a failed mapping, a
    // failed write, and a store that did not fault.
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const int status = run_in_child([&] {
      volatile int *target = c.target(dir_.file("mapped"));
      if (target == nullptr) return 1;
      fault_setup(never_called);
      const pid_t self = getpid();
      if (write(report[1], &self, sizeof(self)) != sizeof(self)) return 2;
      *target = 1;
      return 3;
    });
    ASSERT_EQ(read(report[0], &pid, sizeof(pid)), static_cast<ssize_t>(sizeof(pid)));
    close(report[0]);
    close(report[1]);

    // The fault is reported and then ends in smb_panic with "internal error", and that panic runs
    // the action that creates the marker.
    EXPECT_EQ(exit_code(status), -1 - SIGABRT);
    EXPECT_TRUE(file_exists(marker));
    EXPECT_EQ(log_with_functions(log_.text()),
              "fault_report:\n  " + kRule + "\n" +                                         //
                  "fault_report:\n  INTERNAL ERROR: Signal " + std::to_string(c.signum) +  //
                  " in pid " + std::to_string(pid) + " (" ZELKO_VERSION ")\n" +            //
                  "  Please read the file BUGS.txt in the distribution\n" +                //
                  "fault_report:\n  " + kRule + "\n" +                                     //
                  "smb_panic:\n  PANIC: internal error\n");
  }
}

// The panic action source that faults, as a fault inside the report would.
const char *faulting_source() {
  *forbidden_page() = 1;
  return "";
}

TEST_F(Panic, AFaultDuringTheReportEndsTheProcessWithStatusOne) {
  // The report's own lines are logged first; fetching the panic action then faults inside the
  // handler, so the child exits with status 1 and no PANIC line is written. Signal 11 is SIGSEGV
  // on Linux.
  zelko::fault::set_panic_action_source(faulting_source);
  const int status = run_in_child([] {
    fault_setup(nullptr);
    *forbidden_page() = 1;
    return 3;
  });
  EXPECT_EQ(exit_code(status), 1);
  const std::string bodies = log_.bodies();
  EXPECT_NE(bodies.find("INTERNAL ERROR: Signal 11"), std::string::npos) << bodies;
  EXPECT_EQ(bodies.find("PANIC"), std::string::npos) << bodies;
}

}  // namespace
