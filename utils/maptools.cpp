// The steps of mapinfo, the administrator's view of compiled Unicode maps, mapping texts and
// code page directories:
//   - inspect reads a map and tells its name, form and number of mapped values;
//   - check reads a mapping text twice, as cpforge reads it (through the compiler's own steps)
//     and as a person reads it (values are the numbers on a line, whatever separates them),
//     and reports every line where the two differ or that cpforge refuses, with what it
//     would compile instead;
//   - dump writes a mapping text from which cpforge makes the very same map again;
//   - list tells what each client code page would load from a directory, through the
//     library's own loaders, and why a file is passed over.

#include "maptools.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "../lib/byteorder.h"
#include "../lib/charset_internal.h"
#include "../lib/codepage_format.h"
#include "../lib/file_io.h"
#include "mapcompile.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

namespace maptools {

namespace {

namespace codepage_format = zelko::codepage_format;
using map_format::kSingleByteFileSize;
using map_format::kTwoByteFileSize;
using zelko::byteorder::load_le16;
using zelko::byteorder::load_le32;
using zelko_detail::DataFile;

// Names are padded to this width in inspect's lines; the longest shipped name fits.
constexpr int kNameWidth = 11;

// The UTF-8 encoding of U+FEFF, which editors put at the start of a text.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The most bytes of a line that cpforge reads (its line buffer less the NUL).
constexpr size_t kLineLimit = cpforge::kLineSize - 1;

// The code page whose tables the library uses when a client code page has no file.
constexpr int kFallbackCodepage = 850;

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
           return lower(x) == lower(y);
         });
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A printf-style text.
template <typename... Args>
std::string format(const char *fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

// How values are written in messages and texts: code page values as 0xNN or 0xNNNN, UCS-2
// values as U+NNNN.
std::string cp_text(unsigned value) {
  return format(value > 0xFF ? "0x%04X" : "0x%02X", value);
}
std::string ucs_text(unsigned value) {
  return format("U+%04X", value);
}

// The file name of a path.
std::string_view base_name(std::string_view path) {
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return path;
}

// "%03d" of a client code page, as the loaders name its files.
std::string codepage_suffix(int codepage) {
  return format("%03d", codepage);
}

// ---------------------------------------------------------------------------------------------
// Reading maps.

std::string size_problem(size_t size) {
  if (size > kTwoByteFileSize) {
    return format("more than %zu bytes, a map has %zu or %zu", kTwoByteFileSize,
                  kSingleByteFileSize, kTwoByteFileSize);
  }
  return format("%zu bytes, a map has %zu or %zu", size, kSingleByteFileSize, kTwoByteFileSize);
}

std::vector<uint16_t> load_table(const unsigned char *p, size_t entries) {
  std::vector<uint16_t> table(entries);
  for (size_t i = 0; i < entries; i++)
    table[i] = load_le16(p + map_format::kEntrySize * i);
  return table;
}

// ---------------------------------------------------------------------------------------------
// check: the two readings of a mapping text.

// What cpforge makes of one of its lines.
struct CompilerReading {
  enum class Kind { kNothing, kFirstOnly, kPair, kError };
  Kind kind = Kind::kNothing;
  uint16_t first = 0;
  uint16_t second = 0;
  const char *reason = nullptr;  // kError: the compiler's reason
};

// What the line seems to say: its first two values, the numbers on it whatever separates
// them. A value token that is no whole number leaves the line unclear.
struct PlainReading {
  std::vector<std::string> tokens;  // the first two value tokens
  std::optional<uint16_t> first;
  std::optional<uint16_t> second;
  char separator = '\0';  // a character other than blanks and tabs between the two values
  bool clear() const { return (tokens.empty() || first) && (tokens.size() < 2 || second); }
};

bool is_value_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' ||
         c == '-';
}

// Characters that a person takes for blanks: they separate values without a warning. The
// double quote is one too: cpforge drops it.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\0' || c == '"';
}

// A whole token as a number from 0 to 65535 in decimal, octal (leading 0) or hexadecimal
// (leading 0x), as the mapping text's documentation writes them, perhaps with a plus sign.
std::optional<uint16_t> whole_number(const std::string &token) {
  const size_t digits = token.starts_with('+') ? 1 : 0;
  if (token.size() <= digits || !(token[digits] >= '0' && token[digits] <= '9')) {
    return std::nullopt;
  }
  errno = 0;
  char *end = nullptr;
  const unsigned long value = std::strtoul(token.c_str(), &end, 0);
  if (errno != 0 || end != token.c_str() + token.size() || value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(value);
}

// The line with its comment cut off, as both readings see it.
std::string_view without_comment(std::string_view line) {
  if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
    line = line.substr(0, hash);
  }
  return line;
}

PlainReading plain_reading(std::string_view line) {
  line = without_comment(line);
  PlainReading reading;
  size_t i = 0;
  while (i < line.size() && reading.tokens.size() < 2) {
    if (!is_value_char(line[i])) {
      if (reading.tokens.size() == 1 && !is_blank(line[i]) && reading.separator == '\0') {
        reading.separator = line[i];
      }
      i++;
      continue;
    }
    const size_t start = i;
    while (i < line.size() && is_value_char(line[i]))
      i++;
    reading.tokens.emplace_back(line.substr(start, i - start));
  }
  // A separator counts only when a second value follows it.
  if (reading.tokens.size() < 2) reading.separator = '\0';
  if (!reading.tokens.empty()) reading.first = whole_number(reading.tokens[0]);
  if (reading.tokens.size() > 1) reading.second = whole_number(reading.tokens[1]);
  return reading;
}

// One line as cpforge reads it: its first 1023 bytes, cut at "#", leading blanks and tabs
// dropped, then two tokens of next_token, each read by parse_uint16.
CompilerReading compiler_reading(std::string_view line) {
  char buffer[cpforge::kLineSize];
  const size_t kept = std::min(line.size(), kLineLimit);
  std::memcpy(buffer, line.data(), kept);
  buffer[kept] = '\0';
  if (char *comment = std::strchr(buffer, '#'); comment != nullptr) *comment = '\0';
  char *cursor = buffer;
  while (*cursor == ' ' || *cursor == '\t')
    cursor++;
  CompilerReading reading;
  if (*cursor == '\0') return reading;
  char token[cpforge::kTokenSize];
  reading.kind = CompilerReading::Kind::kError;
  if (!next_token(&cursor, token, nullptr, sizeof(token))) {
    reading.reason = cpforge::kNoFirstValue;
    return reading;
  }
  if (!cpforge::parse_uint16(token, &reading.first)) {
    reading.reason = cpforge::kBadFirstValue;
    return reading;
  }
  reading.kind = CompilerReading::Kind::kFirstOnly;
  if (!next_token(&cursor, token, nullptr, sizeof(token))) return reading;
  if (!cpforge::parse_uint16(token, &reading.second)) {
    reading.kind = CompilerReading::Kind::kError;
    reading.reason = cpforge::kBadSecondValue;
    return reading;
  }
  reading.kind = CompilerReading::Kind::kPair;
  return reading;
}

// The compiler's starting table from Unicode: 0 maps to 0, every other unit to nothing.
std::vector<uint16_t> initial_ucs2_to_cp() {
  std::vector<uint16_t> table(map_format::kTableEntries, map_format::kNoMapping);
  table[0] = 0;
  return table;
}

std::vector<uint16_t> entries_of(const cpforge::Table &table) {
  return std::vector<uint16_t>(table.data(), table.data() + map_format::kTableEntries);
}

// The compiler's table holding the entries of a reading's table; empty without memory.
cpforge::Table table_of(const std::vector<uint16_t> &entries) {
  cpforge::Table table = cpforge::Table::filled(0);
  if (table.empty()) return table;
  for (size_t i = 0; i < entries.size() && i < map_format::kTableEntries; i++)
    table[i] = entries[i];
  return table;
}

// Both tables of a reading, built as the compiler builds them.
struct Tables {
  std::vector<uint16_t> cp_to_ucs2 =
      std::vector<uint16_t>(map_format::kTableEntries, map_format::kNoUcs2);
  std::vector<uint16_t> ucs2_to_cp = initial_ucs2_to_cp();
  bool two_byte = false;
  bool mapped = false;  // a line set a pair

  void first_value(uint16_t cp) {
    if (cp > 0xFF) two_byte = true;
  }
  void pair(uint16_t cp, uint16_t ucs) {
    first_value(cp);
    cp_to_ucs2[cp] = ucs;
    ucs2_to_cp[ucs] = cp;
    mapped = true;
  }
  bool same_as(const Compiled &compiled) const {
    return compiled.ok && two_byte == compiled.two_byte && cp_to_ucs2 == compiled.cp_to_ucs2 &&
           ucs2_to_cp == compiled.ucs2_to_cp;
  }
  bool same_as(const Tables &other) const {
    return two_byte == other.two_byte && cp_to_ucs2 == other.cp_to_ucs2 &&
           ucs2_to_cp == other.ucs2_to_cp;
  }
};

// What cpforge does with a line, said in a few words for a warning.
std::string compiler_outcome(const CompilerReading &ours, const PlainReading &plain) {
  if (ours.kind == CompilerReading::Kind::kFirstOnly) {
    return "maps nothing here (it reads " + cp_text(ours.first) + " alone)";
  }
  const bool as_meant = plain.first == ours.first && plain.second == ours.second;
  return std::string(as_meant ? "still maps " : "maps ") + cp_text(ours.first) + " to " +
         ucs_text(ours.second) + " here";
}

bool reads_as_meant(const CompilerReading &ours, const PlainReading &plain) {
  if (!plain.clear()) return false;
  switch (ours.kind) {
    case CompilerReading::Kind::kNothing:
      return plain.tokens.empty();
    case CompilerReading::Kind::kFirstOnly:
      return plain.tokens.size() == 1 && plain.first == ours.first;
    case CompilerReading::Kind::kPair:
      return plain.first == ours.first && plain.second == ours.second;
    case CompilerReading::Kind::kError:
      return false;
  }
  return false;
}

// Whether the compiler made the same of two texts.
bool same_outcome(const Compiled &a, const Compiled &b) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return a.failure == b.failure;
  return a.two_byte == b.two_byte && a.cp_to_ucs2 == b.cp_to_ucs2 && a.ucs2_to_cp == b.ucs2_to_cp;
}

// The lint itself: collects the report lines and the verdict.
class Checker {
 public:
  Checker(std::string_view text, const char *path, const Compiled &compiled)
      : text_(text), path_(path), compiled_(compiled) {}

  bool run(std::FILE *out) {
    const bool bom = text_.starts_with(kByteOrderMark);
    if (bom) text_.remove_prefix(kByteOrderMark.size());
    nul_ = text_.find('\0');
    scan_lines();

    // This reading, made line by line from the compiler's steps, must agree with the compiler
    // itself on the text without a byte order mark; with the mark, the compiler's outcome
    // tells whether it skips it. The rest is compiled behind an empty line, so that a second
    // mark is read as the start of the first line, as after the first, not skipped in turn.
    Compiled without_mark;
    if (bom) without_mark = compile_text(std::string(1, cpforge::kLineFeed).append(text_), path_);
    const Compiled &reference = bom ? without_mark : compiled_;
    if (reference.ok == has_errors_ || (reference.ok && !ours_.same_as(reference))) {
      report(0, "error",
             "cpforge reads this text otherwise than this check: " +
                 (reference.ok ? std::string("it compiles") : reference.failure));
      differs_ = true;
    }
    if (bom) {
      const bool skipped = same_outcome(compiled_, without_mark);
      report(1, "warning",
             std::string("the text begins with a UTF-8 byte order mark, which cpforge ") +
                 (skipped ? "skips" : "reads as part of the first line"));
      if (!skipped) differs_ = true;
    }
    if (compiled_.ok && !ours_.mapped) {
      report(0, "warning", "the text maps nothing");
      differs_ = true;
    }
    if (!plain_.same_as(ours_)) differs_ = true;

    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const Line &a, const Line &b) { return a.number < b.number; });
    for (const Line &line : lines_)
      std::fputs(line.text.c_str(), out);
    const bool refused = has_errors_ || !compiled_.ok;
    if (refused) {
      std::fprintf(out, "%s: cpforge refuses this text\n", path_);
    } else if (differs_) {
      std::fprintf(out, "%s: cpforge would not compile this text as it reads\n", path_);
    }
    return !refused && !differs_;
  }

 private:
  struct Line {
    size_t number;  // 0: the whole text
    std::string text;
  };

  void report(size_t number, const char *kind, const std::string &message) {
    std::string text =
        number == 0 ? format("%s: %s: ", path_, kind) : format("%s:%zu: %s: ", path_, number, kind);
    lines_.push_back({number, text + message + "\n"});
  }

  // Walks the text by the lines an editor shows (line feeds), and within them by the lines
  // cpforge reads (a Ctrl-Z ends one too).
  void scan_lines() {
    size_t number = 1;
    size_t crlf_first = 0;
    size_t crlf_count = 0;
    for (size_t start = 0; start <= text_.size(); number++) {
      size_t end = text_.find(cpforge::kLineFeed, start);
      const bool has_line_feed = end != std::string_view::npos;
      if (!has_line_feed) end = text_.size();
      if (start == end && !has_line_feed) break;
      if (has_line_feed && end > start && text_[end - 1] == '\r') {
        if (crlf_count++ == 0) crlf_first = number;
      }
      if (nul_ != std::string_view::npos && nul_ >= start && nul_ <= end && nul_ < text_.size()) {
        report(number, "warning",
               format("a NUL byte ends the text here for cpforge; it does not read the %zu bytes "
                      "after it",
                      text_.size() - nul_ - 1));
      }
      for (size_t piece = start; piece <= end;) {
        size_t piece_end = text_.find(cpforge::kCtrlZ, piece);
        if (piece_end == std::string_view::npos || piece_end > end) piece_end = end;
        read_line(number, piece, piece_end);
        piece = piece_end + 1;
      }
      start = end + 1;
    }
    if (crlf_count > 0) {
      report(crlf_first, "warning",
             format("CR LF line ends (%zu line%s); cpforge reads each carriage return as a blank",
                    crlf_count, crlf_count == 1 ? "" : "s"));
    }
  }

  // One line of cpforge, bytes [start, end) of the text.
  void read_line(size_t number, size_t start, size_t end) {
    const std::string_view whole = text_.substr(start, end - start);
    const PlainReading plain = plain_reading(whole);
    if (plain.clear() && plain.first) {
      if (plain.second) {
        plain_.pair(*plain.first, *plain.second);
      } else {
        plain_.first_value(*plain.first);
      }
    }
    // Past the NUL, cpforge reads nothing more.
    if (nul_ != std::string_view::npos && start > nul_) return;
    const std::string_view read =
        nul_ != std::string_view::npos && nul_ < end ? text_.substr(start, nul_ - start) : whole;
    if (read.size() > kLineLimit &&
        read.substr(0, kLineLimit).find('#') == std::string_view::npos &&
        without_comment(read.substr(kLineLimit)).find_first_not_of(" \t\r") !=
            std::string_view::npos) {
      report(number, "warning",
             "the line is longer than 1023 bytes; cpforge does not read the rest");
    }
    const CompilerReading ours = compiler_reading(read);
    if (ours.kind == CompilerReading::Kind::kError) {
      report(number, "error", ours.reason);
      has_errors_ = true;
      return;
    }
    if (ours.kind == CompilerReading::Kind::kNothing) {
      // Values that only lie past the NUL or past the first 1023 bytes: lost.
      if (!plain.tokens.empty()) differs_ = true;
      return;
    }
    ours_.first_value(ours.first);
    explain(number, ours, plain_reading(read.substr(0, kLineLimit)));
    if (ours.kind == CompilerReading::Kind::kPair) {
      ours_.pair(ours.first, ours.second);
      note_duplicates(number, ours);
    }
  }

  // The warnings of a line that cpforge reads: what a person would misread, and what cpforge
  // makes of it.
  void explain(size_t number, const CompilerReading &ours, const PlainReading &plain) {
    const bool as_meant = reads_as_meant(ours, plain);
    if (!as_meant) differs_ = true;
    bool explained = false;
    for (size_t i = 0; i < plain.tokens.size(); i++) {
      if ((i == 0 ? plain.first : plain.second).has_value()) continue;
      report(number, "warning",
             format("%s value \"%s\" is not a number; cpforge ", i == 0 ? "first" : "second",
                    plain.tokens[i].c_str()) +
                 compiler_outcome(ours, plain));
      explained = true;
    }
    if (plain.separator != '\0') {
      report(number, "warning",
             format("values separated by \"%c\"; cpforge separates values only with blanks and "
                    "tabs and ",
                    plain.separator) +
                 compiler_outcome(ours, plain));
      explained = true;
    }
    if (!as_meant && !explained) {
      report(number, "warning", "cpforge " + compiler_outcome(ours, plain));
    }
  }

  void note_duplicates(size_t number, const CompilerReading &ours) {
    const auto earlier_first = first_values_.find(ours.first);
    if (earlier_first != first_values_.end()) {
      const auto [line, ucs] = earlier_first->second;
      if (ucs == ours.second) {
        report(number, "warning",
               format("code page value %s is mapped to %s again (first on line %zu)",
                      cp_text(ours.first).c_str(), ucs_text(ucs).c_str(), line));
      } else {
        report(number, "warning",
               format("code page value %s is mapped again (first on line %zu, to %s); the later "
                      "line wins",
                      cp_text(ours.first).c_str(), line, ucs_text(ucs).c_str()));
      }
    } else if (const auto earlier_second = second_values_.find(ours.second);
               earlier_second != second_values_.end()) {
      const auto [line, cp] = earlier_second->second;
      report(number, "warning",
             format("%s is mapped again (first on line %zu, from %s); it converts back to %s, "
                    "the later value",
                    ucs_text(ours.second).c_str(), line, cp_text(cp).c_str(),
                    cp_text(ours.first).c_str()));
    }
    first_values_[ours.first] = {number, ours.second};
    second_values_[ours.second] = {number, ours.first};
  }

  std::string_view text_;
  const char *path_;
  const Compiled &compiled_;
  size_t nul_ = std::string_view::npos;
  std::vector<Line> lines_;
  Tables ours_;   // as cpforge's steps read the text, line by line
  Tables plain_;  // as the text reads
  bool has_errors_ = false;
  bool differs_ = false;
  std::map<uint16_t, std::pair<size_t, uint16_t>> first_values_;   // value: line, UCS-2
  std::map<uint16_t, std::pair<size_t, uint16_t>> second_values_;  // UCS-2: line, value
};

// ---------------------------------------------------------------------------------------------
// dump: the lines that rebuild both tables.
//
// Each line of a mapping text sets one entry of each table, and the later line wins. The
// lines of the dump are the last writers of the entries that differ from the compiler's
// starting tables: (a, cp_to_ucs2[a]) for each code page value a, (ucs2_to_cp[u], u) for each
// UCS-2 value u, and, as such a line also writes the other table, the last writer of that
// entry too, until nothing new is needed. A line that is the last writer of only one of its
// two entries must come before the line that is the last writer of the other: each line has
// at most one such successor, and the lines go out deepest chain first. A map that cpforge
// wrote always has an order (the lines of the text it came from give one); the text is
// compiled once more and compared with the file all the same.

struct DumpLine {
  uint16_t cp;
  uint16_t ucs;
  int successor = -1;  // the line that must come later, or -1
  size_t depth = 0;    // lines after it on its chain
};

std::optional<std::vector<DumpLine>> dump_lines(const MapImage &map) {
  const size_t cp_count = map.cp_to_ucs2.size();
  const auto to_ucs2 = [&](size_t cp) -> uint16_t {
    return cp < cp_count ? map.cp_to_ucs2[cp] : map_format::kNoUcs2;
  };
  const auto start_entry = [](size_t ucs) -> uint16_t {
    return ucs == 0 ? 0 : map_format::kNoMapping;
  };
  constexpr size_t kEntries = map_format::kTableEntries;
  std::vector<bool> last_of_cp(kEntries);
  std::vector<bool> last_of_ucs(kEntries);
  std::vector<size_t> cps;
  std::vector<size_t> ucss;
  for (size_t cp = 0; cp < cp_count; cp++) {
    if (to_ucs2(cp) != map_format::kNoUcs2) {
      last_of_cp[cp] = true;
      cps.push_back(cp);
    }
  }
  for (size_t ucs = 0; ucs < kEntries; ucs++) {
    if (map.ucs2_to_cp[ucs] != start_entry(ucs)) {
      last_of_ucs[ucs] = true;
      ucss.push_back(ucs);
    }
  }
  while (!cps.empty() || !ucss.empty()) {
    if (!cps.empty()) {
      const size_t ucs = to_ucs2(cps.back());
      cps.pop_back();
      if (!last_of_ucs[ucs]) {
        last_of_ucs[ucs] = true;
        ucss.push_back(ucs);
      }
    } else {
      const size_t cp = map.ucs2_to_cp[ucss.back()];
      ucss.pop_back();
      if (cp >= cp_count) return std::nullopt;  // a single-byte map never names a value above 0xFF
      if (!last_of_cp[cp]) {
        last_of_cp[cp] = true;
        cps.push_back(cp);
      }
    }
  }

  // The lines, each once: the last writer of a code page value, then the last writers of
  // UCS-2 values that are no such line already.
  std::vector<DumpLine> lines;
  std::vector<int> line_of_cp(kEntries, -1);
  std::vector<int> line_of_ucs(kEntries, -1);
  for (size_t cp = 0; cp < cp_count; cp++) {
    if (!last_of_cp[cp]) continue;
    line_of_cp[cp] = static_cast<int>(lines.size());
    lines.push_back({static_cast<uint16_t>(cp), to_ucs2(cp)});
  }
  for (size_t ucs = 0; ucs < kEntries; ucs++) {
    if (!last_of_ucs[ucs]) continue;
    const uint16_t cp = map.ucs2_to_cp[ucs];
    if (to_ucs2(cp) == static_cast<uint16_t>(ucs)) {
      line_of_ucs[ucs] = line_of_cp[cp];
    } else {
      line_of_ucs[ucs] = static_cast<int>(lines.size());
      lines.push_back({cp, static_cast<uint16_t>(ucs)});
    }
  }
  for (DumpLine &line : lines) {
    if (to_ucs2(line.cp) != line.ucs) {
      line.successor = line_of_cp[line.cp];
    } else if (map.ucs2_to_cp[line.ucs] != line.cp) {
      line.successor = line_of_ucs[line.ucs];
    }
  }

  // Depths along the chains; a chain that comes back to itself has no order.
  enum class Mark : unsigned char { kNew, kOnPath, kDone };
  std::vector<Mark> marks(lines.size(), Mark::kNew);
  std::vector<int> path;
  for (size_t i = 0; i < lines.size(); i++) {
    int at = static_cast<int>(i);
    while (at >= 0 && marks[at] == Mark::kNew) {
      marks[at] = Mark::kOnPath;
      path.push_back(at);
      at = lines[at].successor;
    }
    if (at >= 0 && marks[at] == Mark::kOnPath) return std::nullopt;
    size_t depth = at >= 0 ? lines[at].depth + 1 : 0;
    while (!path.empty()) {
      lines[path.back()].depth = depth++;
      marks[path.back()] = Mark::kDone;
      path.pop_back();
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const DumpLine &a, const DumpLine &b) {
    if (a.depth != b.depth) return a.depth > b.depth;
    return a.cp != b.cp ? a.cp < b.cp : a.ucs < b.ucs;
  });
  return lines;
}

std::string form_text(map_format::Form form) {
  return form == map_format::Form::kTwoByte ? "two-byte" : "single-byte";
}

std::string mapped_text(size_t count) {
  return format("%zu mapped value%s", count, count == 1 ? "" : "s");
}

// ---------------------------------------------------------------------------------------------
// list: why the library passes over a file. The loaders decide; these say why in plain words.

// The code page file of a client code page: empty when the loader would take it.
std::string codepage_file_problem(const std::string &path, int codepage) {
  const std::string name(base_name(path));
  DataFile file = DataFile::open(path.c_str(), DataFile::Fifo::kDoNotWait);
  if (file.failure() == DataFile::Failure::kNoStatus) return name + " does not exist";
  if (file.failure() == DataFile::Failure::kCannotOpen) {
    return name + " cannot be opened: " + std::strerror(file.error());
  }
  if (!file.is_regular()) return name + " is not a regular file";
  const auto size = static_cast<size_t>(file.size());
  if (size < codepage_format::kMinFileSize || size > codepage_format::kMaxFileSize) {
    return format("%s is %zu bytes, a code page file has %zu to %zu", name.c_str(), size,
                  codepage_format::kMinFileSize, codepage_format::kMaxFileSize);
  }
  unsigned char bytes[codepage_format::kHeaderSize];
  if (!file.read_exact(bytes, sizeof(bytes))) return name + " cannot be read";
  const codepage_format::Header header = codepage_format::read_header(bytes);
  if (header.version != codepage_format::kVersion) {
    return format("%s has version %u, not %u", name.c_str(), header.version,
                  codepage_format::kVersion);
  }
  if (header.codepage != static_cast<uint16_t>(codepage)) {
    return format("%s holds the case table of code page %u", name.c_str(), header.codepage);
  }
  const size_t records = size - codepage_format::kHeaderSize;
  if (header.length != records) {
    return format("%s says it holds %u bytes of records, not %zu", name.c_str(), header.length,
                  records);
  }
  if (records % codepage_format::kRecordSize != 0) {
    return format("%s holds %zu bytes of records, not a multiple of %zu", name.c_str(), records,
                  codepage_format::kRecordSize);
  }
  return "";
}

// The Unicode map of a code page name: empty when the loader would take it.
std::string map_file_problem(const std::string &dir, const std::string &codepage) {
  const std::string name = std::string(map_format::kFilePrefix) + codepage;
  const std::string path = dir + "/" + name;
  if (path.size() > sizeof(pstring) - 1) return "the path of " + name + " is too long";
  DataFile file = DataFile::open(path.c_str(), DataFile::Fifo::kDoNotWait);
  if (file.failure() == DataFile::Failure::kNoStatus) return name + " does not exist";
  if (file.failure() == DataFile::Failure::kCannotOpen) {
    return name + " cannot be opened: " + std::strerror(file.error());
  }
  if (!file.is_regular() || !map_format::form_of_size(static_cast<uint64_t>(file.size()))) {
    return name + " is not a map: " +
           (file.is_regular() ? size_problem(static_cast<size_t>(file.size()))
                              : std::string("not a regular file"));
  }
  unsigned char header[map_format::kHeaderSize];
  if (!file.read_exact(header, sizeof(header))) return name + " cannot be read";
  const uint16_t version = load_le16(header + map_format::kVersionOffset);
  if (version != map_format::kVersion) {
    return format("%s has version 0x%04X, not 0x%04X", name.c_str(), version, map_format::kVersion);
  }
  const std::string stored(reinterpret_cast<const char *>(header + map_format::kNameOffset),
                           strnlen(reinterpret_cast<const char *>(header + map_format::kNameOffset),
                                   map_format::kNameSize));
  if (!equal_ignoring_ascii_case(stored, codepage)) {
    return format("%s holds the map named \"%s\"; cpforge must be given the name \"%s\"",
                  name.c_str(), stored.c_str(), codepage.c_str());
  }
  return "";
}

// What the library's own loaders take.
bool library_loads_codepage_file(int codepage) {
  zelko::codepages::codepage_p *list = zelko::codepages::load_client_codepage(codepage);
  std::free(list);
  return list != nullptr;
}

bool library_loads_map(const std::string &codepage) {
  uint16_t *to_ucs2 = nullptr;
  uint16_t *from_ucs2 = nullptr;
  const bool loaded = load_unicode_map(codepage.c_str(), &to_ucs2, &from_ucs2) != 0;
  if (to_ucs2 == from_ucs2) from_ucs2 = nullptr;
  std::free(to_ucs2);
  std::free(from_ucs2);
  return loaded;
}

// The line of a code page file in the directory listing.
std::string describe_codepage_file(const std::string &dir, const std::string &file_name) {
  const std::string suffix = file_name.substr(codepage_format::kFilePrefix.size());
  std::vector<unsigned char> bytes;
  if (const int error = read_file_prefix((dir + "/" + file_name).c_str(),
                                         codepage_format::kMaxFileSize + 1, bytes);
      error != 0) {
    return std::string("cannot be read: ") + std::strerror(error);
  }
  const size_t size = bytes.size();
  if (size < codepage_format::kMinFileSize || size > codepage_format::kMaxFileSize) {
    return format("not a code page file: %s%zu bytes, a code page file has %zu to %zu",
                  size > codepage_format::kMaxFileSize ? "more than " : "",
                  std::min(size, codepage_format::kMaxFileSize), codepage_format::kMinFileSize,
                  codepage_format::kMaxFileSize);
  }
  const codepage_format::Header header = codepage_format::read_header(bytes.data());
  const size_t record_bytes = size - codepage_format::kHeaderSize;
  if (header.version != codepage_format::kVersion || header.length != record_bytes ||
      record_bytes % codepage_format::kRecordSize != 0) {
    return "not a code page file: its header does not match its size";
  }
  size_t pairs = 0;
  size_t singles = 0;
  for (size_t at = codepage_format::kHeaderSize; at < size; at += codepage_format::kRecordSize) {
    const unsigned lower = bytes[at + codepage_format::kLowerField];
    const unsigned upper = bytes[at + codepage_format::kUpperField];
    if (lower == 0 && upper == 0) break;  // the end of the list
    (lower != 0 && upper != 0 ? pairs : singles)++;
  }
  std::string line = format(
      "case table of code page %u: %zu case pair%s, %zu more valid "
      "character%s",
      header.codepage, pairs, pairs == 1 ? "" : "s", singles, singles == 1 ? "" : "s");
  if (!all_digits(suffix) || codepage_suffix(std::atoi(suffix.c_str())) != suffix) {
    line += "; never read: a client code page N reads codepage.NNN (\"%03d\" of N)";
  } else if (header.codepage != std::atoi(suffix.c_str())) {
    line += format("; refused for client code page %d, whose number it does not hold",
                   std::atoi(suffix.c_str()));
  }
  return line;
}

// The line of a Unicode map in the directory listing.
std::string describe_map_file(const std::string &dir, const std::string &file_name) {
  const std::string suffix = file_name.substr(map_format::kFilePrefix.size());
  std::vector<unsigned char> bytes;
  if (const int error =
          read_file_prefix((dir + "/" + file_name).c_str(), kTwoByteFileSize + 1, bytes);
      error != 0) {
    return std::string("cannot be read: ") + std::strerror(error);
  }
  MapRead read = map_from_bytes(std::move(bytes));
  if (!read.map) return "not a Unicode map: " + read.problem;
  const MapImage &map = *read.map;
  std::string line =
      form_text(map.form) + " map named \"" + map.name + "\", " + mapped_text(mapped_values(map));
  if (!equal_ignoring_ascii_case(map.name, suffix)) {
    line += "; refused: the library loads it only under the name \"" + suffix + "\"";
  } else if (all_digits(suffix) && codepage_suffix(std::atoi(suffix.c_str())) != suffix) {
    line += format("; no client code page reads it (client code page %d reads unicode_map.%s)",
                   std::atoi(suffix.c_str()), codepage_suffix(std::atoi(suffix.c_str())).c_str());
  } else if (!all_digits(suffix) && std::any_of(suffix.begin(), suffix.end(),
                                                [](char c) { return c >= 'a' && c <= 'z'; })) {
    line += "; never read: a character set's map is looked up under its name in upper case";
  }
  return line;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int read_file_prefix(const char *path, size_t limit, std::vector<unsigned char> &bytes) {
  DataFile file = DataFile::open(path, DataFile::Fifo::kDoNotWait);
  if (!file.is_open()) return file.error();
  if (S_ISDIR(file.status().st_mode)) return EISDIR;
  bytes.resize(limit);
  const ssize_t got = file.read_up_to(bytes.data(), limit);
  if (got < 0) return errno;
  bytes.resize(static_cast<size_t>(got));
  return 0;
}

int read_whole_file(const char *path, std::string &text) {
  DataFile file = DataFile::open(path, DataFile::Fifo::kWaitForWriter);
  if (!file.is_open()) return file.error();
  if (S_ISDIR(file.status().st_mode)) return EISDIR;
  constexpr size_t kChunk = 64 * 1024;
  text.clear();
  for (;;) {
    const size_t used = text.size();
    text.resize(used + kChunk);
    const ssize_t got = file.read_up_to(text.data() + used, kChunk);
    if (got < 0) return errno;
    text.resize(used + static_cast<size_t>(got));
    if (static_cast<size_t>(got) < kChunk) return 0;
  }
}

MapRead map_from_bytes(std::vector<unsigned char> bytes) {
  MapRead read;
  const std::optional<map_format::Form> form = map_format::form_of_size(bytes.size());
  if (!form) {
    read.problem = size_problem(bytes.size());
    return read;
  }
  const unsigned char *p = bytes.data();
  if (load_le16(p + map_format::kVersionOffset) != map_format::kVersion ||
      load_le32(p + map_format::kCpLengthOffset) != map_format::cp_table_bytes(*form) ||
      load_le32(p + map_format::kUcsLengthOffset) != map_format::kTableBytes) {
    read.problem = "header does not match a " + form_text(*form) + " map";
    return read;
  }
  MapImage map;
  const auto *name = reinterpret_cast<const char *>(p + map_format::kNameOffset);
  map.name.assign(name, strnlen(name, map_format::kNameSize));
  map.form = *form;
  map.cp_to_ucs2 = load_table(p + map_format::kCpTableOffset, map_format::cp_entries(*form));
  map.ucs2_to_cp = load_table(p + map_format::ucs_table_offset(*form), map_format::kTableEntries);
  map.bytes = std::move(bytes);
  read.map = std::move(map);
  return read;
}

size_t mapped_values(const MapImage &map) {
  return static_cast<size_t>(std::count_if(map.cp_to_ucs2.begin(), map.cp_to_ucs2.end(),
                                           [](uint16_t v) { return v != map_format::kNoUcs2; }));
}

std::string name_from_path(std::string_view path) {
  path = base_name(path);
  if (path.starts_with(map_format::kFilePrefix) && path.size() > map_format::kFilePrefix.size()) {
    path.remove_prefix(map_format::kFilePrefix.size());
  }
  return std::string(path);
}

bool inspect(const std::vector<std::string> &paths, std::FILE *out, std::FILE *err) {
  bool all_valid = true;
  for (const std::string &path : paths) {
    std::vector<unsigned char> bytes;
    // One byte more than the larger form, so that an oversized file shows as such.
    if (const int error = read_file_prefix(path.c_str(), kTwoByteFileSize + 1, bytes); error != 0) {
      std::fprintf(err, "mapinfo: cannot read %s: %s\n", path.c_str(), std::strerror(error));
      all_valid = false;
      continue;
    }
    const std::string file_name = name_from_path(path);
    MapRead read = map_from_bytes(std::move(bytes));
    if (!read.map) {
      std::fprintf(out, "%-*s invalid: %s\n", kNameWidth, file_name.c_str(), read.problem.c_str());
      all_valid = false;
      continue;
    }
    const MapImage &map = *read.map;
    std::fprintf(out, "%-*s %-11s %6zu mapped value%s\n", kNameWidth, map.name.c_str(),
                 form_text(map.form).c_str(), mapped_values(map),
                 mapped_values(map) == 1 ? "" : "s");
    if (base_name(path).starts_with(map_format::kFilePrefix) &&
        !equal_ignoring_ascii_case(map.name, file_name)) {
      std::fprintf(out,
                   "%-*s refused where it lies: %s holds the map named \"%s\"; the library "
                   "loads it only under that name\n",
                   kNameWidth, "", std::string(base_name(path)).c_str(), map.name.c_str());
      all_valid = false;
    }
  }
  return all_valid;
}

namespace {

// The compiler's steps from a whole text in a malloc'ed block.
Compiled compile_input(cpforge::InputText input, const char *path) {
  Compiled compiled;
  const auto describe = [&](const cpforge::Failure &failure) {
    char *text = nullptr;
    size_t size = 0;
    if (std::FILE *f = open_memstream(&text, &size); f != nullptr) {
      cpforge::print_failure(f, failure);
      std::fclose(f);
      compiled.failure.assign(text, size);
      std::free(text);
    }
    if (!compiled.failure.empty() && compiled.failure.back() == '\n') compiled.failure.pop_back();
    return compiled;
  };
  cpforge::Result<cpforge::CleanedText> cleaned =
      cpforge::clean_data(std::move(input.text), input.size);
  if (!cleaned.ok()) return describe(cleaned.failure());
  cpforge::Result<cpforge::MapTables> tables =
      cpforge::parse_mapping(cleaned.value().lines.get(), cleaned.value().count, path);
  if (!tables.ok()) return describe(tables.failure());
  compiled.ok = true;
  compiled.cp_to_ucs2 = entries_of(tables.value().cp_to_ucs2);
  compiled.ucs2_to_cp = entries_of(tables.value().ucs2_to_cp);
  compiled.two_byte = tables.value().two_byte;
  return compiled;
}

}  // namespace

cpforge::MapTables tables_of(const Compiled &compiled) {
  cpforge::MapTables tables;
  tables.cp_to_ucs2 = table_of(compiled.cp_to_ucs2);
  tables.ucs2_to_cp = table_of(compiled.ucs2_to_cp);
  tables.two_byte = compiled.two_byte;
  return tables;
}

Compiled compile_file(const char *path) {
  cpforge::Result<cpforge::InputText> input = cpforge::read_input(path);
  if (!input.ok()) {
    Compiled compiled;
    compiled.failure = "cannot read the text";
    return compiled;
  }
  return compile_input(std::move(input.value()), path);
}

Compiled compile_text(std::string_view text, const char *path) {
  cpforge::MallocText copy(static_cast<char *>(std::malloc(text.size() + 1)));
  if (!copy) {
    Compiled compiled;
    compiled.failure = "no memory";
    return compiled;
  }
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return compile_input(cpforge::InputText{std::move(copy), text.size(), {}}, path);
}

bool check_text(std::string_view text, const char *path, const Compiled &compiled, std::FILE *out) {
  return Checker(text, path, compiled).run(out);
}

Dump dump_map(const MapImage &map, std::string_view file_name) {
  Dump dump;
  const auto cannot = [&dump]() {
    dump.problem =
        "no mapping text compiles to exactly this map: it holds what cpforge never "
        "writes";
    return dump;
  };
  const std::optional<std::vector<DumpLine>> lines = dump_lines(map);
  if (!lines) return cannot();

  std::string text = "# " + std::string(file_name) + ": the map named \"" + map.name + "\", " +
                     form_text(map.form) + ", " + mapped_text(mapped_values(map)) + ".\n" +
                     "# Compile it with: cpforge " + map.name + " <this text> unicode_map." +
                     map.name + "\n";
  bool ordered_note = false;
  bool above_a_byte = false;
  for (const DumpLine &line : *lines) {
    if (line.depth > 0 && !ordered_note) {
      text +=
          "# The order matters: each of the lines down to the next comment is overridden in\n"
          "# one direction by a later line (the later line wins).\n";
      ordered_note = true;
    } else if (line.depth == 0 && ordered_note) {
      text += "#\n";
      ordered_note = false;
    }
    text += cp_text(line.cp) + "\t" + format("0x%04X", line.ucs) + "\n";
    if (line.cp > 0xFF) above_a_byte = true;
  }
  if (map.form == map_format::Form::kTwoByte && !above_a_byte) {
    text += "0x100\t# a value above 0xFF alone maps nothing and selects the two-byte form\n";
  }

  // The proof: the text compiles to the very bytes of the map.
  const Compiled compiled = compile_text(text, "dump");
  if (!compiled.ok) return cannot();
  const cpforge::MapTables tables = tables_of(compiled);
  if (tables.cp_to_ucs2.empty() || tables.ucs2_to_cp.empty()) return cannot();
  cpforge::Result<std::vector<unsigned char>> image =
      cpforge::assemble_image(map.name.c_str(), tables);
  if (!image.ok() || image.value() != map.bytes) return cannot();
  dump.text = std::move(text);
  return dump;
}

bool list_directory(const std::string &dir, const std::vector<int> &codepages, std::FILE *out,
                    std::FILE *err) {
  std::unique_ptr<DIR, int (*)(DIR *)> handle(::opendir(dir.c_str()), ::closedir);
  if (!handle) {
    std::fprintf(err, "mapinfo: cannot read the directory %s: %s\n", dir.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  std::sort(names.begin(), names.end());

  // The client code pages asked for, or else those that the files name, after the files.
  std::set<int> clients(codepages.begin(), codepages.end());
  const bool whole_directory = codepages.empty();
  size_t width = 0;
  for (const std::string &name : names)
    width = std::max(width, name.size());
  if (whole_directory) std::fprintf(out, "Code page directory %s\n", dir.c_str());
  if (whole_directory && names.empty()) std::fprintf(out, "  (empty)\n");
  for (const std::string &name : whole_directory ? names : std::vector<std::string>{}) {
    std::string line;
    std::string suffix;
    if (name.starts_with(codepage_format::kFilePrefix) &&
        name.size() > codepage_format::kFilePrefix.size()) {
      line = describe_codepage_file(dir, name);
      suffix = name.substr(codepage_format::kFilePrefix.size());
    } else if (name.starts_with(map_format::kFilePrefix) &&
               name.size() > map_format::kFilePrefix.size()) {
      line = describe_map_file(dir, name);
      suffix = name.substr(map_format::kFilePrefix.size());
    } else {
      line = "neither a code page file nor a Unicode map: not read";
    }
    if (all_digits(suffix) && suffix.size() <= 5 && std::atoi(suffix.c_str()) <= 0xFFFF &&
        codepage_suffix(std::atoi(suffix.c_str())) == suffix) {
      clients.insert(std::atoi(suffix.c_str()));
    }
    std::fprintf(out, "  %-*s  %s\n", static_cast<int>(width), name.c_str(), line.c_str());
  }

  zelko_set_codepage_dir(dir.c_str());
  for (int codepage : clients) {
    const std::string own_file =
        std::string(codepage_format::kFilePrefix) + codepage_suffix(codepage);
    int effective = codepage;
    if (library_loads_codepage_file(codepage)) {
      std::fprintf(out, "client code page %d\n  case table   %s\n", codepage, own_file.c_str());
    } else {
      std::string why = codepage_file_problem(dir + "/" + own_file, codepage);
      if (why.empty()) why = "the library refuses " + own_file + " (its debug log says why)";
      if (codepage == kFallbackCodepage) {
        std::fprintf(out,
                     "client code page %d\n  case table   built into the library, because %s\n",
                     codepage, why.c_str());
      } else {
        std::fprintf(out,
                     "client code page %d: code page %d in its place, because %s\n"
                     "  case table   built into the library (%d)\n",
                     codepage, kFallbackCodepage, why.c_str(), kFallbackCodepage);
      }
      effective = kFallbackCodepage;
    }
    const std::string map_name = codepage_suffix(effective);
    if (library_loads_map(map_name)) {
      std::fprintf(out, "  Unicode map  %s%s\n", std::string(map_format::kFilePrefix).c_str(),
                   map_name.c_str());
    } else {
      std::string why = map_file_problem(dir, map_name);
      if (why.empty()) why = "the library refuses the map (its debug log says why)";
      std::fprintf(out, "  Unicode map  none, names convert byte for byte: %s\n", why.c_str());
    }
  }
  zelko_set_codepage_dir(nullptr);
  if (clients.empty()) std::fprintf(out, "No client code page has a file here.\n");
  return true;
}

}  // namespace maptools
