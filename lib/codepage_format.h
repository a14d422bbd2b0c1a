// The code page file, the one definition that the library's loader reads, mkcodepage writes and
// the tests and fuzz targets use: the case pairs and valid name characters of one client code
// page.
//
// All integers are little-endian (lib/byteorder.h).
//
//   offset  size  field
//   0       2     version 1
//   2       2     the code page number
//   4       4     the length of the records in bytes (file size - 8)
//   8       4 n   the records: lower-case byte, upper-case byte, map-upper flag, map-lower flag
//
// A file holds at most 256 records, so it is 8 to 1032 bytes long. A record whose two bytes are
// both 0 ends the list. The library looks for the file of code page N as "codepage.NNN" ("%03d"
// of N) in the code page directory.
// Internal: not installed.
#ifndef ZELKO_LIB_CODEPAGE_FORMAT_H
#define ZELKO_LIB_CODEPAGE_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byteorder.h"

namespace zelko::codepage_format {

inline constexpr uint16_t kVersion = 1;

// The header's fields.
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kCodepageOffset = 2;
inline constexpr size_t kLengthOffset = 4;
inline constexpr size_t kHeaderSize = 8;

// The records and their fields.
inline constexpr size_t kRecordSize = 4;
inline constexpr size_t kLowerField = 0;
inline constexpr size_t kUpperField = 1;
inline constexpr size_t kMapUpperField = 2;
inline constexpr size_t kMapLowerField = 3;
inline constexpr size_t kMaxRecords = 256;

inline constexpr size_t kMinFileSize = kHeaderSize;
inline constexpr size_t kMaxFileSize = kHeaderSize + kMaxRecords * kRecordSize;

// The name of a code page file is this prefix and the number as "%03d".
inline constexpr std::string_view kFilePrefix = "codepage.";

struct Header {
  uint16_t version;
  uint16_t codepage;
  uint32_t length;  // bytes of records
};

constexpr Header read_header(const unsigned char *p) {
  return Header{byteorder::load_le16(p + kVersionOffset), byteorder::load_le16(p + kCodepageOffset),
                byteorder::load_le32(p + kLengthOffset)};
}

constexpr void write_header(unsigned char *p, const Header &header) {
  byteorder::store_le16(p + kVersionOffset, header.version);
  byteorder::store_le16(p + kCodepageOffset, header.codepage);
  byteorder::store_le32(p + kLengthOffset, header.length);
}

static_assert(kCodepageOffset == kVersionOffset + 2 && kLengthOffset == kCodepageOffset + 2 &&
              kHeaderSize == kLengthOffset + 4);
static_assert(kMaxFileSize == 1032, "a code page file is at most 1032 bytes");

}  // namespace zelko::codepage_format

#endif  // ZELKO_LIB_CODEPAGE_FORMAT_H
