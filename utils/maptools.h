// The steps of the mapinfo command, kept apart from its main so that the tests and the fuzz
// targets can drive them in process: reading a compiled Unicode map, the one-line description
// of a map (inspect), the lint of a mapping text (check), the mapping text that compiles to a
// given map (dump) and the report on a code page directory (list). No step exits; each writes
// what it reports to the stream it is given and returns whether all was well.
//
// The formats are those of lib/map_format.h and lib/codepage_format.h; the compiler whose
// reading check compares with is utils/mapcompile.h.
#ifndef ZELKO_UTILS_MAPTOOLS_H
#define ZELKO_UTILS_MAPTOOLS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../lib/map_format.h"
#include "mapcompile.h"

namespace maptools {

namespace map_format = zelko::map_format;

// A Unicode map file, read whole and checked against the format.
struct MapImage {
  std::string name;  // the stored code page name, up to its NUL
  map_format::Form form = map_format::Form::kSingleByte;
  std::vector<uint16_t> cp_to_ucs2;  // cp_entries(form) entries
  std::vector<uint16_t> ucs2_to_cp;  // 65536 entries
  std::vector<unsigned char> bytes;  // the file as it stands
};

// A map, or why the bytes are none: "N bytes, a map has 131614 or 262174", "header does not
// match a single-byte map".
struct MapRead {
  std::optional<MapImage> map;
  std::string problem;
};

// Reads a map from the bytes of a file (at most one byte more than the larger form need be
// given: a longer file is described as such).
MapRead map_from_bytes(std::vector<unsigned char> bytes);

// Reads at most limit bytes of the file at path into bytes. Returns 0, or the errno value of
// the failure (EISDIR for a directory).
int read_file_prefix(const char *path, size_t limit, std::vector<unsigned char> &bytes);

// Reads the whole file at path (a text of any length) into text. Returns 0, or the errno value
// of the failure (EISDIR for a directory).
int read_whole_file(const char *path, std::string &text);

// The code page values with a mapping: the non-zero entries of cp_to_ucs2 (a value mapped to
// U+0000 cannot be told from one never mapped, so it is not counted).
size_t mapped_values(const MapImage &map);

// The map's name as the file name gives it: the part after "unicode_map.", or the whole file
// name without its directory.
std::string name_from_path(std::string_view path);

// inspect: one line per file, "<name> <form> <count> mapped values", or "<name> invalid: ...";
// a map whose stored name differs from the name in its file name gets a second line saying
// that the library will not load it. Returns false when any file is not a valid map where it
// lies (or cannot be read: that message goes to err).
bool inspect(const std::vector<std::string> &paths, std::FILE *out, std::FILE *err);

// What the compiler makes of a mapping text: its tables, or the message of its failure.
struct Compiled {
  bool ok = false;
  std::vector<uint16_t> cp_to_ucs2;
  std::vector<uint16_t> ucs2_to_cp;
  bool two_byte = false;
  std::string failure;  // the compiler's message, when !ok
};

// Runs the compiler's own reading steps on the text of a file (read whole from path) or on
// text in memory.
Compiled compile_file(const char *path);
Compiled compile_text(std::string_view text, const char *path);

// The compiler's tables holding a compile's result, ready for cpforge::assemble_image; both
// tables are empty when there is no memory for them.
cpforge::MapTables tables_of(const Compiled &compiled);

// check: lints the mapping text (as read from path) and writes one line per problem,
// "<path>:<line>: warning: ..." or "<path>:<line>: error: ..." (a problem of the whole text
// has no line), then, when the compiler would not make of the text what it seems to say, a
// last line saying so. compiled is what the compiler makes of the same text. Returns true
// when the text compiles to what it seems to say (warnings about harmless things may remain).
bool check_text(std::string_view text, const char *path, const Compiled &compiled, std::FILE *out);

// dump: a mapping text that compiles (under the map's own name) to exactly the bytes of the
// map, or nothing (with why in problem) when no text can: the file holds what the compiler
// never writes.
struct Dump {
  std::optional<std::string> text;
  std::string problem;
};
Dump dump_map(const MapImage &map, std::string_view file_name);

// list: what each client code page would load from dir: its case table (its code page file,
// or the built-in table of 850 and why), and its Unicode map (or none and why). Without
// codepages, every file of dir is described first and the client code pages are those that
// the files name; with codepages, just those. Returns false when dir cannot be read.
bool list_directory(const std::string &dir, const std::vector<int> &codepages, std::FILE *out,
                    std::FILE *err);

}  // namespace maptools

#endif  // ZELKO_UTILS_MAPTOOLS_H
