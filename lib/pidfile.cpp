// Pid files: the file that lets a server refuse to start while another copy of it runs, and
// tells other programs which process to signal.
//
// The record lock on the file's first byte, not the id written in it, says whether the owner
// still runs: process ids are reused, and a crashed server cannot remove its file. The lock is
// probed with the library's own lock call, which does not take a refused request for success,
// so a live owner's file is never mistaken for a stale one.

#include "zelko/pidfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util_file_internal.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/slprintf.h"
#include "zelko/system.h"

namespace {

// The file holds the id in decimal, a line feed and zero bytes up to this size.
constexpr size_t kPidFileSize = 20;
// At most this much of it is read: the buffer keeps a terminating zero.
constexpr size_t kPidReadLimit = kPidFileSize - 1;
constexpr mode_t kPidFileMode = 0644;
// The owner's lock covers the first byte.
constexpr off_t kLockOffset = 0;
constexpr off_t kLockCount = 1;
constexpr int kFailureStatus = 1;

// "<lock directory>/<name>.pid" into path; false when it does not fit, since a cut name would
// be another file.
bool pid_file_path(pstring path, const char *name) {
  return slprintf(path, sizeof(pstring) - 1, "%s/%s.pid", lp_lockdir(), name) >= 0;
}

// The id in the file's text, or 0 when it is not a process id.
pid_t recorded_id(const char *text) {
  char *end = nullptr;
  errno = 0;
  const long id = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || id <= 0 || id > INT_MAX) return 0;
  return static_cast<pid_t>(id);
}

// The id in the open pid file fd when that process still runs and holds the lock; else 0.
pid_t live_owner(int fd) {
  std::array<char, kPidFileSize> text{};
  if (read(fd, text.data(), kPidReadLimit) <= 0) return 0;
  const pid_t id = recorded_id(text.data());
  if (id == 0 || !process_exists(id)) return 0;
  // Had the owner been alive, it would hold this lock.
  if (zelko::locks::own_fcntl_lock(fd, F_SETLK, kLockOffset, kLockCount, F_WRLCK)) return 0;
  return id;
}

[[noreturn]] void fail() {
  exit(kFailureStatus);
}

}  // namespace

extern "C" pid_t pidfile_pid(const char *name) {
  pstring path;
  if (!pid_file_path(path, name)) return 0;

  const int fd = sys_open(path, O_NONBLOCK | O_RDWR, kPidFileMode);
  if (fd == -1) return 0;
  const pid_t owner = live_owner(fd);
  close(fd);
  if (owner == 0) unlink(path);
  return owner;
}

extern "C" void pidfile_create(const char *name) {
  pstring path;
  if (!pid_file_path(path, name)) {
    DEBUG(0, ("ERROR: can't open %s: Error was %s\n", path, std::strerror(ENAMETOOLONG)));
    fail();
  }

  const pid_t owner = pidfile_pid(name);
  if (owner != 0) {
    DEBUG(0, ("ERROR: %s is already running. File %s exists and process id %d is running.\n", name,
              path, static_cast<int>(owner)));
    fail();
  }

  const int fd = sys_open(path, O_NONBLOCK | O_CREAT | O_WRONLY | O_EXCL, kPidFileMode);
  if (fd == -1) {
    DEBUG(0, ("ERROR: can't open %s: Error was %s\n", path, std::strerror(errno)));
    fail();
  }

  if (!zelko::locks::own_fcntl_lock(fd, F_SETLK, kLockOffset, kLockCount, F_WRLCK)) {
    DEBUG(0, ("ERROR: %s : fcntl lock of file %s failed. Error was %s\n", name, path,
              std::strerror(errno)));
    fail();
  }

  std::array<char, kPidFileSize> text{};
  slprintf(text.data(), text.size() - 1, "%u\n", static_cast<unsigned>(getpid()));
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    DEBUG(0, ("ERROR: can't write to file %s: %s\n", path, std::strerror(errno)));
    fail();
  }
  // The descriptor stays open: closing it would release the lock.
}
