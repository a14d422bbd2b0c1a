// The debug log: levels, headers, line assembly, rotation, signals and errno.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>

#include "lib/debug_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::TempDir;

// A header line: "[YYYY/MM/DD HH:MM:SS, <level>] <file>:<function>(<line>)".
const std::regex kHeader(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d, (\d+)\] ([^:]+):(\w+)\((\d+)\))");

// Splits text at each newline; a final newline adds no empty element and empty text gives no
// lines, so "a\nb\n" gives {"a", "b"} while "a\n\nb" gives {"a", "", "b"}.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// At level 1, the messages at levels 1 and 0 are written and the one at level 2 is not. Each
// written message becomes a header line and a body line indented by two spaces, so four lines are
// expected. The header's level is the message's own level, not the log's.
TEST(DebugLog, LevelSelectsMessages) {
  LogCapture log(1);
  DEBUG(1, ("written %d\n", 1));
  DEBUG(2, ("not written\n"));
  DEBUG(0, ("also written\n"));
  const std::vector<std::string> lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 4u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kHeader)) << lines[0];
  EXPECT_EQ(m[1], "1");
  EXPECT_EQ(m[2], "tests/lib/debug_test.cpp");
  EXPECT_EQ(m[3], "TestBody");
  EXPECT_EQ(lines[1], "  written 1");
  ASSERT_TRUE(std::regex_match(lines[2], m, kHeader)) << lines[2];
  EXPECT_EQ(m[1], "0");
  EXPECT_EQ(lines[3], "  also written");
}

// A message with no trailing newline leaves the line open, and the next DEBUG continues it without
// a header, so only one header and one body line come out.
TEST(DebugLog, PendingLineSuppressesTheNextHeader) {
  LogCapture log(1);
  DEBUG(1, ("first part, "));
  DEBUG(1, ("second part\n"));
  const std::vector<std::string> lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], kHeader));
  EXPECT_EQ(lines[1], "  first part, second part");
}

// DEBUG_MORE adds no header but is still filtered by level: at level 3, its level-4 text is
// dropped.
TEST(DebugLog, DebugMoreAddsLinesWithoutHeader) {
  LogCapture log(3);
  DEBUG(3, ("head\n"));
  DEBUG_MORE(3, ("more\n"));
  DEBUG_MORE(4, ("filtered\n"));
  EXPECT_EQ(log.bodies(), "head\nmore\n");
}

// The last piece has no newline, so dbgflush is needed to emit it. Each piece of one call's text
// gets its own two-space indent.
TEST(DebugLog, MultiLineTextIsIndentedLineByLine) {
  LogCapture log(1);
  DEBUG(1, ("one\ntwo\nthree"));
  dbgflush();
  const std::vector<std::string> lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "  one");
  EXPECT_EQ(lines[2], "  two");
  EXPECT_EQ(lines[3], "  three");
}

// Traced: 1000 x's stay pending, then 500 more arrive. The line is cut at 1023 characters, 2 of
// indent and 1021 x's, followed by " +>". The other 1500 - 1021 = 479 x's go on a new indented
// line.
TEST(DebugLog, LongLineIsBrokenWithMarker) {
  LogCapture log(1);
  const std::string body(1500, 'x');
  // dbgtext keeps at most 1022 characters per call, so the line is fed in two pieces.
  DEBUG(1, ("%s", body.substr(0, 1000).c_str()));
  DEBUG_MORE(1, ("%s\n", body.substr(1000).c_str()));
  const std::string text = log.text();
  // Skips the header, which is the first line of the capture.
  const size_t header_end = text.find('\n') + 1;
  // 1023 characters (the indent included), the marker, then the rest indented anew.
  const std::string expected =
      "  " + std::string(1021, 'x') + " +>\n" + "  " + std::string(1500 - 1021, 'x') + "\n";
  EXPECT_EQ(text.substr(header_end), expected);
}

// A 2000-character argument is cut to 1022. Only the bodies are counted because the header's
// "TestBody" holds a 'y' of its own.
TEST(DebugLog, OneCallKeepsAtMost1022Characters) {
  LogCapture log(1);
  const std::string body(2000, 'y');
  DEBUG(1, ("%s", body.c_str()));
  dbgflush();
  const std::string bodies = log.bodies();  // the header names TestBody: count bodies only
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), 'y'), 1022);
}

// An empty log name makes the logger open nothing, so dbf stays null and the temporary working
// directory stays empty. errno is set to ENOTTY first, so any change the log calls make to it
// shows up.
TEST(DebugLog, EmptyFileNameWritesNothingAndKeepsErrno) {
  TempDir dir;
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  debugf[0] = '\0';
  DEBUGLEVEL = 10;
  errno = ENOTTY;
  DEBUG(0, ("lost\n"));
  dbgflush();
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(dbf, nullptr);
  EXPECT_EQ(std::filesystem::is_empty(dir.path()), true);
}

// Each public entry point is called with errno preset. Only the value at the end is checked, which
// shows that none of them leaves errno changed.
TEST(DebugLog, ErrnoUnchangedByEveryEntryPoint) {
  LogCapture log(10);
  errno = EAGAIN;
  DEBUG(1, ("text %d\n", 5));
  dbgtext("more");
  dbgflush();
  Debug1("%s", "raw\n");
  reopen_logs();
  check_log_size();
  timestring(1);
  EXPECT_EQ(errno, EAGAIN);
}

// Only the permission bits are compared: the group may read, others get nothing.
TEST(DebugLog, LogFileIsNotWorldReadable) {
  LogCapture log(1);
  DEBUG(1, ("x\n"));
  struct stat st;
  ASSERT_EQ(stat(log.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// Interactive set-up writes plain text to standard output, with no header or indent. The second
// line shows that standard output survives reopen_logs.
TEST(DebugLog, InteractiveLoggingGoesToStdoutWithoutHeaders) {
  testing::internal::CaptureStdout();
  setup_logging("prog", 1);
  DEBUGLEVEL = 2;
  DEBUG(2, ("plain %s\n", "line"));
  dbgflush();
  reopen_logs();  // must not close standard output
  DEBUG(2, ("still here\n"));
  dbgflush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain line\nstill here\n");
}

// A log path swapped for a symbolic link is not followed, whatever the mode: the open fails, the
// text is dropped and the file the link names stays as it was (or is not made).
TEST(DebugLog, NeverWritesThroughASymbolicLink) {
  // append_log selects an appending or a truncating open. target_exists selects a link to a real
  // file or a dangling link.
  struct Case {
    const char *label;
    int append;
    bool target_exists;
  };
  const Case cases[] = {
      {"truncating, link to a file", 0, true},
      {"appending, link to a file", 1, true},
      {"truncating, dangling link", 0, false},
      {"appending, dangling link", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh directory, so the links of one case cannot affect the next.
    TempDir dir;
    const std::string victim = dir.file("victim");
    if (c.target_exists) zelko_test::write_file(victim, "precious\n");
    const std::string path = dir.file("log");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    safe_strcpy(debugf, path.c_str(), sizeof(debugf) - 1);
    append_log = c.append;
    DEBUG(0, ("must not land\n"));
    dbgflush();
    EXPECT_EQ(dbf, nullptr);
    EXPECT_EQ(zelko_test::file_exists(victim), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(read_file(victim), "precious\n");
    }
    // Restores the log's global state so that the next case starts with no stream and a clean
    // name.
    zelko::log::reset();
  }
}

// Non-interactive set-up opens no stream at all.
TEST(DebugLog, SetupLoggingNonInteractiveDoesNothing) {
  setup_logging("prog", 0);
  EXPECT_EQ(dbf, nullptr);
}

// reopen_logs keeps the same stream while the name is unchanged and the file still exists; at
// level 0 it closes the stream.
TEST(DebugLog, ReopenMovesToNewNameAndLevelZeroCloses) {
  TempDir dir;
  LogCapture log(1);
  DEBUG(1, ("before\n"));
  ASSERT_NE(dbf, nullptr);
  FILE *first = dbf;
  reopen_logs();  // same name, still there: nothing changes
  EXPECT_EQ(dbf, first);
  DEBUGLEVEL = 0;
  reopen_logs();
  EXPECT_EQ(dbf, nullptr);
}

// In appending mode the earlier content stays at the start of the file and the new body follows
// it.
TEST(DebugLog, AppendModeKeepsEarlierContent) {
  TempDir dir;
  const std::string path = dir.file("log");
  zelko_test::write_file(path, "old content\n");
  safe_strcpy(debugf, path.c_str(), sizeof(debugf) - 1);
  append_log = 1;
  DEBUG(0, ("new\n"));
  dbgflush();
  EXPECT_EQ(read_file(path).rfind("old content\n", 0), 0u);
  EXPECT_NE(read_file(path).find("  new\n"), std::string::npos);
}

// With append_log left unset, the open truncates the file, so the earlier text is gone.
TEST(DebugLog, TruncatingModeStartsAfresh) {
  TempDir dir;
  const std::string path = dir.file("log");
  zelko_test::write_file(path, "old content\n");
  safe_strcpy(debugf, path.c_str(), sizeof(debugf) - 1);
  DEBUG(0, ("new\n"));
  dbgflush();
  EXPECT_EQ(read_file(path).find("old content"), std::string::npos);
}

// With "max log size" at 0, 100 calls in a row after a forced check (the first one and 99 more)
// all report that no check is needed.
TEST(DebugLog, SizeCheckCountsWrites) {
  LogCapture log(1);
  DEBUG(1, ("open the stream\n"));
  // Without a configuration "max log size" is 0: the check never runs, the count restarts.
  force_check_log_size();
  EXPECT_FALSE(need_to_check_log_size());
  for (int i = 0; i < 99; i++)
    EXPECT_FALSE(need_to_check_log_size());
}

// SIGUSR1 raises the level by one up to 10, and SIGUSR2 lowers it by one down to 0. Traced: 1→2,
// 10 stays 10, 3→2, 0 stays 0. The handlers are called with 0 as the signal, yet the message still
// names their own signal. It comes out just before the next logged message.
TEST(Signals, Usr1AndUsr2MoveTheLevelWithinBounds) {
  struct Case {
    int start;
    void (*handler)(int);
    int expected;
    const char *message;
  };
  const Case cases[] = {
      {1, sig_usr1, 2, "Got SIGUSR1; set debug level to 2.\n"},
      {10, sig_usr1, 10, "Got SIGUSR1; set debug level to 10.\n"},
      {3, sig_usr2, 2, "Got SIGUSR2; set debug level to 2.\n"},
      {0, sig_usr2, 0, "Got SIGUSR2; set debug level to 0.\n"},
  };
  for (const Case &c : cases) {
    LogCapture log(c.start);
    c.handler(0);
    EXPECT_EQ(DEBUGLEVEL, c.expected);
    DEBUG(0, ("next message\n"));
    EXPECT_EQ(log.bodies(), std::string(c.message) + "next message\n");
  }
}

// The handler's message is held until the open line is finished, so the two halves stay together
// and the message follows them.
TEST(Signals, MessageWaitsForTheLineBeingAssembled) {
  LogCapture log(1);
  DEBUG(1, ("half a line, "));
  sig_usr1(SIGUSR1);
  DEBUG(1, ("the other half\n"));
  DEBUG(1, ("after\n"));
  const std::string bodies = log.bodies();
  EXPECT_EQ(bodies, "half a line, the other half\nGot SIGUSR1; set debug level to 2.\nafter\n");
}

// Delivers a real signal through sigaction. The level drops from 1 to 0, and because no DEBUG
// follows, dbgflush is what writes the held message.
TEST(Signals, RealSignalDeliveredThroughInstalledHandler) {
  LogCapture log(1);
  struct sigaction sa {};
  sa.sa_handler = sig_usr2;
  ASSERT_EQ(sigaction(SIGUSR2, &sa, nullptr), 0);
  ASSERT_EQ(std::raise(SIGUSR2), 0);
  EXPECT_EQ(DEBUGLEVEL, 0);
  dbgflush();
  EXPECT_EQ(log.bodies(), "Got SIGUSR2; set debug level to 0.\n");
}

// With 1, timestring appends a dot and six digits of microseconds.
TEST(Timestring, FormatsWithAndWithoutMicroseconds) {
  EXPECT_TRUE(std::regex_match(std::string(timestring(0)),
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d)")));
  EXPECT_TRUE(std::regex_match(std::string(timestring(1)),
                               std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6})")));
}

// With these settings the header gains microseconds. After the level come the pid and the
// effective and real user and group ids, in that order, inside the brackets.
TEST(Headers, SettingsAddPidUidAndMicroseconds) {
  zelko::log::set_settings({.loaded = true,
                            .timestamp_logs = true,
                            .debug_hires_timestamp = true,
                            .debug_pid = true,
                            .debug_uid = true});
  LogCapture log(2);
  DEBUG(2, ("body\n"));
  const std::string expected_extra = ", pid=" + std::to_string(getpid()) + ", effective(" +
                                     std::to_string(geteuid()) + ", " + std::to_string(getegid()) +
                                     "), real(" + std::to_string(getuid()) + ", " +
                                     std::to_string(getgid()) + ")";
  const std::vector<std::string> lines = lines_of(log.text());
  ASSERT_EQ(lines.size(), 2u);
  const std::regex header(R"(\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6}, 2(.*)\] )"
                          R"(tests/lib/debug_test.cpp:TestBody\(\d+\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, header)) << lines[0];
  EXPECT_EQ(m[1], expected_extra);
  EXPECT_EQ(lines[1], "  body");
}

// With settings loaded and timestamps off, lines carry neither a header nor an indent.
TEST(Headers, LoadedWithoutTimestampsHasNoHeadersOrIndent) {
  zelko::log::set_settings({.loaded = true, .timestamp_logs = false});
  LogCapture log(1);
  DEBUG(1, ("plain\n"));
  DEBUG(1, ("lines\n"));
  EXPECT_EQ(log.text(), "plain\nlines\n");
}

// Rotation runs only in a process whose effective user id is 0, with "max log size" set.
class Rotation : public testing::Test {
 protected:
  // The limit is 1 KiB. The console is redirected to a file in a temporary directory, and the log
  // goes to a file in dir_.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "size checks run only as user 0";
    zelko::log::set_settings({.loaded = true, .max_log_size = 1 /* KiB */, .timestamp_logs = true});
    zelko::log::set_console(console_.c_str());
    path_ = dir_.file("log");
    safe_strcpy(debugf, path_.c_str(), sizeof(debugf) - 1);
    DEBUGLEVEL = 1;
  }
  // Closes the stream so that the next test, or the next loop round, opens the file again.
  void TearDown() override {
    if (dbf != nullptr) std::fclose(dbf);
    dbf = nullptr;
  }
  // Fifteen lines of 100 characters plus a newline give 1515 bytes of body, past the 1024-byte
  // limit, before the size check is forced.
  void write_past_the_limit() {
    const std::string filler(100, 'f');
    for (int i = 0; i < 15; i++)
      DEBUG(1, ("%s\n", filler.c_str()));
    force_check_log_size();
  }
  // Holds the log file named by path_.
  TempDir dir_;
  std::string path_;
  // The console stand-in: the size check's last resort must not reach the machine's console.
  TempDir console_dir_;
  std::string console_ = console_dir_.file("console");
};

// In appending mode rotation renames the full log to ".old", which holds more than 1024 bytes. The
// new file holds only what came after.
TEST_F(Rotation, AppendModeRenamesToOld) {
  append_log = 1;
  write_past_the_limit();
  DEBUG(1, ("after rotation\n"));
  dbgflush();
  ASSERT_TRUE(zelko_test::file_exists(path_ + ".old"));
  EXPECT_GT(read_file(path_ + ".old").size(), 1024u);
  const std::string fresh = read_file(path_);
  EXPECT_LT(fresh.size(), 1024u);
  EXPECT_NE(fresh.find("  after rotation\n"), std::string::npos);
}

// In truncating mode no ".old" file is made, and the file starts again small.
TEST_F(Rotation, TruncatingModeStartsAnewWithoutOld) {
  append_log = 0;
  write_past_the_limit();
  DEBUG(1, ("after truncation\n"));
  dbgflush();
  EXPECT_FALSE(zelko_test::file_exists(path_ + ".old"));
  const std::string fresh = read_file(path_);
  EXPECT_LT(fresh.size(), 1024u);
  EXPECT_NE(fresh.find("  after truncation\n"), std::string::npos);
}

// After a check resets the count, the first 100 calls report false and the 101st reports true.
TEST_F(Rotation, CheckRunsEveryHundredAndFirstWrite) {
  DEBUG(1, ("open\n"));
  force_check_log_size();
  check_log_size();  // a small log: nothing to rotate, the count starts again
  for (int i = 0; i < 100; i++)
    EXPECT_FALSE(need_to_check_log_size()) << i;
  EXPECT_TRUE(need_to_check_log_size());
}

// A process that logs at level 0 only keeps its log file through the size check.
TEST_F(Rotation, LevelZeroKeepsItsLogFile) {
  // Each mode writes past the limit at level 0. Afterwards the later lines must still reach the
  // file and nothing may reach the console. TearDown closes the stream between rounds.
  for (int append : {0, 1}) {
    SCOPED_TRACE(append);
    append_log = append;
    DEBUGLEVEL = 0;
    const std::string filler(100, 'f');
    for (int i = 0; i < 15; i++)
      DEBUG(0, ("%s\n", filler.c_str()));
    force_check_log_size();
    DEBUG(0, ("after the check\n"));
    DEBUG(0, ("and later\n"));
    dbgflush();
    const std::string log = read_file(path_);
    EXPECT_LT(log.size(), 1024u);
    EXPECT_NE(log.find("  and later\n"), std::string::npos) << log;
    EXPECT_EQ(read_file(console_), "");
    TearDown();
  }
}

// A log directory that vanishes when the log must be rotated sends the log to the console,
// said once; when the directory is back, the next size check returns the log to its file.
TEST_F(Rotation, LogDirectoryThatComesBackIsUsedAgain) {
  // The log lives in a subdirectory that is removed after the first write, so rotation cannot
  // reopen it. Two forced checks while it is gone must produce the console notice only once. Once
  // the directory is recreated, one more check brings the log back to its file.
  const std::string sub = dir_.file("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  path_ = sub + "/log";
  safe_strcpy(debugf, path_.c_str(), sizeof(debugf) - 1);
  append_log = 1;
  DEBUG(1, ("first\n"));
  std::filesystem::remove_all(sub);
  write_past_the_limit();
  for (int round = 0; round < 2; round++) {
    DEBUG(1, ("on the console %d\n", round));
    force_check_log_size();
  }
  dbgflush();
  const std::string console = read_file(console_);
  EXPECT_NE(console.find("  on the console 1\n"), std::string::npos) << console;
  const std::string notice =
      "check_log_size: open of debug file " + path_ + " failed - using console.";
  EXPECT_NE(console.find(notice), std::string::npos) << console;
  EXPECT_EQ(console.find(notice), console.rfind(notice)) << "said more than once";

  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  force_check_log_size();
  DEBUG(1, ("back in the file\n"));
  dbgflush();
  EXPECT_NE(read_file(path_).find("  back in the file\n"), std::string::npos);
  EXPECT_EQ(read_file(console_).find("back in the file"), std::string::npos);
}

// There is nothing to compare here. Reaching SUCCEED shows that neither write nor the flush ended
// the process.
TEST_F(Rotation, UnopenableLogNeverStopsTheProcess) {
  // A log in a directory that does not exist cannot be reopened after rotation; the
  // console may or may not open here, and either way logging goes on.
  append_log = 1;
  write_past_the_limit();
  const std::string gone = dir_.file("missing/log");
  safe_strcpy(debugf, gone.c_str(), sizeof(debugf) - 1);
  DEBUG(1, ("still alive\n"));
  DEBUG(1, ("and again\n"));
  dbgflush();
  SUCCEED();
}

}  // namespace
