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

#include "../utils/mapcompile.h"

namespace {

using cpforge::kCpLengthOffset;
using cpforge::kHeaderSize;
using cpforge::kMapVersion;
using cpforge::kSingleByteEntries;
using cpforge::kSingleByteFileSize;
using cpforge::kTableBytes;
using cpforge::kTableEntries;
using cpforge::kTwoByteFileSize;
using cpforge::kUcsLengthOffset;

constexpr std::string_view kMapPrefix = "unicode_map.";
// Names are padded to this width; the longest shipped name ("ISO8859-1") fits.
constexpr int kNameWidth = 11;

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint16_t get_le16(const unsigned char *p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t get_le32(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The map's name: the file name without its directory and the "unicode_map." prefix.
std::string map_name(std::string_view path) {
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  if (path.starts_with(kMapPrefix) && path.size() > kMapPrefix.size()) {
    path.remove_prefix(kMapPrefix.size());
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
  if (image.size() != kSingleByteFileSize && image.size() != kTwoByteFileSize) {
    std::printf("%-*s invalid: %s%zu bytes, a map has %zu or %zu\n", kNameWidth, name.c_str(),
                image.size() > kTwoByteFileSize ? "more than " : "",
                image.size() > kTwoByteFileSize ? kTwoByteFileSize : image.size(),
                kSingleByteFileSize, kTwoByteFileSize);
    return false;
  }
  const bool two_byte = image.size() == kTwoByteFileSize;
  const size_t cp_entries = two_byte ? kTableEntries : kSingleByteEntries;
  const unsigned char *p = image.data();
  if (get_le16(p) != kMapVersion || get_le32(p + kCpLengthOffset) != cp_entries * 2 ||
      get_le32(p + kUcsLengthOffset) != kTableBytes) {
    std::printf("%-*s invalid: header does not match a %s map\n", kNameWidth, name.c_str(),
                two_byte ? "two-byte" : "single-byte");
    return false;
  }
  size_t mapped = 1;  // value 0 always maps to U+0000
  for (size_t value = 1; value < cp_entries; value++) {
    if (get_le16(p + kHeaderSize + 2 * value) != 0) mapped++;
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
