// mapinfo <file>...: prints one line per compiled Unicode map: its name (the file name without
// the "unicode_map." prefix), its form (single-byte or two-byte) and the number of mapped code
// page values, that is the non-zero cp_to_ucs2 entries plus value 0, which always maps to
// U+0000. A file whose size is neither valid map size, or whose header disagrees with its
// size, is reported as invalid. Exit status: 0 when every file is a valid map, else 1.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../lib/byteorder.h"
#include "../lib/map_format.h"

namespace {

namespace map_format = zelko::map_format;
using map_format::kSingleByteFileSize;
using map_format::kTwoByteFileSize;
using zelko::byteorder::load_le16;
using zelko::byteorder::load_le32;

// Names are padded to this width; the longest shipped name ("ISO8859-1") fits.
constexpr int kNameWidth = 11;

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The map's name: the file name without its directory and the "unicode_map." prefix.
std::string map_name(std::string_view path) {
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  if (path.starts_with(map_format::kFilePrefix) && path.size() > map_format::kFilePrefix.size()) {
    path.remove_prefix(map_format::kFilePrefix.size());
  }
  return std::string(path);
}

// Reads at most limit bytes of path into image. Returns 0, or an errno value.
int read_prefix(const char *path, size_t limit, std::vector<unsigned char> &image) {
  File f(std::fopen(path, "rb"));
  if (!f) return errno;
  struct stat st;
  if (::fstat(fileno(f.get()), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  image.resize(limit);
  image.resize(std::fread(image.data(), 1, limit, f.get()));
  return std::ferror(f.get()) ? EIO : 0;
}

// Prints the line for one file; returns whether it is a valid map.
bool describe(const char *path) {
  const std::string name = map_name(path);
  std::vector<unsigned char> image;
  // One byte more than the larger form, so that an oversized file shows as such.
  if (const int error = read_prefix(path, kTwoByteFileSize + 1, image); error != 0) {
    std::fprintf(stderr, "mapinfo: cannot read %s: %s\n", path, std::strerror(error));
    return false;
  }
  if (!map_format::form_of_size(image.size())) {
    std::printf("%-*s invalid: %s%zu bytes, a map has %zu or %zu\n", kNameWidth, name.c_str(),
                image.size() > kTwoByteFileSize ? "more than " : "",
                image.size() > kTwoByteFileSize ? kTwoByteFileSize : image.size(),
                kSingleByteFileSize, kTwoByteFileSize);
    return false;
  }
  const map_format::Form form = *map_format::form_of_size(image.size());
  const bool two_byte = form == map_format::Form::kTwoByte;
  const size_t cp_entries = map_format::cp_entries(form);
  const unsigned char *p = image.data();
  if (load_le16(p + map_format::kVersionOffset) != map_format::kVersion ||
      load_le32(p + map_format::kCpLengthOffset) != map_format::cp_table_bytes(form) ||
      load_le32(p + map_format::kUcsLengthOffset) != map_format::kTableBytes) {
    std::printf("%-*s invalid: header does not match a %s map\n", kNameWidth, name.c_str(),
                two_byte ? "two-byte" : "single-byte");
    return false;
  }
  size_t mapped = 1;  // value 0 always maps to U+0000
  for (size_t value = 1; value < cp_entries; value++) {
    const unsigned char *entry = p + map_format::kCpTableOffset + map_format::kEntrySize * value;
    if (load_le16(entry) != map_format::kNoUcs2) mapped++;
  }
  std::printf("%-*s %-11s %6zu mapped values\n", kNameWidth, name.c_str(),
              two_byte ? "two-byte" : "single-byte", mapped);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: mapinfo <file>...\n");
    return 1;
  }
  bool all_valid = true;
  for (int i = 1; i < argc; i++) {
    if (!describe(argv[i])) all_valid = false;
  }
  return all_valid ? 0 : 1;
}
