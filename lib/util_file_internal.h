// The pieces of lib/util_file.cpp that the library's own callers and tests reach: the range
// adjustment of fcntl_lock at either offset width, the lock call for the library's own locks,
// and the reset. Not installed and not part of the C interface.
#ifndef ZELKO_LIB_UTIL_FILE_INTERNAL_H
#define ZELKO_LIB_UTIL_FILE_INTERNAL_H

#include <sys/types.h>

#include <cstdint>

namespace zelko::locks {

// A byte range as the host's record locks take it.
template <typename Offset>
struct LockRange {
  Offset offset;
  Offset count;
  bool operator==(const LockRange &) const = default;
};

// The range fcntl_lock asks the host for, given the client's range and the "ole locking
// compatibility" setting (see fcntl_lock in zelko/util_file.h). Offset is std::int32_t (a host
// with 32-bit file offsets) or std::int64_t (this host's off_t).
template <typename Offset>
LockRange<Offset> adjust_lock_range(Offset offset, Offset count, bool ole_compat);

// fcntl_lock for the locks the library takes for itself (the whole-file lock, the pid file):
// the same call, except that a request the host refuses as invalid (EINVAL) answers false.
// Only locks on clients' behalf may read that refusal as a file system without locks; for the
// library's own exclusion it would report a lock that is not held.
bool own_fcntl_lock(int fd, int op, off_t offset, off_t count, int type);

// Returns the facility to its state at program start: no alarm noted.
void reset();

}  // namespace zelko::locks

#endif  // ZELKO_LIB_UTIL_FILE_INTERNAL_H
