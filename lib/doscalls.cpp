// File calls under client names: each file system call that takes a name converts it from
// the client's form to the host's first (the conversion pair of the multibyte layer), and each
// that returns one converts it back. A name the conversion had to cut never reaches the
// system: it would name another, shorter file.
//
// Beside the wrappers: a rename that copies a regular file when source and target lie on
// different file systems, and two caches that spare the servers system calls, the last
// directory changed to and the last 50 working directories, known by device and inode number
// and checked against the file system on every hit.

#include "zelko/doscalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "charcnv_internal.h"
#include "doscalls_internal.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/system.h"
#include "zelko/time.h"
#include "zelko/util_path.h"
#include "zelko/util_str.h"

// ---- Process-wide state named by the API (reset by zelko::filecalls::reset). ----
int use_getwd_cache = 1;
// ---- End of process-wide state named by the API. ----

namespace {

constexpr size_t kPstringLimit = sizeof(pstring) - 1;

// The working directories dos_GetWd remembers.
constexpr size_t kGetwdCacheSize = 50;

// The rename's copy moves the data in blocks of this size.
constexpr size_t kCopyBufferSize = 8192;

// The permission bits a copy takes over: the twelve lowest mode bits.
constexpr mode_t kPermissionBits = 07777;

struct CachedDirectory {
  dev_t dev = 0;
  ino_t inode = 0;
  char *text = nullptr;  // a heap string (string_set), the path in client form
  bool valid = false;
};

// The facility's own state: dos_ChDir's last directory and dos_GetWd's cache, newest entry
// first. Reset by zelko::filecalls::reset.
struct FileCallState {
  pstring last_dir = "";
  std::array<CachedDirectory, kGetwdCacheSize> ino_list{};
};
FileCallState state;

// ---- Names. ----

// Runs call with the host form of name (in the conversion layer's buffer, valid until the
// next conversion). A name that the conversion had to cut gives failure with errno
// ENAMETOOLONG, and call is not run; so does a null name, with EFAULT as the system gives.
template <typename Result, typename Call>
Result with_host_name(const char *name, Result failure, Call call) {
  if (name == nullptr) {
    errno = EFAULT;
    return failure;
  }
  // The conversion only reads its input when it does not overwrite it.
  const char *host = dos_to_unix(const_cast<char *>(name), 0);
  if (zelko::translation::last_conversion_cut()) {
    DEBUG(3, ("the host form of %s does not fit: refused\n", name));
    errno = ENAMETOOLONG;
    return failure;
  }
  return call(host);
}

// The host form of name copied into a pstring of the caller's; false with errno ENAMETOOLONG
// when it was cut or does not fit.
bool host_name_into(const char *name, char *out) {
  return with_host_name(name, false, [out](const char *host) {
    if (std::strlen(host) > kPstringLimit) {
      errno = ENAMETOOLONG;
      return false;
    }
    safe_strcpy(out, host, kPstringLimit);
    return true;
  });
}

// ---- The rename's copy. ----

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
  // Closes now; false when the close fails.
  bool close() {
    const int fd_now = fd;
    fd = -1;
    return ::close(fd_now) == 0;
  }
};

// Writes the n bytes of buf whole: false on a failed write.
bool write_all(int fd, const char *buf, size_t n) {
  while (n > 0) {
    const ssize_t ret = ::write(fd, buf, n);
    if (ret == -1 && errno == EINTR) continue;
    if (ret <= 0) return false;
    buf += ret;
    n -= static_cast<size_t>(ret);
  }
  return true;
}

// Copies the data of in to out; false when a read or a write fails or no buffer can be had.
bool copy_data(int in, int out) {
  std::unique_ptr<char, decltype(&std::free)> buf(static_cast<char *>(std::malloc(kCopyBufferSize)),
                                                  &std::free);
  if (buf == nullptr) return false;
  for (;;) {
    const ssize_t got = ::read(in, buf.get(), kCopyBufferSize);
    if (got == -1 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(out, buf.get(), static_cast<size_t>(got))) return false;
  }
}

// Gives the open target the source's access and modification times and permission bits.
bool copy_attributes(int out, const struct stat &source) {
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
  return ::futimens(out, times) == 0 && ::fchmod(out, source.st_mode & kPermissionBits) == 0;
}

// Moves the regular file source to dest across file systems: 0, or 1 with no target left
// behind. Once the target name is created, everything is done through the open descriptors,
// so a name swapped for a link meanwhile is never followed.
int copy_reg(const char *source, const char *dest) {
  struct stat source_stats;
  if (sys_lstat(source, &source_stats) != 0 || !S_ISREG(source_stats.st_mode)) return 1;
  if (::unlink(dest) != 0 && errno != ENOENT) return 1;

  FdCloser in{sys_open(source, O_RDONLY | O_NOFOLLOW, 0)};
  if (in.fd < 0) return 1;
  struct stat opened;
  if (sys_fstat(in.fd, &opened) != 0 || opened.st_dev != source_stats.st_dev ||
      opened.st_ino != source_stats.st_ino) {
    return 1;
  }
  FdCloser out{sys_open(dest, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600)};
  if (out.fd < 0) return 1;

  const bool copied = copy_data(in.fd, out.fd) && copy_attributes(out.fd, source_stats);
  const bool source_closed = in.close();
  const bool target_closed = out.close();
  // A move leaves one of the two: the source goes only after the copy is whole.
  if (!copied || !source_closed || !target_closed || ::unlink(source) != 0) {
    const int saved = errno;
    ::unlink(dest);
    errno = saved;
    return 1;
  }
  return 0;
}

// ---- The working-directory cache. ----

// Moves entry i to the front, the newer entries one place back.
void array_promote(size_t i) {
  auto &list = state.ino_list;
  std::rotate(list.begin(), list.begin() + static_cast<ptrdiff_t>(i),
              list.begin() + static_cast<ptrdiff_t>(i) + 1);
}

// The cached path of the directory st describes, checked against the file system, or null.
// Entries that no longer name that directory are dropped.
const CachedDirectory *cached_directory(const struct stat &st, size_t *index) {
  for (size_t i = 0; i < state.ino_list.size(); i++) {
    CachedDirectory &entry = state.ino_list[i];
    if (!entry.valid || entry.dev != st.st_dev || entry.inode != st.st_ino) continue;
    struct stat now;
    if (dos_stat(entry.text, &now) != 0) continue;  // cannot tell: kept for later
    if (now.st_dev == st.st_dev && now.st_ino == st.st_ino && S_ISDIR(now.st_mode)) {
      *index = i;
      return &entry;
    }
    entry.valid = false;
  }
  return nullptr;
}

}  // namespace

extern "C" int dos_unlink(const char *fname) {
  return with_host_name(fname, -1, [](const char *host) { return ::unlink(host); });
}

extern "C" int dos_open(const char *fname, int flags, mode_t mode) {
  return with_host_name(fname, -1,
                        [flags, mode](const char *host) { return sys_open(host, flags, mode); });
}

extern "C" DIR *dos_opendir(const char *dname) {
  return with_host_name(dname, static_cast<DIR *>(nullptr),
                        [](const char *host) { return ::opendir(host); });
}

extern "C" int dos_chown(const char *fname, uid_t uid, gid_t gid) {
  return with_host_name(fname, -1,
                        [uid, gid](const char *host) { return sys_chown(host, uid, gid); });
}

extern "C" int dos_stat(const char *fname, struct stat *sbuf) {
  return with_host_name(fname, -1, [sbuf](const char *host) { return sys_stat(host, sbuf); });
}

extern "C" int dos_lstat(const char *fname, struct stat *sbuf) {
  return with_host_name(fname, -1, [sbuf](const char *host) { return sys_lstat(host, sbuf); });
}

extern "C" int dos_rmdir(const char *dname) {
  return with_host_name(dname, -1, [](const char *host) { return ::rmdir(host); });
}

extern "C" int dos_chdir(const char *dname) {
  const int ret = with_host_name(dname, -1, [](const char *host) { return ::chdir(host); });
  // dos_ChDir's last directory no longer tells where the process is.
  if (ret == 0) state.last_dir[0] = '\0';
  return ret;
}

extern "C" int dos_chmod(const char *fname, mode_t mode) {
  return with_host_name(fname, -1, [mode](const char *host) { return ::chmod(host, mode); });
}

extern "C" int dos_file_exist(const char *fname, struct stat *sbuf) {
  return with_host_name(fname, 0, [sbuf](const char *host) { return file_exist(host, sbuf); });
}

extern "C" int dos_directory_exist(const char *dname, struct stat *st) {
  return with_host_name(dname, 0, [st](const char *host) { return directory_exist(host, st); });
}

extern "C" time_t dos_file_modtime(const char *fname) {
  return with_host_name(fname, static_cast<time_t>(0),
                        [](const char *host) { return file_modtime(host); });
}

extern "C" off_t dos_file_size(const char *file_name) {
  return with_host_name(file_name, static_cast<off_t>(-1),
                        [](const char *host) { return get_file_size(host); });
}

extern "C" int dos_mkdir(const char *dname, mode_t mode) {
  const int ret =
      with_host_name(dname, -1, [mode](const char *host) { return ::mkdir(host, mode); });
  // The creation mask may have taken bits away: give the directory exactly mode.
  if (ret == 0) dos_chmod(dname, mode);
  return ret;
}

extern "C" int dos_utime(const char *fname, struct utimbuf *times) {
  if (null_mtime(times->modtime)) return 0;
  if (null_mtime(times->actime)) times->actime = times->modtime;
  return with_host_name(fname, -1, [times](const char *host) { return ::utime(host, times); });
}

extern "C" int dos_rename(const char *from, const char *to) {
  // Two names at once: each is copied out of the conversion layer's buffer before the next
  // conversion overwrites it.
  pstring zfrom;
  pstring zto;
  if (!host_name_into(from, zfrom) || !host_name_into(to, zto)) return -1;
  const int rcode = ::rename(zfrom, zto);
  if (rcode != 0 && errno == EXDEV) return copy_reg(zfrom, zto);
  return rcode;
}

extern "C" char *dos_readdirname(DIR *p) {
  char *dname = readdirname(p);
  if (dname == nullptr) return nullptr;
  unix_to_dos(dname, 1);
  return dname;
}

extern "C" char *dos_getwd(char *s) {
  char *wd = sys_getwd(s);
  if (wd != nullptr) unix_to_dos(wd, 1);
  return wd;
}

extern "C" int dos_ChDir(const char *path) {
  if (strcsequal(path, ".")) return 0;
  if (*path == '/' && strcsequal(state.last_dir, path)) return 0;
  DEBUG(3, ("dos_ChDir to %s\n", path));
  const int res = dos_chdir(path);
  if (res == 0) {
    // A path too long to remember is simply not remembered: the next change to it is made.
    if (std::strlen(path) <= kPstringLimit) {
      safe_strcpy(state.last_dir, path, kPstringLimit);
    } else {
      state.last_dir[0] = '\0';
    }
  }
  return res;
}

extern "C" char *dos_GetWd(char *path) {
  if (!use_getwd_cache) return dos_getwd(path);

  struct stat st;
  if (sys_stat(".", &st) == -1) {
    // The caller's buffer may hold anything: at most a pstring of it is shown.
    DEBUG(0,
          ("Very strange, couldn't stat \".\" path=%.*s\n", static_cast<int>(kPstringLimit), path));
    return dos_getwd(path);
  }

  size_t index = 0;
  if (const CachedDirectory *hit = cached_directory(st, &index)) {
    safe_strcpy(path, hit->text, kPstringLimit);
    array_promote(index);
    return path;
  }

  pstring s;
  if (dos_getwd(s) == nullptr) {
    DEBUG(0, ("dos_GetWd: dos_getwd call failed, errno %s\n", std::strerror(errno)));
    return nullptr;
  }
  safe_strcpy(path, s, kPstringLimit);
  DEBUG(5, ("dos_GetWd %s, inode %.0f, dev %.0f\n", s, static_cast<double>(st.st_ino),
            static_cast<double>(st.st_dev)));
  // The oldest entry makes room.
  CachedDirectory &oldest = state.ino_list.back();
  oldest.dev = st.st_dev;
  oldest.inode = st.st_ino;
  oldest.valid = string_set(&oldest.text, s) != 0;
  array_promote(state.ino_list.size() - 1);
  return path;
}

namespace zelko::filecalls {

bool resolve_name(const char *name, char *resolved) {
  return with_host_name(name, false, [resolved](const char *host) {
    char buffer[PATH_MAX];
    if (::realpath(host, buffer) == nullptr) return false;
    // Back to the client's form in place: only a path that fits a pstring may be converted
    // whole, and a conversion that cuts it names another path.
    if (std::strlen(buffer) > kPstringLimit) return false;
    unix_to_dos(buffer, 1);
    if (zelko::translation::last_conversion_cut()) return false;
    safe_strcpy(resolved, buffer, kPstringLimit);
    return true;
  });
}

void reset() {
  for (CachedDirectory &entry : state.ino_list)
    string_free(&entry.text);
  state = FileCallState{};
  use_getwd_cache = 1;
}

}  // namespace zelko::filecalls
