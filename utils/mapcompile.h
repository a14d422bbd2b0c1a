// The map compiler's steps, kept apart from its main so that tests and the fuzzer can drive
// them in process. Every step returns its result or its failure (a Failure saying which
// message and what the message names); no step prints, exits or throws. Only main prints the
// failure, with print_failure, and exits with status 1.
//
// The Unicode map file that the compiler writes is defined in lib/map_format.h.
#ifndef ZELKO_UTILS_MAPCOMPILE_H
#define ZELKO_UTILS_MAPCOMPILE_H

#include <sys/types.h>

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "../lib/map_format.h"

namespace cpforge {

namespace map_format = zelko::map_format;

// The token buffer of the parser and the line buffer of the cleaning step.
inline constexpr size_t kTokenSize = 512;
inline constexpr size_t kLineSize = 1024;
// Line ends of the mapping text: line feed and Ctrl-Z.
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = '\x1a';

// The reasons of a parse failure, as the messages give them.
inline constexpr const char *kNoFirstValue = "cannot parse first value";
inline constexpr const char *kBadFirstValue =
    "first value doesn't resolve to an unsigned 16 bit integer";
inline constexpr const char *kBadSecondValue =
    "second value doesn't resolve to an unsigned 16 bit integer";

// A malloc'ed block, freed with free.
struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
using MallocText = std::unique_ptr<char[], FreeDeleter>;

// Which file a path named when it was opened: its device and inode.
struct FileIdentity {
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
};

// The input read whole: size bytes and a NUL, and the file it came from.
struct InputText {
  MallocText text;
  size_t size = 0;
  FileIdentity identity;
};

// The packed cleaned lines (each ending with its NUL) and their number.
struct CleanedText {
  MallocText lines;
  int count = 0;
};

// One table of 65536 entries in a malloc'ed block (empty until allocated).
class Table {
 public:
  static constexpr size_t kBytes = map_format::kTableEntries * sizeof(uint16_t);
  // A table with every entry set to value; empty when there is no memory for it.
  static Table filled(uint16_t value);
  bool empty() const { return !entries_; }
  uint16_t &operator[](size_t i) {
    assert(i < map_format::kTableEntries);
    return entries_[i];
  }
  uint16_t operator[](size_t i) const {
    assert(i < map_format::kTableEntries);
    return entries_[i];
  }
  const uint16_t *data() const { return entries_.get(); }

 private:
  std::unique_ptr<uint16_t[], FreeDeleter> entries_;
};

// Both tables and the form they select.
struct MapTables {
  Table cp_to_ucs2;  // every entry starts at kNoUcs2
  Table ucs2_to_cp;  // entry 0 starts at 0, every other at kNoMapping
  bool two_byte = false;

  map_format::Form form() const {
    return two_byte ? map_format::Form::kTwoByte : map_format::Form::kSingleByte;
  }
};

// Why a step failed: one kind per message of the compiler, with what the message names.
struct Failure {
  enum class Kind {
    kUsage,           // not three arguments
    kNoStatus,        // the input has no status (error)
    kCannotOpen,      // the input cannot be opened
    kNoMemory,        // no memory for a text or a table of size bytes
    kRead,            // the input cannot be read whole (error)
    kParse,           // a line fails (reason, line)
    kNoOutputMemory,  // no memory for an image of size bytes
    kOpenOutput,      // the output cannot be created, or is the input file (error)
    kWriteOutput,     // the output cannot be written, synced, named or closed (error)
  };
  Kind kind = Kind::kUsage;
  const char *path = nullptr;  // the input or output path, or the program for kUsage
  int error = 0;               // the errno value the message explains
  size_t size = 0;             // the size of a failed allocation
  const char *reason = nullptr;
  std::array<char, kLineSize> line{};  // the failing line as cleaned
};

// What a step gives: its value, or the failure that ends the compile.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(Failure failure) : outcome_(std::move(failure)) {}
  bool ok() const { return std::holds_alternative<T>(outcome_); }
  T &value() {
    assert(ok());
    return *std::get_if<T>(&outcome_);
  }
  const Failure &failure() const {
    assert(!ok());
    return *std::get_if<Failure>(&outcome_);
  }

 private:
  std::variant<T, Failure> outcome_;
};

// The value of a step that only succeeds or fails.
struct Done {};

// The program name that begins every message; set by main before anything else.
extern const char *prog_name;

// Copies one line of the text at *cursor into dest (at most size - 1 bytes and a NUL) and
// moves the cursor past the line end (a line feed or Ctrl-Z; the text's NUL is not consumed).
void read_line(char **cursor, char *dest, size_t size);

// Reads the file at input_path whole into a block of size + 1 bytes ending with a NUL. A
// regular file is read by its size (from the opened file's status); anything else (a pipe,
// /dev/stdin, a terminal) and a regular file that reports no size (the files under /proc) are
// read until their end.
Result<InputText> read_input(const char *input_path);

// Cleans the NUL-terminated text of size bytes (which it takes over and frees) into packed
// lines: a UTF-8 byte order mark at the start skipped, comments cut at "#", leading blanks and
// tabs dropped, empty lines dropped.
Result<CleanedText> clean_data(MallocText text, size_t size);

// Reads a number from 0 to 65535 in any base strtol accepts; trailing characters are ignored.
// Returns false (value untouched) when no digit was read or the value does not fit.
bool parse_uint16(const char *token, uint16_t *value);

// What one cleaned line holds: one or two values (count), or the reason it fails.
struct LineValues {
  const char *reason = nullptr;  // one of the three parse reasons, or null
  int count = 0;                 // values read: 0 (with a reason), 1 or 2
  uint16_t first = 0;
  uint16_t second = 0;
};

// Reads the first two values of a cleaned line with the token scanner (next_token) and
// parse_uint16, as the mapping text is defined.
LineValues read_values(const char *line);

// The same result as read_values for every line, found without the token scanner for the lines
// that nearly every mapping text is made of ("0x" and one to four hex digits, twice, between
// blanks); any other line goes to read_values.
LineValues read_values_quickly(const char *line);

// Both tables at their starting values; kNoMemory when they cannot be allocated.
Result<MapTables> initial_tables();

// Fills both tables from line_count packed cleaned lines; the first failing line fails with
// its reason. input_path is the path the parse message names.
Result<MapTables> parse_mapping(const char *cleaned, int line_count, const char *input_path);

// Cleans and parses the NUL-terminated text of size bytes in one pass: the same tables, or the
// same failure, as clean_data followed by parse_mapping, without the cleaned copy of the text
// and without the token scanner for the usual lines. The compile uses it; the two steps above
// are the definition it is checked against.
Result<MapTables> compile_text(const char *text, size_t size, const char *input_path);

// The input of a streamed compile. read_up_to reads up to limit bytes into buffer, fewer only
// at the input's end, and returns their number, or -1 with errno set. size is the input's size
// when it is known (a regular file): exactly that many bytes are read, and an input that ends
// sooner fails to be read. kUnknownSize: the input is read to its end.
inline constexpr size_t kUnknownSize = SIZE_MAX;
struct TextReader {
  std::function<ssize_t(char *buffer, size_t limit)> read_up_to;
  size_t size = kUnknownSize;
};

// Compiles the text that reader gives, passing it through window (at least four bytes, or room
// for the whole text and a NUL): the same tables, or the same failure, as compile_text of the
// whole text. A line longer than the window passes through it in pieces, of which only what
// the line buffer keeps is looked at. An input of known size is read whole even after the text
// ends at a NUL or a line fails, so that a file that cannot be read whole fails as unreadable;
// an input of unknown size is read no further than the text, as it may never end.
Result<MapTables> compile_stream(const TextReader &reader, std::span<char> window,
                                 const char *input_path);

// What compile_input gives: the tables and the file the input came from.
struct CompiledInput {
  MapTables tables;
  FileIdentity identity;
};

// The window of a compile from a file. It bounds what the compile touches of its memory
// however large the input, and it holds the lines of every usual mapping text many times over.
inline constexpr size_t kTextWindow = 64 * 1024;

// Opens the file at input_path and compiles it through a window of window_size bytes: the same
// result as read_input followed by compile_text, with the same failures, but without the whole
// text in memory. An input without a size (a pipe, /dev/stdin) is read until its text ends,
// not until the input ends.
Result<CompiledInput> compile_input(const char *input_path, size_t window_size = kTextWindow);

// The header of a map file of the given form under the given code page name.
using MapHeader = std::array<unsigned char, map_format::kHeaderSize>;
MapHeader map_header(const char *codepage, map_format::Form form);

// The whole file image for the tables under the given code page name.
Result<std::vector<unsigned char>> assemble_image(const char *codepage, const MapTables &tables);

// A file's bytes as pieces written one after the other: a header and two tables, or one image.
inline constexpr size_t kMaxImagePieces = 3;
using ImagePieces = std::span<const std::span<const unsigned char>>;

// How write_output makes the new map before it has a name. kUnnamed: an unnamed file in the
// output's directory (O_TMPFILE), which a killed compile can never leave behind; where the file
// system refuses unnamed files, and always with kNamed, a hidden file beside the output that
// SIGINT, SIGTERM and SIGHUP remove before the process ends.
enum class TempFile { kUnnamed, kNamed };

// Writes the image to output_path. A regular output is replaced atomically: the image is
// written and synced under no name or a temporary one, then named as the output, and the
// directory is synced; a failed write leaves any previous file as it was. The replaced file's
// mode (and, where the process may set them, its owner and group) carry over. A symbolic link
// is followed to the file it names, which is created when it does not exist; the link stays.
// An output that exists and is no regular file (a FIFO, /dev/stdout) is written directly. An
// output that is the input file (input, when known) is refused with EINVAL.
Result<Done> write_output(const char *output_path, std::span<const unsigned char> image,
                          const FileIdentity &input = {}, TempFile temp = TempFile::kUnnamed);
// Writes at most kMaxImagePieces pieces one after the other to fd with as few calls as the file
// takes, going on after partial writes. Returns false with errno set, or with errno ENOSPC when
// the file stopped taking bytes.
bool write_all(int fd, ImagePieces pieces);

// The same for an image in at most kMaxImagePieces pieces.
Result<Done> write_output(const char *output_path, ImagePieces image,
                          const FileIdentity &input = {}, TempFile temp = TempFile::kUnnamed);

// Compiles input into output.
Result<Done> do_compile(const char *codepage, const char *input_path, const char *output_path);

// The failure of a command line that does not hold exactly three arguments.
Failure usage_failure(const char *program);

// Writes the failure's message (one of the compiler's documented messages) to out.
void print_failure(std::FILE *out, const Failure &failure);

// What "--help" and "--version" print (to out; the caller exits with status 0).
void print_help(std::FILE *out, const char *program);
void print_version(std::FILE *out);

}  // namespace cpforge

#endif  // ZELKO_UTILS_MAPCOMPILE_H
