// The map compiler: reads a mapping text whole, cleans it into packed lines, parses one or two
// numbers per line into both tables and writes the Unicode map file. Every failure writes one
// message to standard error and ends the process with status 1.
//
// The output never holds a half-written map: the image goes to a temporary file in the
// output's directory, which is synced, closed and renamed over the output. Only an output that
// exists and is no regular file (a FIFO, /dev/stdout) is written directly.

#include "mapcompile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../lib/file_io.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

namespace cpforge {

const char *prog_name = "cpforge";

namespace {

using zelko_detail::FileDescriptor;

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
using MallocBuffer = std::unique_ptr<char, FreeDeleter>;

[[noreturn]] void fail(const char *format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::exit(1);
}

bool is_line_end(char c) {
  return c == kLineFeed || c == kCtrlZ;
}
constexpr const char kLineEnds[] = {kLineFeed, kCtrlZ, '\0'};

void put_le16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put_le32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; i++)
    p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

void put_table(unsigned char *p, const std::vector<uint16_t> &table, size_t entries) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, table.data(), entries * sizeof(uint16_t));
  } else {
    for (size_t i = 0; i < entries; i++)
      put_le16(p + 2 * i, table[i]);
  }
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The form of nearly every value in a mapping text, "0x" and one to four hex digits, read
// without strtol. Anything else (more digits, blanks, signs, other bases) is left to strtol,
// which gives the same value for this form.
bool parse_short_hex(const char *token, uint16_t *value) {
  if (token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return false;
  unsigned v = 0;
  int digits = 0;
  for (const char *p = token + 2; digits <= 4; p++, digits++) {
    const int d = hex_digit_value(*p);
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned>(d);
  }
  if (digits == 0 || digits > 4) return false;
  *value = static_cast<uint16_t>(v);
  return true;
}

// Writes all of data, going on after partial writes. Returns false with errno set, or with
// errno ENOSPC when the file stopped taking bytes.
bool write_all(int fd, const unsigned char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Reads size bytes of fd into buf. Returns the count read, or -1 with errno set.
ssize_t read_whole(int fd, char *buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

[[noreturn]] void fail_write(const char *output_path, int error) {
  fail("%s: Cannot write output file %s. Error was %s.\n", prog_name, output_path,
       std::strerror(error));
}

[[noreturn]] void fail_open_output(const char *output_path, int error) {
  fail("%s: Cannot open output file %s. Error was %s.\n", prog_name, output_path,
       std::strerror(error));
}

// Writes the image straight into an existing output that is not a regular file.
void write_in_place(const char *output_path, const std::vector<unsigned char> &image) {
  FileDescriptor fd(::open(output_path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (fd.get() < 0) fail_open_output(output_path, errno);
  if (!write_all(fd.get(), image.data(), image.size())) fail_write(output_path, errno);
  if (fd.close() != 0) fail_write(output_path, errno);
}

// The path that a rename must replace: a symbolic link is followed, so the map lands where
// the link points and the link stays.
std::string rename_target(const char *output_path) {
  struct stat st;
  if (::lstat(output_path, &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(output_path, nullptr));
    if (resolved) return resolved.get();
  }
  return output_path;
}

// A hidden name beside path: "<dir>/.<base>.XXXXXX", for mkstemp.
std::string temp_template_beside(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + ".XXXXXX";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
}

// The mode a newly created output gets: what open(..., 0666) would give under the umask, or
// the mode of the file being replaced.
mode_t output_mode(const std::string &target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes the image to a temporary file beside the target and renames it over the target.
// On any failure the temporary file is removed and the target is left as it was.
void write_replacing(const char *output_path, const std::vector<unsigned char> &image) {
  const std::string target = rename_target(output_path);
  std::string temp = temp_template_beside(target);
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) fail_open_output(output_path, errno);

  int error = 0;
  if (::fchmod(fd.get(), output_mode(target)) != 0 ||
      !write_all(fd.get(), image.data(), image.size()) || ::fsync(fd.get()) != 0) {
    error = errno;
  }
  if (fd.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    fail_write(output_path, error);
  }
}

bool exists_as_non_regular(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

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

int clean_data(char **text, size_t size) {
  MallocBuffer cleaned(static_cast<char *>(std::malloc(size + 1)));
  if (!cleaned) {
    fail("%s: malloc fail for size %zu.\n", prog_name, size + 1);
  }
  cleaned.get()[0] = '\0';

  int line_count = 0;
  size_t used = 0;
  char *cursor = *text;
  char line[kLineSize];
  while (*cursor != '\0') {
    read_line(&cursor, line, sizeof(line));
    if (char *comment = multibyte_strchr(line, '#'); comment != nullptr) *comment = '\0';
    const char *start = line;
    while (*start == ' ' || *start == '\t')
      start++;
    if (*start == '\0') continue;
    // A cleaned line is never longer than the input it came from, so room is always left;
    // the guard keeps the arithmetic honest all the same.
    if (used >= size) break;
    safe_strcpy(cleaned.get() + used, start, size - used);
    used += std::strlen(cleaned.get() + used) + 1;
    line_count++;
  }
  std::free(*text);
  *text = cleaned.release();
  return line_count;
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

bool parse_mapping(const char *cleaned, int line_count, MapTables &tables, ParseFailure *failure) {
  const char *line = cleaned;
  char token[kTokenSize];
  for (int i = 0; i < line_count; i++, line += std::strlen(line) + 1) {
    char *cursor = const_cast<char *>(line);
    uint16_t cp = 0;
    uint16_t ucs = 0;
    const char *reason = nullptr;
    if (!next_token(&cursor, token, nullptr, sizeof(token))) {
      reason = kNoFirstValue;
    } else if (!parse_uint16(token, &cp)) {
      reason = kBadFirstValue;
    } else {
      if (cp > 0xFF) tables.two_byte = true;
      if (!next_token(&cursor, token, nullptr, sizeof(token))) continue;  // maps nothing
      if (!parse_uint16(token, &ucs)) {
        reason = kBadSecondValue;
      } else {
        tables.cp_to_ucs2[cp] = ucs;
        tables.ucs2_to_cp[ucs] = cp;
        continue;
      }
    }
    if (failure != nullptr) *failure = ParseFailure{reason, line};
    return false;
  }
  return true;
}

std::vector<unsigned char> assemble_image(const char *codepage, const MapTables &tables) {
  const size_t cp_entries = tables.two_byte ? kTableEntries : kSingleByteEntries;
  std::vector<unsigned char> image(tables.two_byte ? kTwoByteFileSize : kSingleByteFileSize, 0);
  unsigned char *p = image.data();
  put_le16(p, kMapVersion);
  char name[kNameFieldSize] = {};
  safe_strcpy(name, codepage, kNameLimit);
  std::memcpy(p + kNameFieldOffset, name, kNameFieldSize);
  p[kNameFieldOffset + kNameLimit] = 0;
  put_le32(p + kCpLengthOffset, static_cast<uint32_t>(cp_entries * 2));
  put_le32(p + kUcsLengthOffset, static_cast<uint32_t>(kTableBytes));
  put_table(p + kHeaderSize, tables.cp_to_ucs2, cp_entries);
  put_table(p + kHeaderSize + cp_entries * 2, tables.ucs2_to_cp, kTableEntries);
  return image;
}

void parse_error(const char *line, const char *input_path, const char *reason) {
  fail("%s: In file %s : %s whilst parsing line \n%s\n", prog_name, input_path, reason, line);
}

void unicode_map_usage(const char *program) {
  fail("Usage is : %s <codepage> <inputfile> <outputfile>\n", program);
}

int do_compile(const char *codepage, const char *input_path, const char *output_path) {
  struct stat st;
  if (::stat(input_path, &st) != 0) {
    fail("%s: failed to get the file size for file %s. Error was %s\n", prog_name, input_path,
         std::strerror(errno));
  }
  const size_t size = static_cast<size_t>(st.st_size);

  FileDescriptor input(::open(input_path, O_RDONLY));
  if (input.get() < 0) fail("%s: cannot open file %s for input.\n", prog_name, input_path);

  auto *text = static_cast<char *>(std::malloc(size + 1));
  if (text == nullptr) fail("%s: malloc fail for size %zu.\n", prog_name, size + 1);
  MallocBuffer text_owner(text);
  errno = 0;  // a file that shrank after the stat gives a short count and no error number
  if (read_whole(input.get(), text, size) != static_cast<ssize_t>(size)) {
    const int error = errno;
    fail("%s: read failed for file %s. Error was %s.\n", prog_name, input_path,
         std::strerror(error));
  }
  text[size] = '\0';

  text_owner.release();
  const int line_count = clean_data(&text, size);
  text_owner.reset(text);

  MapTables tables;
  ParseFailure failure;
  if (!parse_mapping(text, line_count, tables, &failure)) {
    parse_error(failure.line, input_path, failure.reason);
  }
  std::vector<unsigned char> image;
  try {
    image = assemble_image(codepage, tables);
  } catch (const std::bad_alloc &) {
    fail("%s: output buffer malloc fail for size %zu.\n", prog_name,
         tables.two_byte ? kTwoByteFileSize : kSingleByteFileSize);
  }
  input.close();

  if (exists_as_non_regular(output_path)) {
    write_in_place(output_path, image);
  } else {
    write_replacing(output_path, image);
  }
  return 0;
}

}  // namespace cpforge
