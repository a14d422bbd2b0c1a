// The map compiler's steps, kept apart from its main so that tests and the fuzzer can drive
// them in process. The steps that the command runs and that end the process on failure
// (do_compile, clean_data, parse_error, unicode_map_usage) sit beside the pure ones that
// return their failure (parse_mapping, assemble_image).
//
// The Unicode map file: a 30-byte header (version 0x8001, the code page name in 20 bytes,
// the byte lengths of both tables, all little-endian), then cp_to_ucs2 (256 or 65536 entries)
// and ucs2_to_cp (65536 entries), 2 bytes each. Its size, 131614 or 262174 bytes, tells the
// single-byte form from the two-byte form.
#ifndef ZELKO_UTILS_MAPCOMPILE_H
#define ZELKO_UTILS_MAPCOMPILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cpforge {

inline constexpr uint16_t kMapVersion = 0x8001;
inline constexpr size_t kHeaderSize = 30;
inline constexpr size_t kNameFieldOffset = 2;
inline constexpr size_t kNameFieldSize = 20;
inline constexpr size_t kNameLimit = kNameFieldSize - 1;  // characters kept of the name
inline constexpr size_t kCpLengthOffset = 22;
inline constexpr size_t kUcsLengthOffset = 26;
inline constexpr size_t kTableEntries = 65536;
inline constexpr size_t kSingleByteEntries = 256;
inline constexpr size_t kTableBytes = kTableEntries * 2;                 // 131072
inline constexpr size_t kSingleByteTableBytes = kSingleByteEntries * 2;  // 512
inline constexpr size_t kSingleByteFileSize = kHeaderSize + kSingleByteTableBytes + kTableBytes;
inline constexpr size_t kTwoByteFileSize = kHeaderSize + kTableBytes + kTableBytes;
// A ucs2_to_cp entry that no line set: the character "_".
inline constexpr uint16_t kNoMapping = 0x005F;
// The token buffer of the parser and the line buffer of the cleaning step.
inline constexpr size_t kTokenSize = 512;
inline constexpr size_t kLineSize = 1024;
// Line ends of the mapping text: line feed and Ctrl-Z.
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = '\x1a';

static_assert(kSingleByteFileSize == 131614 && kTwoByteFileSize == 262174);

// The reasons of a parse failure, as the messages give them.
inline constexpr const char *kNoFirstValue = "cannot parse first value";
inline constexpr const char *kBadFirstValue =
    "first value doesn't resolve to an unsigned 16 bit integer";
inline constexpr const char *kBadSecondValue =
    "second value doesn't resolve to an unsigned 16 bit integer";

// Both tables and the form they select.
struct MapTables {
  std::vector<uint16_t> cp_to_ucs2 = std::vector<uint16_t>(kTableEntries, 0);
  std::vector<uint16_t> ucs2_to_cp = initial_ucs2_to_cp();
  bool two_byte = false;

  static std::vector<uint16_t> initial_ucs2_to_cp() {
    std::vector<uint16_t> table(kTableEntries, kNoMapping);
    table[0] = 0;
    return table;
  }
};

// A failed line: the reason and the line in its cleaned form.
struct ParseFailure {
  const char *reason = nullptr;
  const char *line = nullptr;
};

// The program name that begins every message; set by main before anything else.
extern const char *prog_name;

// Copies one line of the text at *cursor into dest (at most size - 1 bytes and a NUL) and
// moves the cursor past the line end (a line feed or Ctrl-Z; the text's NUL is not consumed).
void read_line(char **cursor, char *dest, size_t size);

// Replaces *text (size + 1 bytes, malloc'ed) by the packed cleaned lines and returns their
// number. Comments are cut at "#", leading blanks and tabs dropped, empty lines dropped.
// Ends the process with a message when memory runs out.
int clean_data(char **text, size_t size);

// Reads a number from 0 to 65535 in any base strtol accepts; trailing characters are ignored.
// Returns false (value untouched) when no digit was read or the value does not fit.
bool parse_uint16(const char *token, uint16_t *value);

// Fills the tables from line_count packed cleaned lines. Returns true, or false with the
// failing line in *failure.
bool parse_mapping(const char *cleaned, int line_count, MapTables &tables, ParseFailure *failure);

// The whole file image for the tables under the given code page name.
std::vector<unsigned char> assemble_image(const char *codepage, const MapTables &tables);

// Writes the parse failure message to standard error and exits with status 1.
[[noreturn]] void parse_error(const char *line, const char *input_path, const char *reason);

// Writes the usage message to standard error and exits with status 1.
[[noreturn]] void unicode_map_usage(const char *program);

// Compiles input into output; returns 0, or ends the process with status 1 and a message.
// The output is replaced atomically: a failed compile leaves any previous file as it was.
int do_compile(const char *codepage, const char *input_path, const char *output_path);

}  // namespace cpforge

#endif  // ZELKO_UTILS_MAPCOMPILE_H
