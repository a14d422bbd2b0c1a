// The steps of mkcodepage, kept apart from its main so that the tests and the fuzz targets can
// drive them in process: the readable text of a code page's case table, the records derived
// from a compiled Unicode map, and the code page file (lib/codepage_format.h) made of them.
// No step prints or exits.
//
// The text: "#" starts a comment; blank lines are skipped; one line "codepage N" (N from 0 to
// 65535) comes before the records; each further line is one record of four numbers (decimal,
// octal or 0x hex): lower-case byte, upper-case byte, map-upper flag, map-lower flag. A record
// with an upper-case byte of 0 only declares the lower byte a valid character of DOS names.
#ifndef ZELKO_UTILS_CODEPAGE_TOOLS_H
#define ZELKO_UTILS_CODEPAGE_TOOLS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maptools.h"

namespace codepage_tools {

// One record of a code page file.
struct Record {
  uint8_t lower = 0;
  uint8_t upper = 0;
  uint8_t map_upper = 0;
  uint8_t map_lower = 0;
  bool operator==(const Record &) const = default;
};

// A code page's number and records.
struct CodepageTable {
  uint16_t codepage = 0;
  std::vector<Record> records;
};

// A table, or why there is none: the message mkcodepage prints after "mkcodepage: ".
struct Outcome {
  std::optional<CodepageTable> table;
  std::string problem;
};

// Reads the text; path is the name that the messages give ("<path>:<line>: <what>").
Outcome parse_codepage_text(std::string_view text, const std::string &path);

// Derives the table of a single- or double-byte code page from its compiled Unicode map: the
// code page number is the map's stored name (a decimal number); among the bytes 0x80-0xFF that
// the map gives a character, two whose characters are each other's upper- and lower-case forms
// under the C library's Unicode case mapping in the C.UTF-8 locale make a case pair (one
// record, both flags set, in the order of the lower-case byte), and every other letter gets a
// record that only declares it valid (in byte order). The ASCII half needs no records: the
// library's defaults cover it.
Outcome derive_from_map(const maptools::MapImage &map);

// The code page file of a table.
std::vector<unsigned char> codepage_image(const CodepageTable &table);

}  // namespace codepage_tools

#endif  // ZELKO_UTILS_CODEPAGE_TOOLS_H
