// The map compiler: reads a mapping text whole, cleans it into packed lines, parses one or two
// numbers per line into both tables and writes the Unicode map file. Each step hands its
// failure back; the messages are written in one place, print_failure, which main calls.
//
// The output never holds a half-written map, and a killed compile leaves nothing behind: the
// image goes to an unnamed file in the output's directory (O_TMPFILE), which is named only once
// it is complete and synced, and is then renamed over the output at once (a new output is
// named by one link). The catchable ending signals are held off meanwhile, and naming and
// renaming run in a vfork child, so that no signal sent to the compiler, SIGKILL included, can
// stop it between the two and leave the map under its temporary name. Where the file system refuses
// unnamed files, a hidden named file is used instead, and SIGINT, SIGTERM and SIGHUP remove it on
// their way. After the rename the directory is synced too, so that the new name is on disk when the
// compile reports success. Only an output that exists and is no regular file (a FIFO, /dev/stdout)
// is written directly.

#include "mapcompile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "../lib/byteorder.h"
#include "../lib/file_io.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

#ifndef ZELKO_VERSION
#define ZELKO_VERSION "unknown"
#endif

namespace cpforge {

const char *prog_name = "cpforge";

bool write_all(int fd, ImagePieces pieces) {
  if (pieces.size() > kMaxImagePieces) {
    errno = EINVAL;
    return false;
  }
  std::array<iovec, kMaxImagePieces> vectors{};
  size_t count = 0;
  for (std::span<const unsigned char> piece : pieces) {
    if (piece.empty()) continue;
    vectors[count++] = {const_cast<unsigned char *>(piece.data()), piece.size()};
  }
  iovec *next = vectors.data();
  while (count > 0) {
    const ssize_t n = ::writev(fd, next, static_cast<int>(count));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    // Drop what was written: whole pieces, then the front of the piece it stopped in.
    auto written = static_cast<size_t>(n);
    while (count > 0 && written >= next->iov_len) {
      written -= next->iov_len;
      next++;
      count--;
    }
    if (count > 0) {
      next->iov_base = static_cast<unsigned char *>(next->iov_base) + written;
      next->iov_len -= written;
    }
  }
  return true;
}

namespace {

using zelko_detail::DataFile;
using zelko_detail::FileDescriptor;
using Kind = Failure::Kind;

bool is_line_end(char c) {
  return c == kLineFeed || c == kCtrlZ;
}
constexpr const char kLineEnds[] = {kLineFeed, kCtrlZ, '\0'};

// Editors and downloads put it before the first line; it is no part of the mapping.
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8ByteOrderMarkSize = sizeof(kUtf8ByteOrderMark) - 1;

// The first block for an input read until its end; it doubles as the input grows.
constexpr size_t kFirstStreamBlock = 64 * 1024;

// The first size bytes of a table as they lie in memory.
std::span<const unsigned char> table_bytes(const Table &table, size_t size) {
  assert(size <= Table::kBytes);
  return {reinterpret_cast<const unsigned char *>(table.data()), size};
}

void put_table(unsigned char *p, const Table &table, size_t entries) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, table.data(), entries * sizeof(uint16_t));
  } else {
    for (size_t i = 0; i < entries; i++)
      zelko::byteorder::store_le16(p + map_format::kEntrySize * i, table[i]);
  }
}

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<int8_t, 256> kHexDigits = [] {
  std::array<int8_t, 256> digits{};
  for (int c = 0; c < 256; c++) {
    digits[c] = c >= '0' && c <= '9'   ? static_cast<int8_t>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<int8_t>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<int8_t>(c - 'A' + 10)
                                       : -1;
  }
  return digits;
}();
static_assert(kHexDigits['0'] == 0 && kHexDigits['9'] == 9 && kHexDigits['a'] == 10 &&
              kHexDigits['F'] == 15 && kHexDigits['g'] == -1 && kHexDigits['x'] == -1);

int hex_digit_value(char c) {
  return kHexDigits[static_cast<unsigned char>(c)];
}

// The most hex digits of the short form: four make 16 bits.
constexpr int kShortHexDigits = 4;

// Reads "0x" (or "0X") and one to four hex digits at p. Returns the bytes read (0 when p does
// not start so) and the value; a fifth digit may follow, which the caller must look at.
size_t read_short_hex(const char *p, uint16_t *value) {
  if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X')) return 0;
  unsigned v = 0;
  int digits = 0;
  for (int d; digits < kShortHexDigits && (d = hex_digit_value(p[2 + digits])) >= 0; digits++)
    v = v * 16 + static_cast<unsigned>(d);
  if (digits == 0) return 0;
  *value = static_cast<uint16_t>(v);
  return 2 + static_cast<size_t>(digits);
}

// The form of nearly every value in a mapping text, "0x" and one to four hex digits and nothing
// more, read without strtol. Anything else (more digits, blanks, signs, other bases) is left to
// strtol, which gives the same value for this form.
bool parse_short_hex(const char *token, uint16_t *value) {
  uint16_t v = 0;
  const size_t used = read_short_hex(token, &v);
  if (used == 0 || hex_digit_value(token[used]) >= 0) return false;
  *value = v;
  return true;
}

// The token scanner's default separators. A cleaned line holds no line feed.
bool is_blank_separator(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reads one value of the usual form at *p when it is followed by a separator or the line's
// end: exactly the token that the scanner would read there, and its value.
bool read_usual_value(const char **p, uint16_t *value) {
  const size_t used = read_short_hex(*p, value);
  if (used == 0) return false;
  const char after = (*p)[used];
  if (after != '\0' && !is_blank_separator(after)) return false;  // more digits, a quote, ...
  *p += used;
  return true;
}

// Cuts a line that read_line gave at its comment (the "#" search goes through the multibyte
// hook) and returns where its text starts after the leading blanks and tabs; *length is the
// length of what is left from there (0: the line is dropped).
char *clean_line(char *line, size_t *length) {
  char *comment = multibyte_strchr(line, '#');
  if (comment != nullptr) *comment = '\0';
  const size_t cut = comment != nullptr ? static_cast<size_t>(comment - line) : std::strlen(line);
  size_t blanks = 0;
  while (line[blanks] == ' ' || line[blanks] == '\t')
    blanks++;
  *length = cut - blanks;
  return line + blanks;
}

// The failure of a cleaned line.
Failure parse_failure(const char *line, const char *reason, const char *input_path) {
  Failure failure{.kind = Kind::kParse, .path = input_path, .reason = reason};
  // A cleaned line came through the line buffer, so it always fits.
  assert(std::strlen(line) < failure.line.size());
  safe_strcpy(failure.line.data(), line, failure.line.size() - 1);
  return failure;
}

// Puts what a line holds into the tables: a first value above 255 selects the two-byte form
// (also alone), a pair sets one entry in each table.
void apply_line(const LineValues &values, MapTables &tables) {
  if (values.count > 0 && values.first > 0xFF) tables.two_byte = true;
  if (values.count == 2) {
    tables.cp_to_ucs2[values.first] = values.second;
    tables.ucs2_to_cp[values.second] = values.first;
  }
}

// Whether c ends a value in the raw text of a line: a separator of the token scanner, or
// where the cleaned line would end (the line's end, a Ctrl-Z, the text's NUL, a comment).
bool ends_raw_value(char c) {
  return is_blank_separator(c) || c == kCtrlZ || c == '\0' || c == '#';
}

// Reads the usual line (blanks, a value, blanks, a value, then anything) straight from the raw
// text at line, whose end (a line feed, a Ctrl-Z or the text's NUL) is at line_end. It gives
// what cleaning the line and read_values would give, and false for any other line, or when it
// would have to look past the bytes that the line buffer keeps; such a line must go the
// specified way.
bool read_usual_raw_line(const char *line, const char *line_end, LineValues *values) {
  const char *p = line;
  while (p < line_end && (*p == ' ' || *p == '\t'))
    p++;
  size_t used = read_short_hex(p, &values->first);
  if (used == 0 || !ends_raw_value(p[used])) return false;
  p += used;
  values->count = 1;
  while (p < line_end && (*p == ' ' || *p == '\t' || *p == '\r'))
    p++;
  if (p < line_end && *p != '#') {
    used = read_short_hex(p, &values->second);
    if (used == 0 || !ends_raw_value(p[used])) return false;
    p += used;
    values->count = 2;
  }
  // The last byte looked at must be one that the line buffer keeps.
  return static_cast<size_t>(p - line) < kLineSize - 1;
}

// ---------------------------------------------------------------------------------------------
// Reading.

FileIdentity identity_of(const struct stat &st) {
  return FileIdentity{.known = true, .device = st.st_dev, .inode = st.st_ino};
}

Failure read_failure(const char *input_path, int error) {
  return Failure{.kind = Kind::kRead, .path = input_path, .error = error};
}

// The failure of an input that did not open: it has no status, or it cannot be opened.
Failure open_failure(const DataFile &input, const char *input_path) {
  if (input.failure() == DataFile::Failure::kNoStatus) {
    return Failure{.kind = Kind::kNoStatus, .path = input_path, .error = input.error()};
  }
  return Failure{.kind = Kind::kCannotOpen, .path = input_path};
}

// A pipe has no size, and the files under /proc report none: such an input is read to its end.
bool has_size(const DataFile &input) {
  return input.is_regular() && input.size() > 0;
}

// Reads an input whose size is unknown until it ends, into a block that grows by doubling.
Result<InputText> read_until_end(DataFile &input, const char *input_path) {
  size_t capacity = kFirstStreamBlock;
  MallocText text(static_cast<char *>(std::malloc(capacity)));
  if (!text) return Failure{.kind = Kind::kNoMemory, .size = capacity};
  size_t used = 0;
  for (;;) {
    if (used + 1 == capacity) {  // keep room for the NUL
      if (capacity > SIZE_MAX / 2) return Failure{.kind = Kind::kNoMemory, .size = SIZE_MAX};
      const size_t grown = capacity * 2;
      char *bigger = static_cast<char *>(std::realloc(text.get(), grown));
      if (bigger == nullptr) return Failure{.kind = Kind::kNoMemory, .size = grown};
      (void)text.release();
      text.reset(bigger);
      capacity = grown;
    }
    const ssize_t got = input.read_up_to(text.get() + used, capacity - 1 - used);
    if (got < 0) return read_failure(input_path, errno);
    used += static_cast<size_t>(got);
    if (used + 1 < capacity) break;  // read_up_to stops short only at the end
  }
  text[used] = '\0';
  return InputText{std::move(text), used, identity_of(input.status())};
}

// ---------------------------------------------------------------------------------------------
// Writing.

Failure write_failure(const char *output_path, int error) {
  return Failure{.kind = Kind::kWriteOutput, .path = output_path, .error = error};
}

Failure open_output_failure(const char *output_path, int error) {
  return Failure{.kind = Kind::kOpenOutput, .path = output_path, .error = error};
}

// Symbolic links followed from the output to the file they name, at most; more is a loop.
constexpr int kMaxLinkHops = 40;

using PathText = char[PATH_MAX];

// Copies the first len bytes of src and a NUL into dest; ENAMETOOLONG when they do not fit.
int copy_path(PathText &dest, size_t at, const char *src, size_t len) {
  if (at + len >= sizeof(PathText)) return ENAMETOOLONG;
  std::memcpy(dest + at, src, len);
  dest[at + len] = '\0';
  return 0;
}

// Follows symbolic links from path to the file they finally name, which need not exist (a
// dangling link names the file to create). A relative link is read from the directory of the
// link. Returns 0, or ENAMETOOLONG or ELOOP.
int follow_links(const char *path, PathText &file) {
  if (int error = copy_path(file, 0, path, std::strlen(path)); error != 0) return error;
  for (int hops = 0;; hops++) {
    struct stat st;
    if (::lstat(file, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (hops == kMaxLinkHops) return ELOOP;
    PathText target;
    const ssize_t len = ::readlink(file, target, sizeof(target));
    if (len < 0) return 0;  // no longer a link: the file is what the open will find
    if (static_cast<size_t>(len) >= sizeof(target)) return ENAMETOOLONG;
    if (target[0] == '/') {
      if (int error = copy_path(file, 0, target, static_cast<size_t>(len)); error != 0)
        return error;
    } else {
      const char *slash = std::strrchr(file, '/');
      const size_t dir_len = slash == nullptr ? 0 : static_cast<size_t>(slash - file) + 1;
      if (int error = copy_path(file, dir_len, target, static_cast<size_t>(len)); error != 0)
        return error;
    }
  }
}

// The directory and the name within it of a file path.
struct PathParts {
  PathText dir;
  const char *name;  // points into the path
};

// Splits path; ENAMETOOLONG never happens (the directory is shorter than the path), EISDIR
// when the path ends with a slash and so names no file.
int split_path(const char *path, PathParts &parts) {
  const char *slash = std::strrchr(path, '/');
  parts.name = slash == nullptr ? path : slash + 1;
  if (*parts.name == '\0') return EISDIR;
  if (slash == nullptr) return copy_path(parts.dir, 0, ".", 1);
  if (slash == path) return copy_path(parts.dir, 0, "/", 1);
  return copy_path(parts.dir, 0, path, static_cast<size_t>(slash - path));
}

// The output's directory. It is opened for reading so that it can be synced; a directory that
// may be written but not read is still used, unsynced.
struct OutputDir {
  FileDescriptor fd;
  bool syncable = false;
};

int open_dir(const char *dir, OutputDir &out) {
  out.fd = FileDescriptor(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  out.syncable = out.fd.get() >= 0;
  if (out.fd.get() < 0 && errno == EACCES)
    out.fd = FileDescriptor(::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out.fd.get() < 0 ? errno : 0;
}

// What the file being replaced was, if there is one.
struct Replaced {
  bool exists = false;
  struct stat status {};
};

// The catchable signals that end a compile.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Holds off the ending signals while it lives: a signal that arrives meanwhile is delivered
// when it ends.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : kEndingSignals)
      sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld &) = delete;
  EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

 private:
  sigset_t saved_;
};

// Temporary names tried before giving up: each clash with an existing name costs one try.
constexpr int kTempNameTries = 100;
constexpr size_t kTempSuffixLength = 6;

// A hidden temporary name for name in the directory dir_fd: "." name "." and six random
// letters or digits, with name cut so that the whole stays within the file system's limit on
// names (a name that can be written must have a temporary name that can be written too).
void make_temp_name(int dir_fd, const char *name, char (&temp)[NAME_MAX + 1]) {
  long name_max = ::fpathconf(dir_fd, _PC_NAME_MAX);
  if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
  const size_t room = static_cast<size_t>(name_max) - 2 - kTempSuffixLength;
  const size_t kept = strnlen(name, room);
  unsigned char random[kTempSuffixLength];
  if (::getrandom(random, sizeof(random), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(random))) {
    // No entropy yet: the clock and the process id still differ between tries and processes.
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
                   static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
    for (unsigned char &byte : random) {
      byte = static_cast<unsigned char>(mix);
      mix = mix >> 8 | mix << 56;
    }
  }
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  size_t at = 0;
  temp[at++] = '.';
  std::memcpy(temp + at, name, kept);
  at += kept;
  temp[at++] = '.';
  for (unsigned char byte : random)
    temp[at++] = kLetters[byte % (sizeof(kLetters) - 1)];
  temp[at] = '\0';
}

// An unnamed file: its descriptor and its path under /proc.
struct UnnamedFile {
  int fd = -1;
  char proc_path[32] = "";
};

UnnamedFile unnamed_file(int fd) {
  UnnamedFile file{.fd = fd};
  std::snprintf(file.proc_path, sizeof(file.proc_path), "/proc/self/fd/%d", fd);
  return file;
}

// Gives the unnamed file the name name in dir_fd: through its path under /proc, or, where /proc
// is not mounted, by the descriptor itself (which needs privilege). Returns 0 or an errno
// value; ENOTSUP when neither way is open to this process.
int link_unnamed(const UnnamedFile &file, int dir_fd, const char *name) {
  if (::linkat(AT_FDCWD, file.proc_path, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
  if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return error;
  if (::linkat(file.fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return 0;
  return errno == ENOENT || errno == EPERM ? ENOTSUP : errno;
}

// Gives the new file its own owner, group and mode before it is named: those of the file it
// replaces (the owner and group only where this process may set them, as user 0 may). A new
// output was created with the usual mode already.
int take_over_status(int fd, const Replaced &replaced) {
  if (!replaced.exists) return 0;
  const struct stat &old = replaced.status;
  // Not being allowed to give the file away is no failure: the map is still the map.
  (void)::fchown(fd, old.st_uid, old.st_gid);
  // After the owner, because changing the owner clears the set-user and set-group bits.
  return ::fchmod(fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// Writes, syncs and gives the status of the replaced file to the new file fd.
int fill_new_file(int fd, ImagePieces image, const Replaced &replaced) {
  if (int error = take_over_status(fd, replaced); error != 0) return error;
  if (!write_all(fd, image)) return errno;
  if (::fsync(fd) != 0) return errno;
  return 0;
}

int sync_dir(const OutputDir &dir) {
  return dir.syncable && ::fsync(dir.fd.get()) != 0 ? errno : 0;
}

// The compiler's process-wide state: the named temporary file that the signal handlers remove
// and the handlers they stand in for. It holds something only while a named temporary file
// exists, and is written only while the ending signals are held; the handlers read it.
struct NamedTempState {
  volatile sig_atomic_t armed = 0;
  int dir_fd = -1;
  char name[NAME_MAX + 1] = "";
  struct sigaction saved_actions[std::size(kEndingSignals)] = {};
};
NamedTempState named_temp;

void remove_pending_temp_and_end(int sig) {
  if (named_temp.armed) ::unlinkat(named_temp.dir_fd, named_temp.name, 0);
  named_temp.armed = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); i++) {
    if (kEndingSignals[i] == sig) ::sigaction(sig, &named_temp.saved_actions[i], nullptr);
  }
  ::raise(sig);  // held until the handler returns, then handled as it was before
}

// Installs the handlers that remove the named temporary file, for the signals that are not
// ignored, while it lives; restores the old handlers at the end.
class TempRemovalHandlers {
 public:
  TempRemovalHandlers() {
    struct sigaction action {};
    action.sa_handler = remove_pending_temp_and_end;
    sigemptyset(&action.sa_mask);
    for (int sig : kEndingSignals)
      sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < std::size(kEndingSignals); i++) {
      ::sigaction(kEndingSignals[i], nullptr, &named_temp.saved_actions[i]);
      installed_[i] = named_temp.saved_actions[i].sa_handler != SIG_IGN;
      if (installed_[i]) ::sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  ~TempRemovalHandlers() {
    for (size_t i = 0; i < std::size(kEndingSignals); i++) {
      if (installed_[i]) ::sigaction(kEndingSignals[i], &named_temp.saved_actions[i], nullptr);
    }
  }
  TempRemovalHandlers(const TempRemovalHandlers &) = delete;
  TempRemovalHandlers &operator=(const TempRemovalHandlers &) = delete;

 private:
  bool installed_[std::size(kEndingSignals)] = {};
};

// Replaces the output through a hidden named file beside it.
Result<Done> replace_through_named_file(const char *output_path, const OutputDir &dir,
                                        const char *name, ImagePieces image,
                                        const Replaced &replaced) {
  TempRemovalHandlers handlers;
  FileDescriptor fd;
  {
    EndingSignalsHeld held;
    // A new output gets the usual mode for a created file; a replaced one gets its own later.
    const mode_t create_mode = replaced.exists ? 0600 : 0666;
    for (int tries = 0; tries < kTempNameTries && fd.get() < 0; tries++) {
      make_temp_name(dir.fd.get(), name, named_temp.name);
      fd = FileDescriptor(::openat(dir.fd.get(), named_temp.name,
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode));
      if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) return open_output_failure(output_path, errno);
    named_temp.dir_fd = dir.fd.get();
    named_temp.armed = 1;
  }
  int error = fill_new_file(fd.get(), image, replaced);
  if (fd.close() != 0 && error == 0) error = errno;
  {
    EndingSignalsHeld held;
    if (error == 0 && ::renameat(dir.fd.get(), named_temp.name, dir.fd.get(), name) != 0)
      error = errno;
    if (error != 0) ::unlinkat(dir.fd.get(), named_temp.name, 0);
    named_temp.armed = 0;
  }
  if (error == 0) error = sync_dir(dir);
  if (error != 0) return write_failure(output_path, error);
  return Done{};
}

// Names the unnamed file as name in dir_fd, replacing the file of that name: under a temporary
// name that is then renamed over it. Returns 0 or an errno value. Calls nothing but the system
// (it runs in a vfork child).
int replace_by_unnamed_file(const UnnamedFile &file, int dir_fd, const char *name) {
  char temp[NAME_MAX + 1];
  int error = EEXIST;
  for (int tries = 0; tries < kTempNameTries && error == EEXIST; tries++) {
    make_temp_name(dir_fd, name, temp);
    error = link_unnamed(file, dir_fd, temp);
  }
  if (error != 0) return error;
  if (::renameat(dir_fd, temp, dir_fd, name) != 0) {
    error = errno;
    ::unlinkat(dir_fd, temp, 0);
  }
  return error;
}

// Whether name in dir_fd is now the file fd.
bool names_file(int dir_fd, const char *name, int fd) {
  struct stat named;
  struct stat file;
  return ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &file) == 0 &&
         named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

// Runs replace_by_unnamed_file in a child that shares this process's memory and holds it until
// the child ends (vfork). A SIGKILL that ends the compiler between the link and the rename does
// not end the child, so the complete map is never left behind under its temporary name. Where
// no child can be made, the calls run here. Returns 0 or an errno value.
int replace_in_child(const UnnamedFile &file, int dir_fd, const char *name) {
  const pid_t child = ::vfork();
  if (child == 0) ::_exit(replace_by_unnamed_file(file, dir_fd, name));
  if (child < 0) return replace_by_unnamed_file(file, dir_fd, name);
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  // The exit status carries the error; where it cannot be had (a caller that ignores SIGCHLD),
  // the name itself tells whether the child finished its work.
  if (waited == child && WIFEXITED(status)) return WEXITSTATUS(status);
  return names_file(dir_fd, name, file.fd) ? 0 : EIO;
}

// Names the unnamed file as the output: by one link when there is nothing to replace (which
// leaves nothing behind whenever it is stopped), else through replace_in_child.
int name_unnamed_file(int fd, int dir_fd, const char *name, bool replacing) {
  const UnnamedFile file = unnamed_file(fd);
  if (!replacing) {
    const int error = link_unnamed(file, dir_fd, name);
    if (error != EEXIST) return error;  // EEXIST: created meanwhile, replaced like any other
  }
  return replace_in_child(file, dir_fd, name);
}

// The result of trying the unnamed file: done (or failed), or not possible on this file
// system, in which case nothing was changed.
struct UnnamedOutcome {
  bool supported = true;
  Result<Done> result = Done{};
};

UnnamedOutcome replace_through_unnamed_file(const char *output_path, const OutputDir &dir,
                                            const char *name, ImagePieces image,
                                            const Replaced &replaced) {
  const mode_t create_mode = replaced.exists ? 0600 : 0666;
  FileDescriptor fd(::openat(dir.fd.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, create_mode));
  if (fd.get() < 0) {
    // Refused by the file system (or the kernel): the named file will do.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return {.supported = false};
    return {.result = open_output_failure(output_path, errno)};
  }
  if (int error = fill_new_file(fd.get(), image, replaced); error != 0)
    return {.result = write_failure(output_path, error)};  // the unnamed file goes with fd

  int error = 0;
  {
    EndingSignalsHeld held;
    error = name_unnamed_file(fd.get(), dir.fd.get(), name, replaced.exists);
  }
  if (error == ENOTSUP) return {.supported = false};
  if (error == 0) error = sync_dir(dir);
  if (error != 0) return {.result = write_failure(output_path, error)};
  return {};
}

// Writes the image straight into an existing output that is not a regular file.
Result<Done> write_in_place(const char *output_path, ImagePieces image) {
  FileDescriptor fd(::open(output_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return open_output_failure(output_path, errno);
  if (!write_all(fd.get(), image)) return write_failure(output_path, errno);
  if (fd.close() != 0) return write_failure(output_path, errno);
  return Done{};
}

}  // namespace

Table Table::filled(uint16_t value) {
  Table table;
  table.entries_.reset(static_cast<uint16_t *>(std::malloc(kBytes)));
  if (table.entries_) std::fill_n(table.entries_.get(), map_format::kTableEntries, value);
  return table;
}

void read_line(char **cursor, char *dest, size_t size) {
  const char *p = *cursor;
  const size_t len = std::strcspn(p, kLineEnds);  // stops at the text's NUL too
  if (size > 0) {
    const size_t kept = len < size - 1 ? len : size - 1;  // bytes past size - 1 are skipped
    std::memcpy(dest, p, kept);
    dest[kept] = '\0';
  }
  p += len;
  if (is_line_end(*p)) p++;
  *cursor = const_cast<char *>(p);
}

Result<InputText> read_input(const char *input_path) {
  DataFile input = DataFile::open(input_path, DataFile::Fifo::kWaitForWriter);
  if (!input.is_open()) return open_failure(input, input_path);
  if (!has_size(input)) return read_until_end(input, input_path);
  const size_t size = static_cast<size_t>(input.size());

  MallocText text(static_cast<char *>(std::malloc(size + 1)));
  if (!text) return Failure{.kind = Kind::kNoMemory, .size = size + 1};
  errno = 0;  // a file that shrank after the stat gives a short count and no error number
  if (input.read_up_to(text.get(), size) != static_cast<ssize_t>(size)) {
    return read_failure(input_path, errno);
  }
  text[size] = '\0';
  return InputText{std::move(text), size, identity_of(input.status())};
}

Result<CleanedText> clean_data(MallocText text, size_t size) {
  MallocText cleaned(static_cast<char *>(std::malloc(size + 1)));
  if (!cleaned) return Failure{.kind = Kind::kNoMemory, .size = size + 1};
  cleaned[0] = '\0';

  int line_count = 0;
  size_t used = 0;
  char *cursor = text.get();
  if (size >= kUtf8ByteOrderMarkSize &&
      std::memcmp(cursor, kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize) == 0) {
    cursor += kUtf8ByteOrderMarkSize;
  }
  while (*cursor != '\0') {
    // Each line is read straight to where it is kept. It fits: the kept lines are never longer
    // than the input they came from, so the write position never passes the read position.
    assert(used <= static_cast<size_t>(cursor - text.get()));
    char *line = cleaned.get() + used;
    read_line(&cursor, line, kLineSize);
    size_t length = 0;
    const char *start = clean_line(line, &length);
    if (length == 0) continue;  // nothing left: the next line overwrites it
    if (start != line) std::memmove(line, start, length + 1);
    used += length + 1;
    line_count++;
  }
  assert(used <= size + 1);
  return CleanedText{std::move(cleaned), line_count};
}

bool parse_uint16(const char *token, uint16_t *value) {
  if (parse_short_hex(token, value)) return true;
  char *end = nullptr;
  errno = 0;
  const long parsed = std::strtol(token, &end, 0);
  if (end == token) return false;
  // Taken as unsigned, a negative value is huge and rejected with the rest.
  if (static_cast<unsigned long>(parsed) > 0xFFFFul) return false;
  *value = static_cast<uint16_t>(parsed);
  return true;
}

Result<MapTables> initial_tables() {
  MapTables tables;
  tables.cp_to_ucs2 = Table::filled(map_format::kNoUcs2);
  if (tables.cp_to_ucs2.empty()) return Failure{.kind = Kind::kNoMemory, .size = Table::kBytes};
  tables.ucs2_to_cp = Table::filled(map_format::kNoMapping);
  if (tables.ucs2_to_cp.empty()) return Failure{.kind = Kind::kNoMemory, .size = Table::kBytes};
  tables.ucs2_to_cp[0] = 0;
  return tables;
}

LineValues read_values(const char *line) {
  char token[kTokenSize];
  char *cursor = const_cast<char *>(line);  // next_token only reads the text it scans
  LineValues values;
  if (!next_token(&cursor, token, nullptr, sizeof(token))) return {.reason = kNoFirstValue};
  if (!parse_uint16(token, &values.first)) return {.reason = kBadFirstValue};
  values.count = 1;
  if (!next_token(&cursor, token, nullptr, sizeof(token))) return values;
  if (!parse_uint16(token, &values.second)) return {.reason = kBadSecondValue};
  values.count = 2;
  return values;
}

LineValues read_values_quickly(const char *line) {
  LineValues values;
  const char *p = line;
  if (!read_usual_value(&p, &values.first)) return read_values(line);
  values.count = 1;
  while (is_blank_separator(*p))
    p++;
  if (*p == '\0') return values;
  if (!read_usual_value(&p, &values.second)) return read_values(line);
  values.count = 2;
  return values;  // what follows the second value is never read
}

Result<MapTables> parse_mapping(const char *cleaned, int line_count, const char *input_path) {
  Result<MapTables> initial = initial_tables();
  if (!initial.ok()) return initial.failure();
  MapTables &tables = initial.value();
  const char *line = cleaned;
  for (int i = 0; i < line_count; i++, line += std::strlen(line) + 1) {
    const LineValues values = read_values_quickly(line);
    if (values.reason != nullptr) return parse_failure(line, values.reason, input_path);
    apply_line(values, tables);
  }
  return std::move(tables);
}

namespace {

// Reads one line of the text, from line to line_end (where a line feed, a Ctrl-Z or a NUL
// lies), into the tables. False with *failure when the line fails.
bool take_line(const char *line, const char *line_end, MapTables &tables, const char *input_path,
               Failure *failure) {
  LineValues values;
  if (!read_usual_raw_line(line, line_end, &values)) {
    // The specified way: the line through the line buffer, cleaned, then read.
    char kept[kLineSize];
    char *cursor = const_cast<char *>(line);  // read_line only reads the text
    read_line(&cursor, kept, sizeof(kept));
    size_t length = 0;
    const char *cleaned = clean_line(kept, &length);
    if (length == 0) return true;
    values = read_values(cleaned);
    if (values.reason != nullptr) {
      *failure = parse_failure(cleaned, values.reason, input_path);
      return false;
    }
  }
  apply_line(values, tables);
  return true;
}

// Where the line at p ends: its line feed or Ctrl-Z, or end (where a NUL lies). Without a
// Ctrl-Z in the text every line ends at a line feed, which memchr finds fastest.
const char *line_end_of(const char *p, const char *end, bool ctrl_z) {
  if (ctrl_z) return p + std::strcspn(p, kLineEnds);
  const void *line_feed = std::memchr(p, kLineFeed, static_cast<size_t>(end - p));
  return line_feed != nullptr ? static_cast<const char *>(line_feed) : end;
}

bool skip_byte_order_mark(const char **p, const char *end) {
  if (static_cast<size_t>(end - *p) < kUtf8ByteOrderMarkSize ||
      std::memcmp(*p, kUtf8ByteOrderMark, kUtf8ByteOrderMarkSize) != 0) {
    return false;
  }
  *p += kUtf8ByteOrderMarkSize;
  return true;
}

}  // namespace

Result<MapTables> compile_text(const char *text, size_t size, const char *input_path) {
  Result<MapTables> initial = initial_tables();
  if (!initial.ok()) return initial.failure();
  MapTables &tables = initial.value();
  const char *p = text;
  const char *text_end = text + std::strlen(text);  // a NUL ends the text
  // The mark is looked for in the text's first bytes even when a NUL ends the text sooner.
  skip_byte_order_mark(&p, text + std::min(size, kUtf8ByteOrderMarkSize));
  const bool ctrl_z = std::memchr(p, kCtrlZ, static_cast<size_t>(text_end - p)) != nullptr;
  Failure failure;
  while (p < text_end) {
    const char *line_end = line_end_of(p, text_end, ctrl_z);
    if (!take_line(p, line_end, tables, input_path, &failure)) return failure;
    p = line_end < text_end ? line_end + 1 : text_end;
  }
  return std::move(tables);
}

namespace {

// The input as a window of its text: the bytes not compiled yet, followed by a NUL.
class TextWindow {
 public:
  TextWindow(const TextReader &reader, std::span<char> window)
      : reader_(reader), window_(window), unread_(reader.size) {}

  char *begin() { return window_.data(); }
  char *end() { return window_.data() + filled_; }
  bool full() const { return filled_ == window_.size() - 1; }
  // Whether the text ends at end(): the input has ended, or a NUL has ended the text.
  bool text_ended() const { return text_ended_; }

  // Moves the bytes from `from` to the end to the window's start, and reads after them as much
  // of the text as fits. False with *error when the input cannot be read.
  bool refill(const char *from, int *error) {
    filled_ = static_cast<size_t>(end() - from);
    std::memmove(window_.data(), from, filled_);
    if (!text_ended_) {
      char *at = end();
      const ssize_t got = read_some(at, window_.size() - 1 - filled_, error);
      if (got < 0) return false;
      const void *nul = std::memchr(at, '\0', static_cast<size_t>(got));
      filled_ = nul != nullptr ? static_cast<size_t>(static_cast<const char *>(nul) - begin())
                               : filled_ + static_cast<size_t>(got);
      text_ended_ = nul != nullptr || input_ended_;
    }
    window_[filled_] = '\0';
    return true;
  }

  // Reads what is left of an input of known size after the text has ended at a NUL or a line
  // has failed, so that a file that cannot be read whole still fails as unreadable.
  bool drain(int *error) {
    filled_ = 0;
    text_ended_ = true;
    while (!input_ended_) {
      if (read_some(window_.data(), window_.size() - 1, error) < 0) return false;
    }
    return true;
  }

 private:
  // Reads up to limit bytes at p, no more than the input's size leaves; -1 with *error on a
  // failed read, and for an input of known size that ends before it.
  ssize_t read_some(char *p, size_t limit, int *error) {
    const size_t wanted = std::min(limit, unread_);
    errno = 0;  // a file that ends before its size gives a short count and no error number
    const ssize_t got = wanted == 0 ? 0 : reader_.read_up_to(p, wanted);
    if (got < 0) {
      *error = errno;
      return -1;
    }
    if (unread_ != kUnknownSize) unread_ -= static_cast<size_t>(got);
    if (static_cast<size_t>(got) < wanted || unread_ == 0) input_ended_ = true;
    if (input_ended_ && unread_ != kUnknownSize && unread_ != 0) {
      *error = errno;
      return -1;
    }
    return got;
  }

  const TextReader &reader_;
  std::span<char> window_;
  size_t unread_;
  size_t filled_ = 0;
  bool input_ended_ = false;
  bool text_ended_ = false;
};

// The first kLineSize - 1 bytes of a line longer than the window, which are all that the line
// buffer keeps of it, gathered as the line passes through the window.
struct LongLine {
  std::array<char, kLineSize> kept{};
  size_t size = 0;
  bool active = false;

  void add(const char *from, const char *to) {
    const size_t n = std::min(static_cast<size_t>(to - from), kept.size() - 1 - size);
    std::memcpy(kept.data() + size, from, n);
    size += n;
  }
  // The line gathered, NUL-terminated; the next long line starts empty.
  const char *finish() {
    kept[size] = '\0';
    active = false;
    size = 0;
    return kept.data();
  }
};

// Compiles the lines of the text that passes through the window into the tables. False with
// *failure at the first line or read that fails.
bool compile_window(TextWindow &text, MapTables &tables, const char *input_path, Failure *failure) {
  int error = 0;
  if (!text.refill(text.begin(), &error)) {
    *failure = read_failure(input_path, error);
    return false;
  }
  const char *p = text.begin();
  skip_byte_order_mark(&p, text.end());
  LongLine long_line;
  for (;;) {
    const char *end = text.end();
    const bool ctrl_z = std::memchr(p, kCtrlZ, static_cast<size_t>(end - p)) != nullptr;
    while (p < end || long_line.active) {
      const char *line_end = line_end_of(p, end, ctrl_z);
      const bool complete = line_end < end || text.text_ended();
      if (long_line.active) {
        long_line.add(p, line_end);
        if (!complete) {
          p = end;
          break;
        }
        const size_t size = long_line.size;
        const char *line = long_line.finish();
        if (!take_line(line, line + size, tables, input_path, failure)) return false;
      } else {
        if (!complete) break;
        if (!take_line(p, line_end, tables, input_path, failure)) return false;
      }
      p = line_end < end ? line_end + 1 : end;
    }
    if (text.text_ended()) return true;
    if (!long_line.active && p == text.begin() && text.full()) {
      long_line.active = true;  // no line end in the whole window
      long_line.add(p, end);
      p = end;
    }
    if (!text.refill(p, &error)) {
      *failure = read_failure(input_path, error);
      return false;
    }
    p = text.begin();
  }
}

}  // namespace

Result<MapTables> compile_stream(const TextReader &reader, std::span<char> window,
                                 const char *input_path) {
  assert(window.size() > kUtf8ByteOrderMarkSize || window.size() > reader.size);
  TextWindow text(reader, window);
  Failure failure;
  Result<MapTables> initial = initial_tables();
  bool compiled = false;
  if (!initial.ok()) {
    failure = initial.failure();
  } else {
    compiled = compile_window(text, initial.value(), input_path, &failure);
  }
  // As when a file is read whole before it is compiled, a file that cannot be read to its size
  // fails as such, whatever its lines hold. An input of unknown size is read no further than
  // its text: it may never end (/dev/zero), and nothing past a NUL or a failed line can change
  // the result.
  if (reader.size != kUnknownSize && failure.kind != Kind::kRead) {
    if (int error = 0; !text.drain(&error)) return read_failure(input_path, error);
  }
  if (!compiled) return failure;
  return std::move(initial.value());
}

Result<CompiledInput> compile_input(const char *input_path, size_t window_size) {
  DataFile input = DataFile::open(input_path, DataFile::Fifo::kWaitForWriter);
  if (!input.is_open()) return open_failure(input, input_path);
  const bool sized = has_size(input);
  const size_t size = sized ? static_cast<size_t>(input.size()) : kUnknownSize;
  // A sized text gets the block it would be read whole into, so that a text too large for the
  // memory fails as it always has; only the block's first window is ever used, so no more of
  // it is ever touched.
  const size_t block_size = sized ? size + 1 : window_size;
  MallocText block(static_cast<char *>(std::malloc(block_size)));
  if (!block) return Failure{.kind = Kind::kNoMemory, .size = block_size};
  const TextReader reader{
      .read_up_to = [&input](char *buffer,
                             size_t limit) { return input.read_up_to(buffer, limit); },
      .size = size};
  Result<MapTables> tables =
      compile_stream(reader, {block.get(), std::min(block_size, window_size)}, input_path);
  if (!tables.ok()) return tables.failure();
  return CompiledInput{std::move(tables.value()), identity_of(input.status())};
}

MapHeader map_header(const char *codepage, map_format::Form form) {
  MapHeader header{};
  unsigned char *p = header.data();
  zelko::byteorder::store_le16(p + map_format::kVersionOffset, map_format::kVersion);
  char name[map_format::kNameSize] = {};
  safe_strcpy(name, codepage, map_format::kNameLimit);
  std::memcpy(p + map_format::kNameOffset, name, map_format::kNameSize);
  p[map_format::kNameOffset + map_format::kNameLimit] = 0;
  zelko::byteorder::store_le32(p + map_format::kCpLengthOffset,
                               static_cast<uint32_t>(map_format::cp_table_bytes(form)));
  zelko::byteorder::store_le32(p + map_format::kUcsLengthOffset,
                               static_cast<uint32_t>(map_format::kTableBytes));
  return header;
}

Result<std::vector<unsigned char>> assemble_image(const char *codepage, const MapTables &tables) {
  const map_format::Form form = tables.form();
  std::vector<unsigned char> image;
  try {
    image.assign(map_format::file_size(form), 0);
  } catch (const std::bad_alloc &) {
    return Failure{.kind = Kind::kNoOutputMemory, .size = map_format::file_size(form)};
  }
  unsigned char *p = image.data();
  const MapHeader header = map_header(codepage, form);
  std::memcpy(p, header.data(), header.size());
  put_table(p + map_format::kCpTableOffset, tables.cp_to_ucs2, map_format::cp_entries(form));
  put_table(p + map_format::ucs_table_offset(form), tables.ucs2_to_cp, map_format::kTableEntries);
  return image;
}

Result<Done> write_output(const char *output_path, std::span<const unsigned char> image,
                          const FileIdentity &input, TempFile temp) {
  const std::span<const unsigned char> pieces[] = {image};
  return write_output(output_path, pieces, input, temp);
}

Result<Done> write_output(const char *output_path, ImagePieces image, const FileIdentity &input,
                          TempFile temp) {
  PathText file;
  if (int error = follow_links(output_path, file); error != 0)
    return open_output_failure(output_path, error);
  Replaced replaced;
  replaced.exists = ::stat(file, &replaced.status) == 0;
  if (replaced.exists && input.known && replaced.status.st_dev == input.device &&
      replaced.status.st_ino == input.inode) {
    return open_output_failure(output_path, EINVAL);  // the map would destroy its own source
  }
  if (replaced.exists && !S_ISREG(replaced.status.st_mode))
    return write_in_place(output_path, image);

  PathParts parts;
  if (int error = split_path(file, parts); error != 0)
    return open_output_failure(output_path, error);
  OutputDir dir;
  if (int error = open_dir(parts.dir, dir); error != 0)
    return open_output_failure(output_path, error);
  if (temp == TempFile::kUnnamed) {
    UnnamedOutcome unnamed =
        replace_through_unnamed_file(output_path, dir, parts.name, image, replaced);
    if (unnamed.supported) return std::move(unnamed.result);
  }
  return replace_through_named_file(output_path, dir, parts.name, image, replaced);
}

Result<Done> do_compile(const char *codepage, const char *input_path, const char *output_path) {
  Result<CompiledInput> input = compile_input(input_path);
  if (!input.ok()) return input.failure();
  const MapTables &map = input.value().tables;
  if constexpr (std::endian::native == std::endian::little) {
    // The tables in memory are the file's bytes: written straight from them, without an image.
    const map_format::Form form = map.form();
    const MapHeader header = map_header(codepage, form);
    const std::span<const unsigned char> pieces[] = {
        header, table_bytes(map.cp_to_ucs2, map_format::cp_table_bytes(form)),
        table_bytes(map.ucs2_to_cp, map_format::kTableBytes)};
    return write_output(output_path, pieces, input.value().identity);
  } else {
    Result<std::vector<unsigned char>> image = assemble_image(codepage, map);
    if (!image.ok()) return image.failure();
    return write_output(output_path, image.value(), input.value().identity);
  }
}

namespace {
constexpr const char *kUsageFormat = "Usage is : %s <codepage> <inputfile> <outputfile>\n";
}  // namespace

Failure usage_failure(const char *program) {
  return Failure{.kind = Kind::kUsage, .path = program};
}

void print_failure(std::FILE *out, const Failure &f) {
  switch (f.kind) {
    case Kind::kUsage:
      std::fprintf(out, kUsageFormat, f.path);
      break;
    case Kind::kNoStatus:
      std::fprintf(out, "%s: failed to get the file size for file %s. Error was %s\n", prog_name,
                   f.path, std::strerror(f.error));
      break;
    case Kind::kCannotOpen:
      std::fprintf(out, "%s: cannot open file %s for input.\n", prog_name, f.path);
      break;
    case Kind::kNoMemory:
      std::fprintf(out, "%s: malloc fail for size %zu.\n", prog_name, f.size);
      break;
    case Kind::kRead:
      std::fprintf(out, "%s: read failed for file %s. Error was %s.\n", prog_name, f.path,
                   std::strerror(f.error));
      break;
    case Kind::kParse:
      std::fprintf(out, "%s: In file %s : %s whilst parsing line \n%s\n", prog_name, f.path,
                   f.reason, f.line.data());
      break;
    case Kind::kNoOutputMemory:
      std::fprintf(out, "%s: output buffer malloc fail for size %zu.\n", prog_name, f.size);
      break;
    case Kind::kOpenOutput:
      std::fprintf(out, "%s: Cannot open output file %s. Error was %s.\n", prog_name, f.path,
                   std::strerror(f.error));
      break;
    case Kind::kWriteOutput:
      std::fprintf(out, "%s: Cannot write output file %s. Error was %s.\n", prog_name, f.path,
                   std::strerror(f.error));
      break;
  }
}

void print_help(std::FILE *out, const char *program) {
  std::fprintf(out, kUsageFormat, program);
  std::fputs(
      "Compiles a mapping text into a Unicode map file.\n"
      "  codepage    the code page name stored in the map, at most 19 characters; a server\n"
      "              loads the map of code page N from unicode_map.N\n"
      "  inputfile   the mapping text: one code page value and one UCS-2 value per line\n"
      "  outputfile  the map; an existing file is replaced atomically\n"
      "Prints nothing on success; a failure prints one message and exits with status 1.\n",
      out);
}

void print_version(std::FILE *out) {
  std::fputs("cpforge " ZELKO_VERSION "\n", out);
}

}  // namespace cpforge
