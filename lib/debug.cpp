// The debug log. Messages are assembled a line at a time in format_bufr and written through
// Debug1, which opens the log lazily, checks its size every hundred writes (only as user 0)
// and writes unbuffered so that a crash loses nothing. Nothing here changes errno or stops
// the process: a log that cannot be opened drops the text and the next write tries again.
//
// The log is the bottom of the house: it reads its few settings from the record the settings
// layer hands it (zelko::log::set_settings), never through a settings accessor, and it uses
// nothing above its own layer.
//
// Signal handlers only change DEBUGLEVEL and leave a note; the note becomes a message at the
// next message boundary (a header about to be written, or a flush), never in the middle of a
// line that the interrupted code is assembling. The console fallback of the size check is
// announced the same way, because the check runs inside a write.

#include "zelko/debug.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "debug_internal.h"
#include "zelko/slprintf.h"
#include "zelko/time.h"

// ---------------------------------------------------------------------------------------------
// The process-wide variables the API names. Programs set debugf, append_log and DEBUGLEVEL;
// the signal handlers move DEBUGLEVEL; the log opens and closes dbf. Reset by
// zelko::log::reset.

namespace {
constexpr int kInitialLevel = 1;
}  // namespace

int DEBUGLEVEL = kInitialLevel;
FILE *dbf = nullptr;
pstring debugf = "";
int append_log = 0;

// ---------------------------------------------------------------------------------------------

namespace {

// The longest line the assembler holds before it breaks it with " +>".
constexpr size_t kMaxLine = sizeof(pstring) - 1;
// Writes between two size checks of the log.
constexpr int kWritesPerSizeCheck = 100;
// The levels that the signals move between.
constexpr int kMaxSignalLevel = 10;
constexpr int kMinSignalLevel = 0;
// Log files may hold packet dumps: readable by the owner and group only.
constexpr mode_t kLogCreationMask = 027;
// Room for the ", pid=..., effective(...), real(...)" part of a header.
constexpr size_t kHeaderExtraSize = 200;
static_assert(kHeaderExtraSize >
                  std::char_traits<char>::length(", pid=4294967295, effective(4294967295, "
                                                 "4294967295), real(4294967295, 4294967295)"),
              "the extra part of a header is never cut");
// The time stamp buffer returned by timestring.
constexpr size_t kTimeBufSize = 128;
// Where the log goes when the size check cannot reopen the log file.
constexpr const char *kConsole = "/dev/console";

// The log's own state. Reset by zelko::log::reset.
struct State {
  // Log to standard output without headers (setup_logging).
  bool stdout_logging = false;
  // Writes since the last size check.
  int debug_count = 0;
  // The line being assembled: format_pos characters, then a NUL.
  pstring format_bufr = "";
  size_t format_pos = 0;
  // Notes left by the signal handlers: the level they set, plus one (0: nothing pending).
  volatile sig_atomic_t pending_usr1_level = 0;
  volatile sig_atomic_t pending_usr2_level = 0;
  // Set when the size check fell back to the console.
  bool pending_console_notice = false;
  // The log stands on the console (dbf) because the log file could not be reopened; the next
  // size check tries the file again.
  bool on_console = false;
  // The console's path; tests point it elsewhere.
  pstring console = {};
  // The size check runs inside a write; a write it causes must not check again.
  bool checking_log_size = false;
  // The settings handed over by the settings layer; unloaded values until then.
  zelko::log::Settings settings;
};
State log_state;

// Restores errno when it goes out of scope: logging never changes the caller's errno.
class ErrnoGuard {
 public:
  ErrnoGuard() : saved_(errno) {}
  ~ErrnoGuard() { errno = saved_; }
  ErrnoGuard(const ErrnoGuard &) = delete;
  ErrnoGuard &operator=(const ErrnoGuard &) = delete;

 private:
  int saved_;
};

// Opens debugf under the log's creation mask, unbuffered; dbf stays null on failure. A final
// symbolic link is never followed: a log path swapped for a link must not truncate or fill the
// file it points to, so such an open fails like any other.
void open_debugf() {
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | (append_log ? O_APPEND : O_TRUNC);
  const mode_t old_mask = umask(kLogCreationMask);
  const int fd = open(debugf, flags, 0666);
  umask(old_mask);
  if (fd < 0) return;
  dbf = fdopen(fd, append_log ? "a" : "w");
  if (dbf == nullptr) {
    close(fd);
    return;
  }
  std::setbuf(dbf, nullptr);
}

void close_log() {
  if (dbf != nullptr && dbf != stdout) std::fclose(dbf);
  dbf = nullptr;
  log_state.on_console = false;
}

const char *console_path() {
  return log_state.console[0] != '\0' ? log_state.console : kConsole;
}

const zelko::log::Settings &settings() {
  return log_state.settings;
}

bool headers_wanted() {
  return settings().timestamp_logs || !settings().loaded;
}

// Copies at most limit characters of src and a NUL into dest, silently: the log cannot report
// an overflow through itself.
void copy_bounded(char *dest, const char *src, size_t limit) {
  const size_t len = strnlen(src, limit);
  std::memmove(dest, src, len);
  dest[len] = '\0';
}

void write_header(int level, const char *file, const char *func, int line) {
  char extra[kHeaderExtraSize] = "";
  if (settings().debug_pid) {
    slprintf(extra, sizeof(extra) - 1, ", pid=%u", static_cast<unsigned>(getpid()));
  }
  if (settings().debug_uid) {
    const size_t used = std::strlen(extra);
    slprintf(extra + used, static_cast<int>(sizeof(extra) - 1 - used),
             ", effective(%u, %u), real(%u, %u)", static_cast<unsigned>(geteuid()),
             static_cast<unsigned>(getegid()), static_cast<unsigned>(getuid()),
             static_cast<unsigned>(getgid()));
  }
  Debug1("[%s, %d%s] %s:%s(%d)\n", timestring(settings().debug_hires_timestamp), level, extra, file,
         func, line);
}

void bufr_print() {
  log_state.format_bufr[log_state.format_pos] = '\0';
  Debug1("%s", log_state.format_bufr);
  log_state.format_pos = 0;
}

void format_debug_text(const char *msg) {
  const bool indent = !log_state.stdout_logging && headers_wanted();
  for (const char *p = msg; *p != '\0'; p++) {
    if (indent && log_state.format_pos == 0) {
      log_state.format_bufr[0] = ' ';
      log_state.format_bufr[1] = ' ';
      log_state.format_pos = 2;
    }
    if (log_state.format_pos < kMaxLine) log_state.format_bufr[log_state.format_pos++] = *p;
    if (*p == '\n') bufr_print();
    if (log_state.format_pos >= kMaxLine) {
      bufr_print();
      Debug1(" +>\n");
    }
  }
  assert(log_state.format_pos < kMaxLine);  // a full line is written out at once
  log_state.format_bufr[log_state.format_pos] = '\0';
}

// Turns the notes of the signal handlers and the size check into messages. Runs only where
// no line is being assembled.
void write_pending_notices() {
  if (log_state.pending_usr1_level != 0) {
    const int level = log_state.pending_usr1_level - 1;
    log_state.pending_usr1_level = 0;
    if (DEBUGLVL(0)) dbgtext("Got SIGUSR1; set debug level to %d.\n", level);
  }
  if (log_state.pending_usr2_level != 0) {
    const int level = log_state.pending_usr2_level - 1;
    log_state.pending_usr2_level = 0;
    if (DEBUGLVL(0)) dbgtext("Got SIGUSR2; set debug level to %d.\n", level);
  }
  if (log_state.pending_console_notice) {
    log_state.pending_console_notice = false;
    DEBUG(0, ("check_log_size: open of debug file %s failed - using console.\n", debugf));
  }
}

bool notices_pending() {
  return log_state.pending_usr1_level != 0 || log_state.pending_usr2_level != 0 ||
         log_state.pending_console_notice;
}

long long max_log_bytes() {
  return static_cast<long long>(settings().max_log_size) * 1024;
}

}  // namespace

extern "C" int dbghdr(int level, const char *file, const char *func, int line) {
  ErrnoGuard errno_guard;
  if (log_state.format_pos != 0) return 1;  // the new text continues the pending line
  if (notices_pending()) write_pending_notices();
  if (log_state.stdout_logging) return 1;
  if (headers_wanted()) write_header(level, file, func, line);
  return 1;
}

extern "C" int dbgtext(const char *format, ...) {
  ErrnoGuard errno_guard;
  pstring msgbuf;
  va_list ap;
  va_start(ap, format);
  vslprintf(msgbuf, sizeof(msgbuf) - 1, format, ap);
  va_end(ap);
  format_debug_text(msgbuf);
  return 1;
}

extern "C" void dbgflush(void) {
  ErrnoGuard errno_guard;
  if (log_state.format_pos != 0) bufr_print();
  if (notices_pending()) write_pending_notices();
  if (dbf != nullptr) std::fflush(dbf);
}

extern "C" int Debug1(const char *format, ...) {
  ErrnoGuard errno_guard;
  va_list ap;
  if (log_state.stdout_logging) {
    if (dbf != nullptr) {
      va_start(ap, format);
      std::vfprintf(dbf, format, ap);
      va_end(ap);
    }
    return 0;
  }
  if (dbf == nullptr) {
    open_debugf();
    if (dbf == nullptr) return 0;  // the piece is lost; the next write tries again
  }
  check_log_size();
  if (dbf != nullptr) {
    va_start(ap, format);
    std::vfprintf(dbf, format, ap);
    va_end(ap);
    std::fflush(dbf);
  }
  return 0;
}

extern "C" void setup_logging(const char *, int interactive) {
  if (interactive) {
    log_state.stdout_logging = true;
    dbf = stdout;
  }
}

namespace {

// Opens the log under its configured name, whatever the level: the size check must get its
// log back even in a process that logs only level 0 messages.
void reopen_log_file() {
  pstring wanted;
  copy_bounded(wanted, debugf, sizeof(wanted) - 1);
  if (settings().loaded && settings().logfile[0] != '\0') {
    copy_bounded(wanted, settings().logfile, sizeof(wanted) - 1);
  }
  struct stat st;
  if (std::strcmp(wanted, debugf) == 0 && dbf != nullptr && !log_state.on_console &&
      stat(debugf, &st) == 0) {
    return;
  }
  copy_bounded(debugf, wanted, sizeof(debugf) - 1);
  close_log();
  open_debugf();
  force_check_log_size();
}

}  // namespace

extern "C" void reopen_logs(void) {
  ErrnoGuard errno_guard;
  if (log_state.stdout_logging) return;  // standard output is the program's, never closed here
  if (DEBUGLEVEL <= 0) {
    close_log();
    return;
  }
  reopen_log_file();
}

extern "C" void force_check_log_size(void) {
  log_state.debug_count = kWritesPerSizeCheck;
}

extern "C" int need_to_check_log_size(void) {
  if (log_state.debug_count++ < kWritesPerSizeCheck) return 0;
  if (dbf == nullptr || max_log_bytes() <= 0) {
    log_state.debug_count = 0;
    return 0;
  }
  return 1;
}

extern "C" void check_log_size(void) {
  ErrnoGuard errno_guard;
  if (geteuid() != 0 || log_state.checking_log_size) return;
  if (!need_to_check_log_size()) return;
  log_state.checking_log_size = true;

  const long long limit = max_log_bytes();
  const bool was_on_console = log_state.on_console;
  struct stat st;
  // From the console, the log file is tried again: its directory may be back.
  if (was_on_console || (fstat(fileno(dbf), &st) == 0 && st.st_size > limit)) {
    close_log();
    reopen_log_file();
    // Opened for appending, the log is still too big: keep it as ".old" and start anew.
    if (dbf != nullptr && stat(debugf, &st) == 0 && st.st_size > limit) {
      close_log();
      pstring old_name;
      slprintf(old_name, sizeof(old_name) - 1, "%s.old", debugf);
      std::rename(debugf, old_name);
      reopen_log_file();
    }
  }
  if (dbf == nullptr) {
    // Without a console too the process goes on without a stream: pieces are dropped and the
    // next write tries the log again.
    dbf = std::fopen(console_path(), "w");
    if (dbf != nullptr) {
      log_state.on_console = true;
      // Said once when the log moves to the console, not at every failed try to leave it.
      if (!was_on_console) log_state.pending_console_notice = true;
    }
  }
  log_state.debug_count = 0;
  log_state.checking_log_size = false;
}

extern "C" void sig_usr1(int) {
  int level = DEBUGLEVEL + 1;
  if (level > kMaxSignalLevel) level = kMaxSignalLevel;
  DEBUGLEVEL = level;
  log_state.pending_usr1_level = level + 1;
}

extern "C" void sig_usr2(int) {
  int level = DEBUGLEVEL - 1;
  if (level < kMinSignalLevel) level = kMinSignalLevel;
  DEBUGLEVEL = level;
  log_state.pending_usr2_level = level + 1;
}

extern "C" char *timestring(int hires) {
  static char time_buf[kTimeBufSize];
  struct timeval tp {};
  time_t t;
  if (hires) {
    GetTimeOfDay(&tp);
    t = tp.tv_sec;
  } else {
    t = time(nullptr);
  }
  const struct tm *tm = LocalTime(&t);
  if (tm == nullptr) {
    if (hires) {
      slprintf(time_buf, sizeof(time_buf) - 1, "%ld.%06ld seconds since the Epoch",
               static_cast<long>(t), static_cast<long>(tp.tv_usec));
    } else {
      slprintf(time_buf, sizeof(time_buf) - 1, "%ld seconds since the Epoch", static_cast<long>(t));
    }
  } else if (hires) {
    std::strftime(time_buf, sizeof(time_buf) - 1, "%Y/%m/%d %H:%M:%S", tm);
    const size_t used = std::strlen(time_buf);
    slprintf(time_buf + used, static_cast<int>(sizeof(time_buf) - 1 - used), ".%06ld",
             static_cast<long>(tp.tv_usec));
  } else {
    std::strftime(time_buf, 100, "%Y/%m/%d %H:%M:%S", tm);
  }
  return time_buf;
}

namespace zelko::log {

void set_settings(const Settings &settings) {
  log_state.settings = settings;
}

void set_console(const char *path) {
  copy_bounded(log_state.console, path != nullptr ? path : "", sizeof(log_state.console) - 1);
}

void reset() {
  if (dbf != nullptr && dbf != stdout) std::fclose(dbf);
  dbf = nullptr;
  debugf[0] = '\0';
  append_log = 0;
  DEBUGLEVEL = kInitialLevel;
  log_state = State{};
}

}  // namespace zelko::log
