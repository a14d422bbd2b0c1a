// Replacements with a defined result where the library needs more than the system's call
// gives: initgroups that reports its failure, and the record-lock layer fcntlos2, which
// serves the library's byte-range locks through the system's process-associated record
// locks without ever waiting.

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "zelko/debug.h"
#include "zelko/system.h"

namespace {

// getgrouplist is asked again with the number it reports until the list fits; a first guess
// that holds most users' groups.
constexpr int kGroupListGuess = 32;

// The user's groups from the system's group database, with group first. False with errno on
// failure.
bool group_list_of(const char *user, gid_t group, std::vector<gid_t> &groups) {
  int count = groups_max() > 0 ? groups_max() : kGroupListGuess;
  for (;;) {
    groups.resize(static_cast<size_t>(count));
    const int capacity = count;
    if (getgrouplist(user, group, groups.data(), &count) != -1) {
      groups.resize(static_cast<size_t>(count));
      return true;
    }
    // -1 with a larger count: too small; asked again. Otherwise the lookup failed.
    if (count <= capacity) {
      if (errno == 0) errno = EINVAL;
      return false;
    }
  }
}

// A shared lock on a descriptor that is not open for reading: the system refuses it, where
// an exclusive lock may still be had.
bool refused_shared_lock(int fd, const struct flock *lock) {
  if (lock->l_type != F_RDLCK || errno != EBADF) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && (flags & O_ACCMODE) == O_WRONLY;
}

// A lock request, served without waiting.
int set_record_lock(int fd, struct flock *lock) {
  if (lock == nullptr) {
    errno = EINVAL;
    return -1;
  }
  if (fcntl(fd, F_SETLK, lock) == 0) return 0;
  if (!refused_shared_lock(fd, lock)) return -1;
  struct flock exclusive = *lock;
  exclusive.l_type = F_WRLCK;
  return fcntl(fd, F_SETLK, &exclusive);
}

}  // namespace

extern "C" int initgroups(const char *user, gid_t group) {
  std::vector<gid_t> groups;
  errno = 0;
  if (user == nullptr || !group_list_of(user, group, groups)) {
    if (errno == 0) errno = EINVAL;
    DEBUG(0, ("initgroups: cannot find the groups of %s (%s)\n", user ? user : "(null)",
              std::strerror(errno)));
    return -1;
  }
  if (setgroups(groups.size(), groups.data()) == -1) {
    DEBUG(0, ("initgroups: cannot set the groups of %s (%s)\n", user, std::strerror(errno)));
    return -1;
  }
  return 0;
}

extern "C" int fcntlos2(int fd, int cmd, ...) {
  va_list args;
  va_start(args, cmd);
  int result = -1;
  switch (cmd) {
    case F_GETFL:
      result = fcntl(fd, F_GETFL);
      break;
    case F_SETFL:
      result = fcntl(fd, F_SETFL, va_arg(args, int));
      break;
    case F_SETLK:
    case F_SETLKW:
      result = set_record_lock(fd, va_arg(args, struct flock *));
      break;
    default:  // the lock query F_GETLK among them
      errno = EINVAL;
      break;
  }
  va_end(args);
  return result;
}
