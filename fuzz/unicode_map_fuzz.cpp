// Fuzz target: load_unicode_map on arbitrary file contents in a temporary code page directory,
// then conversions through whatever tables were loaded, under single- and double-byte code
// pages.
//
// Input: byte 0 chooses how the file is made (bits 0-1), which pair is loaded (bit 2) and the
// code page (bits 3-5); the rest is the file, or the tables of a well-formed file, which are
// filled by repeating it so that the size checks let the fuzzer reach the tables.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codepage_dir.h"
#include "lib/byteorder.h"
#include "lib/map_format.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using fuzz_support::CodepageDir;
namespace map_format = zelko::map_format;
using zelko::byteorder::append_le16;
using zelko::byteorder::append_le32;

constexpr size_t kHeaderSize = map_format::kHeaderSize;
constexpr size_t kFullTable = map_format::kTableBytes;
constexpr size_t kSingleTable = map_format::kSingleByteTableBytes;
constexpr int kCodepages[] = {850, 932, 936, 949, 950, 437, 850, 932};

// A well-formed header naming "FUZZ" and tables filled by repeating the payload.
std::string well_formed(const uint8_t *data, size_t size, size_t cp_table) {
  std::string image;
  append_le16(image, map_format::kVersion);
  std::string name = "FUZZ";
  name.resize(map_format::kNameSize, '\0');
  image += name;
  append_le32(image, static_cast<uint32_t>(cp_table));
  append_le32(image, static_cast<uint32_t>(kFullTable));
  // The tables: the payload repeated (zeros when it is empty).
  const size_t tables = cp_table + kFullTable;
  image.resize(kHeaderSize + tables, '\0');
  for (size_t at = kHeaderSize; size != 0 && at < image.size(); at += size) {
    std::memcpy(&image[at], data, std::min(size, image.size() - at));
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  CodepageDir::create("/tmp/zelko-fuzz-map-XXXXXX", "unicode_map.FUZZ");
  charset_initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const unsigned mode = data[0];
  const uint8_t *payload = data + 1;
  const size_t payload_size = size - 1;

  std::string contents;
  switch (mode & 3) {
    case 0:
      contents.assign(reinterpret_cast<const char *>(payload), payload_size);
      break;
    case 1:
      contents = well_formed(payload, payload_size, kSingleTable);
      break;
    case 2:
      contents = well_formed(payload, payload_size, kFullTable);
      break;
    default:
      // The payload's own header, made the size of a single-byte-form file.
      contents.assign(reinterpret_cast<const char *>(payload), payload_size);
      contents.resize(map_format::kSingleByteFileSize, '\0');
      break;
  }
  CodepageDir::write(contents);

  initialize_multibyte_vectors(kCodepages[(mode >> 3) & 7]);
  const bool unix_pair = (mode & 4) != 0;
  if (unix_pair) {
    load_unicode_map("fuzz", &unixcp_to_ucs2, &ucs2_to_unixcp);
  } else {
    load_unicode_map("FUZZ", &doscp_to_ucs2, &ucs2_to_doscp);
  }

  // Convert the first bytes of the payload there and back through exactly sized buffers.
  const size_t text_size = payload_size < 64 ? payload_size : 64;
  std::vector<char> text(payload, payload + text_size);
  text.push_back('\0');
  const size_t units = text_size + 1;
  std::vector<ucs2_char> wide(units);
  std::vector<char> narrow(text_size * 2 + 1);
  if (unix_pair) {
    unix_to_unicode(wide.data(), text.data(), units * sizeof(ucs2_char));
    unicode_to_unix(narrow.data(), wide.data(), narrow.size());
  } else {
    dos_to_unicode(wide.data(), text.data(), units * sizeof(ucs2_char));
    unicode_to_dos(narrow.data(), wide.data(), narrow.size());
    dos_unistr(wide.data());
  }
  return 0;
}
