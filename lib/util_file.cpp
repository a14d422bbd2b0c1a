// File locks and password files: fcntl_lock, which maps a client's byte-range lock onto the
// host's record locks; map_lock_offset for 64-bit client offsets on hosts that take 31 bits;
// the nested whole-file lock with a time limit; and the readers of colon-separated password
// files that open, lock, position and read them line by line.
//
// fcntl_lock makes the record-lock call itself rather than through the platform layer's
// fcntlos2: that layer serves every request without waiting and refuses queries, and this one
// must wait (the whole-file lock's time limit) and answer whether another process holds a
// range.
//
// The whole-file lock waits for the host's lock with an alarm armed; SIGALRM cuts the wait
// short, because CatchSignal installs handlers without restarting interrupted calls.

#include "zelko/util_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <type_traits>

#include "util_file_internal.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/signal.h"
#include "zelko/system.h"

namespace {

// The whole-file lock covers the file's first byte only: every holder asks for the same byte.
constexpr off_t kWholeFileLockOffset = 0;
constexpr off_t kWholeFileLockCount = 1;
// How long file_unlock waits to release.
constexpr int kUnlockSeconds = 5;
// How long startfilepwent waits for the whole-file lock.
constexpr int kPasswordFileLockSeconds = 5;
// Password files hold secrets: only their owner may read them.
constexpr mode_t kPasswordFileMode = 0600;
// A lock the host refuses as too large is asked again with a length of 31 bits, which a
// 32-bit file system can take.
constexpr off_t kTruncatedLengthMask = 0x7FFFFFFF;
// map_lock_offset gives offsets of 31 bits: a record-lock offset may not be negative.
constexpr int kMappedOffsetBits = 31;

static_assert(sizeof(off_t) == sizeof(std::int64_t) && std::is_signed_v<off_t>,
              "the library is built with 64-bit file offsets");

struct LocksState {
  // Set by gotalarm_sig when the alarm armed by do_file_lock goes off.
  volatile sig_atomic_t gotalarm = 0;
};

LocksState state;

void gotalarm_sig(int /*signum*/) {
  state.gotalarm = 1;
}

bool is_lock_operation(int op) {
  return op == F_GETLK || op == F_SETLK || op == F_SETLKW;
}

// The system's record-lock call for fd with the range from the start of the file. errno is
// cleared first, so that afterwards it tells whether the call failed.
int record_lock_call(int fd, int op, struct flock &lock, off_t offset, off_t count, int type) {
  lock = {};
  lock.l_type = static_cast<short>(type);
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = count;
  lock.l_pid = 0;
  errno = 0;
  return fcntl(fd, op, &lock);
}

// fcntl_lock, with the answer to a set the host refuses as invalid left to the caller.
bool lock_range(int fd, int op, off_t offset, off_t count, int type, bool einval_is_success) {
  const auto range =
      zelko::locks::adjust_lock_range<std::int64_t>(offset, count, lp_ole_locking_compat() != 0);
  offset = range.offset;
  count = range.count;

  DEBUG(8, ("fcntl_lock %d %d %.0f %.0f %d\n", fd, op, static_cast<double>(offset),
            static_cast<double>(count), type));

  if (!is_lock_operation(op)) {
    errno = EINVAL;
    return false;
  }

  struct flock lock;
  int ret = record_lock_call(fd, op, lock, offset, count, type);
  if (ret == -1 && errno == EFBIG) {
    if (DEBUGLVL(0)) {
      dbgtext("fcntl_lock: WARNING: lock request at offset %.0f, length %.0f returned\n",
              static_cast<double>(offset), static_cast<double>(count));
      dbgtext("a 'file too large' error. This can happen when using 64 bit lock offsets\n");
      dbgtext("on 32 bit NFS mounted file systems. Retrying with 32 bit truncated length.\n");
    }
    count &= kTruncatedLengthMask;
    ret = record_lock_call(fd, op, lock, offset, count, type);
  }

  if (errno != 0) DEBUG(3, ("fcntl lock gave errno %d (%s)\n", errno, std::strerror(errno)));

  if (op == F_GETLK) {
    // The host reports no lock of this process: its own locks never conflict with it.
    if (ret != -1 && lock.l_type != F_UNLCK && lock.l_pid != 0 && lock.l_pid != getpid()) {
      DEBUG(3, ("fd %d is locked by pid %d\n", fd, static_cast<int>(lock.l_pid)));
      return true;
    }
    return false;
  }

  if (ret == -1) {
    DEBUG(3, ("lock failed at offset %.0f count %.0f op %d type %d (%s)\n",
              static_cast<double>(offset), static_cast<double>(count), op, type,
              std::strerror(errno)));
    if (errno == EINVAL && einval_is_success) {
      DEBUG(3, ("locking not supported? returning True\n"));
      return true;
    }
    return false;
  }
  DEBUG(8, ("Lock call successful\n"));
  return true;
}

// Takes or releases (type F_UNLCK) the whole-file lock on fd, waiting at most secs seconds.
bool do_file_lock(int fd, int secs, int type) {
  state.gotalarm = 0;
  CatchSignal(SIGALRM, gotalarm_sig);
  alarm(secs > 0 ? static_cast<unsigned>(secs) : 0);
  const bool done =
      zelko::locks::own_fcntl_lock(fd, F_SETLKW, kWholeFileLockOffset, kWholeFileLockCount, type);
  alarm(0);
  CatchSignal(SIGALRM, SIG_DFL);

  // An alarm that goes off just after the lock was granted changes nothing: the lock is held.
  if (!done && state.gotalarm) {
    DEBUG(0, ("do_file_lock: failed to %s file.\n", type == F_UNLCK ? "unlock" : "lock"));
    return false;
  }
  return done;
}

// Reads at most size - 1 characters of the next line into buffer, stopping after a line feed,
// and skips the rest of a line that did not fit. Returns the number of characters stored.
int read_line(FILE *fp, char *buffer, int size) {
  int length = 0;
  while (length < size - 1) {
    const int c = getc(fp);
    if (c == EOF) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  assert(length < size);
  buffer[length] = '\0';
  if (length == 0 || buffer[length - 1] != '\n') {
    int c;
    do {
      c = getc(fp);
    } while (c != EOF && c != '\n');
  }
  return length;
}

}  // namespace

namespace zelko::locks {

template <typename Offset>
LockRange<Offset> adjust_lock_range(Offset offset, Offset count, bool ole_compat) {
  static_assert(std::is_signed_v<Offset>);
  using Bits = std::make_unsigned_t<Offset>;
  constexpr int kWidth = std::numeric_limits<Bits>::digits;
  constexpr Bits kTopBit = Bits{1} << (kWidth - 1);
  auto bits_of = [](Offset value) { return static_cast<Bits>(value); };
  auto negative = [](Bits value) { return (value & kTopBit) != 0; };

  Bits off = bits_of(offset);
  Bits cnt = bits_of(count);
  if (ole_compat) {
    // The top two bits would make the offset negative or beyond what the host's lock manager
    // takes; they move two places down instead of disappearing, so distinct ranges stay
    // mostly distinct.
    constexpr Bits kTopTwo = Bits{3} << (kWidth - 2);
    constexpr Bits kNextTwo = Bits{3} << (kWidth - 4);
    cnt &= ~kTopTwo;
    if ((off & kTopTwo) != 0) off = (off & ~(kTopTwo | kNextTwo)) | ((off & kTopTwo) >> 2);
  } else {
    if (negative(cnt)) cnt &= ~kTopBit;
    if (negative(off)) off &= ~kTopBit;
    // Both are below 2^(width-1) now, so their sum does not wrap; its top bit is the overflow.
    for (Bits bit = kTopBit; bit != 0 && (negative(off) || negative(off + cnt)); bit >>= 1) {
      off &= ~bit;
    }
  }
  return {static_cast<Offset>(off), static_cast<Offset>(cnt)};
}

template LockRange<std::int32_t> adjust_lock_range(std::int32_t, std::int32_t, bool);
template LockRange<std::int64_t> adjust_lock_range(std::int64_t, std::int64_t, bool);

bool own_fcntl_lock(int fd, int op, off_t offset, off_t count, int type) {
  return lock_range(fd, op, offset, count, type, false);
}

void reset() {
  state.gotalarm = 0;
}

}  // namespace zelko::locks

// ---- Byte-range locks ----

extern "C" int fcntl_lock(int fd, int op, off_t offset, off_t count, int type) {
  // Clients' locks: a file system without record locks must not block them.
  return lock_range(fd, op, offset, count, type, true) ? 1 : 0;
}

extern "C" uint32_t map_lock_offset(uint32_t high, uint32_t low) {
  const int high_bits = std::bit_width(high);
  // A high part with its top bit set cannot land below bit 31.
  if (high_bits > kMappedOffsetBits) return 0;
  const int shift = kMappedOffsetBits - high_bits;
  if ((static_cast<std::uint64_t>(low) >> shift) != 0) return 0;
  const std::uint64_t mapped = (static_cast<std::uint64_t>(high) << shift) | low;
  assert(mapped < (std::uint64_t{1} << kMappedOffsetBits));
  return static_cast<uint32_t>(mapped);
}

// ---- Whole-file locks ----

extern "C" int file_lock(int fd, int type, int secs, int *plock_depth) {
  if (fd < 0 || plock_depth == nullptr) return 0;
  (*plock_depth)++;
  if (*plock_depth == 1 && !do_file_lock(fd, secs, type)) {
    // Not held: a depth left raised would let the next caller believe it holds the lock.
    (*plock_depth)--;
    DEBUG(10, ("file_lock: locking file failed, error = %s.\n", std::strerror(errno)));
    return 0;
  }
  return 1;
}

extern "C" int file_unlock(int fd, int *plock_depth) {
  if (plock_depth == nullptr) return 0;
  bool released = true;
  if (*plock_depth == 1) released = do_file_lock(fd, kUnlockSeconds, F_UNLCK);
  (*plock_depth)--;
  if (!released) {
    DEBUG(10, ("file_unlock: unlocking file failed, error = %s.\n", std::strerror(errno)));
  }
  return released ? 1 : 0;
}

// ---- Colon-separated password files ----

extern "C" FILE *startfilepwent(const char *pfile, char *s_readbuf, int bufsize,
                                int *file_lock_depth, int update) {
  if (pfile == nullptr || *pfile == '\0') {
    DEBUG(0, ("startfilepwent: No file set\n"));
    return nullptr;
  }
  DEBUG(10, ("startfilepwent: opening file %s\n", pfile));

  FILE *fp = sys_fopen(pfile, update ? "r+b" : "rb");
  if (fp == nullptr) {
    DEBUG(0, ("startfilepwent: unable to open file %s\n", pfile));
    return nullptr;
  }
  if (s_readbuf != nullptr && bufsize > 0) {
    setvbuf(fp, s_readbuf, _IOFBF, static_cast<size_t>(bufsize));
  }

  if (!file_lock(fileno(fp), update ? F_WRLCK : F_RDLCK, kPasswordFileLockSeconds,
                 file_lock_depth)) {
    DEBUG(0, ("startfilepwent: unable to lock file %s\n", pfile));
    fclose(fp);
    return nullptr;
  }

  fchmod(fileno(fp), kPasswordFileMode);
  return fp;
}

extern "C" void endfilepwent(FILE *fp, int *file_lock_depth) {
  if (fp == nullptr) return;
  // What an update left in the stream's buffer reaches the file while the lock still holds.
  fflush(fp);
  file_unlock(fileno(fp), file_lock_depth);
  fclose(fp);
  DEBUG(7, ("endfilepwent: closed file.\n"));
}

extern "C" off_t getfilepwpos(FILE *fp) {
  return sys_ftell(fp);
}

extern "C" int setfilepwpos(FILE *fp, off_t pwpos) {
  return sys_fseek(fp, pwpos, SEEK_SET) == 0 ? 1 : 0;
}

extern "C" int getfileline(FILE *fp, char *linebuf, int linebuf_size) {
  if (fp == nullptr) {
    DEBUG(0, ("getfileline: Bad file pointer.\n"));
    return -1;
  }
  if (linebuf == nullptr || linebuf_size < 1) {
    DEBUG(0, ("getfileline: Bad line buffer.\n"));
    return -1;
  }

  while (!feof(fp)) {
    const int length = read_line(fp, linebuf, linebuf_size);
    if (ferror(fp)) return -1;
    if (length > 0 && linebuf[length - 1] == '\n') linebuf[length - 1] = '\0';

    if (linebuf[0] == '\0' && feof(fp)) {
      DEBUG(4, ("getfileline: end of file reached\n"));
      return 0;
    }
    if (linebuf[0] == '\0' || linebuf[0] == '#') {
      DEBUG(6, ("getfileline: skipping comment or blank line\n"));
      continue;
    }
    if (std::strchr(linebuf, ':') == nullptr) {
      DEBUG(0, ("getfileline: malformed line entry (no :)\n"));
      continue;
    }
    return length;
  }
  return -1;
}
