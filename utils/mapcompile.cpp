// The map compiler: reads a mapping text whole, cleans it into packed lines, parses one or two
// numbers per line into both tables and writes the Unicode map file. Each step hands its
// failure back; the messages are written in one place, print_failure, which main calls.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "../lib/byteorder.h"
#include "../lib/file_io.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

namespace cpforge {

const char *prog_name = "cpforge";

namespace {

using zelko_detail::DataFile;
using zelko_detail::FileDescriptor;
using Kind = Failure::Kind;

bool is_line_end(char c) {
  return c == kLineFeed || c == kCtrlZ;
}
constexpr const char kLineEnds[] = {kLineFeed, kCtrlZ, '\0'};

void put_table(unsigned char *p, const std::vector<uint16_t> &table, size_t entries) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, table.data(), entries * sizeof(uint16_t));
  } else {
    for (size_t i = 0; i < entries; i++)
      zelko::byteorder::store_le16(p + map_format::kEntrySize * i, table[i]);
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

Failure write_failure(const char *output_path, int error) {
  return Failure{.kind = Kind::kWriteOutput, .path = output_path, .error = error};
}

Failure open_output_failure(const char *output_path, int error) {
  return Failure{.kind = Kind::kOpenOutput, .path = output_path, .error = error};
}

// Writes the image straight into an existing output that is not a regular file.
Result<Done> write_in_place(const char *output_path, std::span<const unsigned char> image) {
  FileDescriptor fd(::open(output_path, O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (fd.get() < 0) return open_output_failure(output_path, errno);
  if (!write_all(fd.get(), image.data(), image.size())) return write_failure(output_path, errno);
  if (fd.close() != 0) return write_failure(output_path, errno);
  return Done{};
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
Result<Done> write_replacing(const char *output_path, std::span<const unsigned char> image) {
  const std::string target = rename_target(output_path);
  std::string temp = temp_template_beside(target);
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return open_output_failure(output_path, errno);

  int error = 0;
  if (::fchmod(fd.get(), output_mode(target)) != 0 ||
      !write_all(fd.get(), image.data(), image.size()) || ::fsync(fd.get()) != 0) {
    error = errno;
  }
  if (fd.close() != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return write_failure(output_path, error);
  }
  return Done{};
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

Result<InputText> read_input(const char *input_path) {
  DataFile input = DataFile::open(input_path, DataFile::Fifo::kWaitForWriter);
  if (input.failure() == DataFile::Failure::kNoStatus) {
    return Failure{.kind = Kind::kNoStatus, .path = input_path, .error = input.error()};
  }
  if (input.failure() == DataFile::Failure::kCannotOpen) {
    return Failure{.kind = Kind::kCannotOpen, .path = input_path};
  }
  const size_t size = static_cast<size_t>(input.size());

  MallocText text(static_cast<char *>(std::malloc(size + 1)));
  if (!text) return Failure{.kind = Kind::kNoMemory, .size = size + 1};
  errno = 0;  // a file that shrank after the stat gives a short count and no error number
  if (input.read_up_to(text.get(), size) != static_cast<ssize_t>(size)) {
    return Failure{.kind = Kind::kRead, .path = input_path, .error = errno};
  }
  text[size] = '\0';
  return InputText{std::move(text), size};
}

Result<CleanedText> clean_data(MallocText text, size_t size) {
  MallocText cleaned(static_cast<char *>(std::malloc(size + 1)));
  if (!cleaned) return Failure{.kind = Kind::kNoMemory, .size = size + 1};
  cleaned[0] = '\0';

  int line_count = 0;
  size_t used = 0;
  char *cursor = text.get();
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

Result<MapTables> parse_mapping(const char *cleaned, int line_count, const char *input_path) {
  MapTables tables;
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
    Failure failure{.kind = Kind::kParse, .path = input_path, .reason = reason};
    // A cleaned line came through the line buffer, so it always fits.
    assert(std::strlen(line) < failure.line.size());
    safe_strcpy(failure.line.data(), line, failure.line.size() - 1);
    return failure;
  }
  return tables;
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
  zelko::byteorder::store_le16(p + map_format::kVersionOffset, map_format::kVersion);
  char name[map_format::kNameSize] = {};
  safe_strcpy(name, codepage, map_format::kNameLimit);
  std::memcpy(p + map_format::kNameOffset, name, map_format::kNameSize);
  p[map_format::kNameOffset + map_format::kNameLimit] = 0;
  zelko::byteorder::store_le32(p + map_format::kCpLengthOffset,
                               static_cast<uint32_t>(map_format::cp_table_bytes(form)));
  zelko::byteorder::store_le32(p + map_format::kUcsLengthOffset,
                               static_cast<uint32_t>(map_format::kTableBytes));
  put_table(p + map_format::kCpTableOffset, tables.cp_to_ucs2, map_format::cp_entries(form));
  put_table(p + map_format::ucs_table_offset(form), tables.ucs2_to_cp, map_format::kTableEntries);
  return image;
}

Result<Done> write_output(const char *output_path, std::span<const unsigned char> image) {
  if (exists_as_non_regular(output_path)) return write_in_place(output_path, image);
  return write_replacing(output_path, image);
}

Result<Done> do_compile(const char *codepage, const char *input_path, const char *output_path) {
  Result<InputText> input = read_input(input_path);
  if (!input.ok()) return input.failure();
  Result<CleanedText> cleaned = clean_data(std::move(input.value().text), input.value().size);
  if (!cleaned.ok()) return cleaned.failure();
  Result<MapTables> tables =
      parse_mapping(cleaned.value().lines.get(), cleaned.value().count, input_path);
  if (!tables.ok()) return tables.failure();
  Result<std::vector<unsigned char>> image = assemble_image(codepage, tables.value());
  if (!image.ok()) return image.failure();
  return write_output(output_path, image.value());
}

Failure usage_failure(const char *program) {
  return Failure{.kind = Kind::kUsage, .path = program};
}

void print_failure(std::FILE *out, const Failure &f) {
  switch (f.kind) {
    case Kind::kUsage:
      std::fprintf(out, "Usage is : %s <codepage> <inputfile> <outputfile>\n", f.path);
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

}  // namespace cpforge
