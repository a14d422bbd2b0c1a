// mkcodepage's steps: the readable text of a case table, the table derived from a compiled
// Unicode map, and the code page file. The derivation asks the C library: a case pair is two
// characters that towupper and towlower turn into each other in the C.UTF-8 locale, a valid
// name character is one that iswalpha calls a letter there.

#include "codepage_tools.h"

#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <type_traits>

#include "../lib/codepage_format.h"

namespace codepage_tools {

namespace {

namespace codepage_format = zelko::codepage_format;
namespace map_format = zelko::map_format;

// The locale whose Unicode case mapping and classes decide the derived records.
constexpr const char *kUnicodeLocale = "C.UTF-8";

// The bytes that get records: the upper half. The library's defaults cover ASCII.
constexpr unsigned kFirstRecordByte = 0x80;
constexpr unsigned kByteValues = 256;

// The whole token as a number from 0 to max (base 0, as C reads it; no sign).
bool parse_number(std::string_view token, unsigned long max, unsigned long &value) {
  if (token.empty() || token[0] == '-' || token[0] == '+') return false;
  const std::string copy(token);
  errno = 0;
  char *end = nullptr;
  value = std::strtoul(copy.c_str(), &end, 0);
  return errno == 0 && end == copy.c_str() + copy.size() && value <= max;
}

// The blank-separated words of a line (the C locale's white space).
std::vector<std::string_view> words_of(std::string_view line) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  std::vector<std::string_view> words;
  size_t at = line.find_first_not_of(kWhiteSpace);
  while (at != std::string_view::npos) {
    const size_t end = line.find_first_of(kWhiteSpace, at);
    words.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : line.find_first_not_of(kWhiteSpace, end);
  }
  return words;
}

struct LocaleDeleter {
  void operator()(std::remove_pointer_t<locale_t> *locale) const { freelocale(locale); }
};
using Locale = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

Outcome failed(std::string problem) {
  return Outcome{std::nullopt, std::move(problem)};
}

}  // namespace

Outcome parse_codepage_text(std::string_view text, const std::string &path) {
  std::optional<uint16_t> codepage;
  CodepageTable table;
  size_t line_number = 1;
  for (size_t start = 0; start < text.size(); line_number++) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const std::vector<std::string_view> words = words_of(line);
    if (words.empty()) continue;

    const std::string where = path + ":" + std::to_string(line_number) + ": ";
    unsigned long value = 0;
    if (words[0] == "codepage") {
      if (codepage) return failed(where + "a second codepage line");
      if (words.size() != 2 || !parse_number(words[1], 0xFFFF, value)) {
        return failed(where + "expected \"codepage N\" with N from 0 to 65535");
      }
      codepage = static_cast<uint16_t>(value);
      continue;
    }
    if (!codepage) return failed(where + "a record before the codepage line");
    if (words.size() != 4) return failed(where + "a record has four numbers");
    unsigned long fields[4];
    for (size_t i = 0; i < 4; i++) {
      if (!parse_number(words[i], i < 2 ? 0xFF : 1, fields[i])) {
        return failed(where + (i < 2 ? "a byte is a number from 0 to 255" : "a flag is 0 or 1"));
      }
    }
    // Such a record would end the list in the reader.
    if (fields[0] == 0 && fields[1] == 0) return failed(where + "a record with both bytes 0");
    if (table.records.size() == codepage_format::kMaxRecords) {
      return failed(where + "more than 256 records");
    }
    table.records.push_back(Record{static_cast<uint8_t>(fields[0]), static_cast<uint8_t>(fields[1]),
                                   static_cast<uint8_t>(fields[2]),
                                   static_cast<uint8_t>(fields[3])});
  }
  if (!codepage) return failed(path + ": no codepage line");
  table.codepage = *codepage;
  return Outcome{std::move(table), ""};
}

Outcome derive_from_map(const maptools::MapImage &map) {
  // The name is decimal, as the loader writes it ("%03d": 37 is "037").
  unsigned long number = 0;
  if (!map.name.empty() && map.name.size() <= 5 &&
      map.name.find_first_not_of("0123456789") == std::string::npos) {
    number = std::strtoul(map.name.c_str(), nullptr, 10);
  }
  if (map.name.empty() || map.name.size() > 5 ||
      map.name.find_first_not_of("0123456789") != std::string::npos || number > 0xFFFF) {
    return failed("the map's name \"" + map.name +
                  "\" is not a code page number: compile the map as cpforge N for client code "
                  "page N");
  }
  const Locale unicode(newlocale(LC_CTYPE_MASK, kUnicodeLocale, static_cast<locale_t>(nullptr)));
  if (!unicode) {
    return failed(std::string("the ") + kUnicodeLocale +
                  " locale is not available, so the case pairs cannot be derived");
  }

  // The characters of the upper half, and the byte of each character (the last of several).
  std::map<unsigned, wint_t> character_of;
  std::map<wint_t, unsigned> byte_of;
  for (unsigned b = kFirstRecordByte; b < kByteValues; b++) {
    const uint16_t ucs = map.cp_to_ucs2[b];
    if (ucs == map_format::kNoUcs2) continue;
    character_of[b] = ucs;
    byte_of[ucs] = b;
  }

  CodepageTable table;
  table.codepage = static_cast<uint16_t>(number);
  std::set<unsigned> paired;
  for (const auto &[b, c] : character_of) {
    const wint_t upper = towupper_l(c, unicode.get());
    if (upper == c || towlower_l(upper, unicode.get()) != c) continue;
    const auto upper_byte = byte_of.find(upper);
    if (upper_byte == byte_of.end()) continue;
    table.records.push_back(
        Record{static_cast<uint8_t>(b), static_cast<uint8_t>(upper_byte->second), 1, 1});
    paired.insert(b);
    paired.insert(upper_byte->second);
  }
  for (const auto &[b, c] : character_of) {
    if (paired.count(b) == 0 && iswalpha_l(c, unicode.get())) {
      table.records.push_back(Record{static_cast<uint8_t>(b), 0, 0, 0});
    }
  }
  return Outcome{std::move(table), ""};
}

std::vector<unsigned char> codepage_image(const CodepageTable &table) {
  std::vector<unsigned char> image(codepage_format::kHeaderSize);
  codepage_format::write_header(
      image.data(), {codepage_format::kVersion, table.codepage,
                     static_cast<uint32_t>(table.records.size() * codepage_format::kRecordSize)});
  for (const Record &r : table.records) {
    image.insert(image.end(), {r.lower, r.upper, r.map_upper, r.map_lower});
  }
  return image;
}

}  // namespace codepage_tools
