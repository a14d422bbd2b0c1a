// The Unicode map file, the one definition that the compiler (cpforge) writes, the library's
// loader reads and the inspection tool, the tests, the fuzz targets and the benchmarks use.
//
// All integers are little-endian (lib/byteorder.h).
//
//   offset  size              field
//   0       2                 version 0x8001
//   2       20                code page name, NUL-terminated, zero-padded
//   22      4                 byte length of cp_to_ucs2: 512 (single-byte) or 131072 (two-byte)
//   26      4                 byte length of ucs2_to_cp: 131072
//   30      512 or 131072     cp_to_ucs2: the UCS-2 value of each code page value (0: none)
//   then    131072            ucs2_to_cp: the code page value of each UCS-2 value ("_": none)
//
// The file's size tells the two forms apart; no other size is a map. The library looks for the
// map of code page NAME as "unicode_map.NAME" in the code page directory.
// Internal: not installed.
#ifndef ZELKO_LIB_MAP_FORMAT_H
#define ZELKO_LIB_MAP_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelko::map_format {

inline constexpr uint16_t kVersion = 0x8001;

// The header's fields.
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kVersionSize = 2;
inline constexpr size_t kNameOffset = kVersionOffset + kVersionSize;
inline constexpr size_t kNameSize = 20;
// Characters of the name that the field keeps: the rest of the field is its NUL and padding.
inline constexpr size_t kNameLimit = kNameSize - 1;
inline constexpr size_t kCpLengthOffset = kNameOffset + kNameSize;
inline constexpr size_t kLengthSize = 4;
inline constexpr size_t kUcsLengthOffset = kCpLengthOffset + kLengthSize;
inline constexpr size_t kHeaderSize = kUcsLengthOffset + kLengthSize;

// The tables: 2-byte entries. ucs2_to_cp always has one entry per UCS-2 value; cp_to_ucs2 has
// one per byte (single-byte form) or one per 16-bit code page value (two-byte form).
inline constexpr size_t kEntrySize = 2;
inline constexpr size_t kTableEntries = 65536;
inline constexpr size_t kSingleByteEntries = 256;
inline constexpr size_t kTableBytes = kTableEntries * kEntrySize;
inline constexpr size_t kSingleByteTableBytes = kSingleByteEntries * kEntrySize;

// A cp_to_ucs2 entry that no line set; the code page value has no mapping.
inline constexpr uint16_t kNoUcs2 = 0;
// A ucs2_to_cp entry that no line set: the character "_".
inline constexpr uint16_t kNoMapping = 0x005F;

// The name of a map file is this prefix and the code page name.
inline constexpr std::string_view kFilePrefix = "unicode_map.";

enum class Form { kSingleByte, kTwoByte };

constexpr size_t cp_entries(Form form) {
  return form == Form::kTwoByte ? kTableEntries : kSingleByteEntries;
}
constexpr size_t cp_table_bytes(Form form) {
  return cp_entries(form) * kEntrySize;
}
// Where each table starts.
inline constexpr size_t kCpTableOffset = kHeaderSize;
constexpr size_t ucs_table_offset(Form form) {
  return kCpTableOffset + cp_table_bytes(form);
}
inline constexpr size_t kSingleByteFileSize = kHeaderSize + kSingleByteTableBytes + kTableBytes;
inline constexpr size_t kTwoByteFileSize = kHeaderSize + kTableBytes + kTableBytes;
constexpr size_t file_size(Form form) {
  return form == Form::kTwoByte ? kTwoByteFileSize : kSingleByteFileSize;
}
static_assert(file_size(Form::kSingleByte) == ucs_table_offset(Form::kSingleByte) + kTableBytes &&
              file_size(Form::kTwoByte) == ucs_table_offset(Form::kTwoByte) + kTableBytes);

// The form that a file of this size holds, or none: the size alone tells them apart.
constexpr std::optional<Form> form_of_size(uint64_t size) {
  if (size == kSingleByteFileSize) return Form::kSingleByte;
  if (size == kTwoByteFileSize) return Form::kTwoByte;
  return std::nullopt;
}

static_assert(kNameOffset == 2 && kCpLengthOffset == 22 && kUcsLengthOffset == 26);
static_assert(kHeaderSize == 30, "the header is 30 bytes");
static_assert(kTableBytes == 131072 && kSingleByteTableBytes == 512);
static_assert(ucs_table_offset(Form::kSingleByte) == 542 &&
              ucs_table_offset(Form::kTwoByte) == 131102);
static_assert(kSingleByteFileSize == 131614 && kTwoByteFileSize == 262174);

}  // namespace zelko::map_format

#endif  // ZELKO_LIB_MAP_FORMAT_H
