// The shipped data end to end, through the build tree's code page directory as the servers
// use the installed one: every shipped Unicode map converts every character that it and
// glibc's iconv(3) both map exactly as iconv does, in both directions, and keeps every name
// whole, a value without a mapping standing as U+FFFD (and back as "_"); code page 932 text
// converts as iconv converts it; and every shipped code page file is the one that
// codepage_initialise loads, with the 850 file giving the maps of the built-in table.
//
// Where the published mappings that the maps come from (Python's codecs) and glibc's
// converters disagree, the difference is listed below with its exact count, so that any other
// difference fails:
//   - 932, UCS-2 to code page: 373 characters that code page 932 holds twice, as an
//     NEC-selected IBM extension (lead bytes 0xED, 0xEE) and as an IBM extension (lead bytes
//     0xFA-0xFC). The published mapping writes the NEC-selected code, glibc the IBM code; both
//     read either code as the same character.
//   - 950, code page to UCS-2: the 249 codes 0xC6A1-0xC7FC (an extension of Big5 with kana,
//     Cyrillic letters and symbols). The published mapping reads them as those characters;
//     glibc reads them as private-use characters (U+F6B1 onwards).
// Characters that only one side maps are not compared (932: 0x80, 0xA0 and 0xFD-0xFF only in
// the published mapping; U+00A5, U+203E and U+2014 only in glibc's UCS-2 direction; 936: 0x80
// only in glibc; 950: several hundred on each side).

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "lib/charset_internal.h"
#include "lib/util_str_internal.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::LogCapture;

// One iconv conversion descriptor, reset before every conversion.
class Iconv {
 public:
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv &) = delete;
  Iconv &operator=(const Iconv &) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole input converted, or nothing when iconv refuses any of it.
  std::optional<std::string> convert(const std::string &in) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 4 + 16, '\0');
    char *ip = const_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = out.size();
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return {};
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return {};
    out.resize(out.size() - ol);
    return out;
  }

 private:
  iconv_t cd_;
};

std::string le_units(const std::vector<ucs2_char> &units) {
  std::string out;
  for (ucs2_char u : units)
    zelko::byteorder::append_le16(out, u);
  return out;
}

std::vector<ucs2_char> units_of(const std::string &le) {
  std::vector<ucs2_char> out;
  for (size_t i = 0; i + 1 < le.size(); i += 2)
    out.push_back(zelko::byteorder::load_le16(le.data() + i));
  return out;
}

unsigned code_of(const std::string &bytes) {
  unsigned v = 0;
  for (unsigned char b : bytes)
    v = (v << 8) | b;
  return v;
}

std::string bytes_of(unsigned code) {
  if (code < 0x100) return std::string(1, static_cast<char>(code));
  return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

// What a value without a mapping converts to.
constexpr ucs2_char kReplacementUnit = 0xFFFD;

struct ShippedMap {
  const char *name;        // as the servers ask for it
  bool unix_side;          // loaded with load_unix_unicode_map, else load_dos_unicode_map
  int codepage;            // the client code page whose multibyte rules apply
  const char *iconv_name;  // glibc's name for the same character set
};

const ShippedMap kShippedMaps[] = {
    {"437", false, 437, "CP437"},           {"737", false, 737, "CP737"},
    {"850", false, 850, "CP850"},           {"852", false, 852, "CP852"},
    {"861", false, 861, "CP861"},           {"866", false, 866, "CP866"},
    {"932", false, 932, "CP932"},           {"936", false, 936, "CP936"},
    {"949", false, 949, "CP949"},           {"950", false, 950, "CP950"},
    {"1251", false, 1251, "CP1251"},        {"iso8859-1", true, 850, "ISO-8859-1"},
    {"iso8859-2", true, 850, "ISO-8859-2"}, {"iso8859-5", true, 850, "ISO-8859-5"},
    {"iso8859-7", true, 850, "ISO-8859-7"}, {"koi8-r", true, 850, "KOI8-R"},
    {"roman8", true, 850, "HP-ROMAN8"},
};

void PrintTo(const ShippedMap &map, std::ostream *os) {
  *os << map.name;
}

// The documented differences (see the top of this file).
bool known_to_ucs2_difference(const ShippedMap &map, unsigned code, ucs2_char ours,
                              ucs2_char theirs) {
  (void)ours;
  return std::strcmp(map.name, "950") == 0 && code >= 0xC6A1 && code <= 0xC7FC &&
         theirs >= 0xE000 && theirs <= 0xF8FF;
}

bool known_from_ucs2_difference(const ShippedMap &map, unsigned ours, unsigned theirs) {
  const unsigned our_lead = ours >> 8;
  const unsigned their_lead = theirs >> 8;
  return std::strcmp(map.name, "932") == 0 && (our_lead == 0xED || our_lead == 0xEE) &&
         their_lead >= 0xFA && their_lead <= 0xFC;
}

int expected_to_ucs2_differences(const ShippedMap &map) {
  return std::strcmp(map.name, "950") == 0 ? 249 : 0;
}
int expected_from_ucs2_differences(const ShippedMap &map) {
  return std::strcmp(map.name, "932") == 0 ? 373 : 0;
}

class ShippedMapTest : public ::testing::TestWithParam<ShippedMap> {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
    const ShippedMap &map = GetParam();
    initialize_multibyte_vectors(map.codepage);
    const int loaded =
        map.unix_side ? load_unix_unicode_map(map.name) : load_dos_unicode_map(std::atoi(map.name));
    ASSERT_EQ(loaded, 1) << map.name;
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }

  // The units that the library converts a byte string to.
  std::vector<ucs2_char> units_of_text(const std::string &bytes) const {
    std::vector<ucs2_char> out(bytes.size() + 1, 0xEEEE);
    if (GetParam().unix_side) {
      unix_to_unicode(out.data(), bytes.c_str(), out.size() * sizeof(ucs2_char));
    } else {
      dos_to_unicode(out.data(), bytes.c_str(), out.size() * sizeof(ucs2_char));
    }
    out.resize(std::find(out.begin(), out.end(), 0) - out.begin());
    return out;
  }

  // The one unit that the library converts the bytes to, if it maps them (U+FFFD stands for a
  // value without a mapping).
  std::optional<ucs2_char> ours_to_ucs2(const std::string &bytes) const {
    const std::vector<ucs2_char> out = units_of_text(bytes);
    if (out.size() != 1 || out[0] == kReplacementUnit) return {};
    return out[0];
  }

  // Every character of the code page as its multibyte rules read it.
  static std::vector<std::string> characters() {
    std::vector<std::string> all;
    for (unsigned b = 1; b < 0x100; b++) {
      if (global_is_multibyte_codepage && is_multibyte_char_1(static_cast<char>(b))) {
        for (unsigned t = 1; t < 0x100; t++)
          all.push_back(bytes_of((b << 8) | t));
      } else {
        all.push_back(bytes_of(b));
      }
    }
    return all;
  }

  // The bytes that the library converts a UCS-2 string to.
  std::string bytes_of_units(std::vector<ucs2_char> units) const {
    units.push_back(0);
    std::vector<char> out(units.size() * 2 + 1);
    if (GetParam().unix_side) {
      unicode_to_unix(out.data(), units.data(), out.size());
    } else {
      unicode_to_dos(out.data(), units.data(), out.size());
    }
    return out.data();
  }

  // The bytes that the library converts the unit to, if it maps it ("_" is "no mapping").
  std::optional<std::string> ours_from_ucs2(ucs2_char unit) const {
    const ucs2_char src[2] = {unit, 0};
    char out[8];
    if (GetParam().unix_side) {
      unicode_to_unix(out, src, sizeof(out));
    } else {
      unicode_to_dos(out, src, sizeof(out));
    }
    if (std::string(out) == "_" && unit != '_') return {};
    return std::string(out);
  }
};

TEST_P(ShippedMapTest, EveryCharacterBothSidesMapConvertsAsIconvDoes) {
  const ShippedMap &map = GetParam();
  Iconv to_ucs2("UCS-2LE", map.iconv_name);
  Iconv from_ucs2(map.iconv_name, "UCS-2LE");
  ASSERT_TRUE(to_ucs2.ok() && from_ucs2.ok()) << map.iconv_name;

  int compared = 0;
  int differences = 0;
  for (const std::string &bytes : characters()) {
    const std::optional<ucs2_char> ours = ours_to_ucs2(bytes);
    const std::optional<std::string> theirs = to_ucs2.convert(bytes);
    if (!ours || !theirs || theirs->size() != 2) continue;
    compared++;
    const ucs2_char their_unit = units_of(*theirs)[0];
    if (*ours == their_unit) continue;
    if (known_to_ucs2_difference(map, code_of(bytes), *ours, their_unit)) {
      differences++;
    } else {
      ADD_FAILURE() << map.name << std::hex << ": 0x" << code_of(bytes) << " gives U+" << *ours
                    << ", iconv U+" << their_unit;
    }
  }
  EXPECT_EQ(differences, expected_to_ucs2_differences(map));
  EXPECT_GT(compared, 120);

  differences = 0;
  for (unsigned u = 1; u < 0x10000; u++) {
    if (u >= 0xD800 && u < 0xE000) continue;  // surrogates are no characters
    const auto unit = static_cast<ucs2_char>(u);
    const std::optional<std::string> ours = ours_from_ucs2(unit);
    const std::optional<std::string> theirs = from_ucs2.convert(le_units({unit}));
    if (!ours || !theirs) continue;
    if (*ours == *theirs) continue;
    if (known_from_ucs2_difference(map, code_of(*ours), code_of(*theirs)) &&
        ours_to_ucs2(*ours) == unit) {
      differences++;
    } else {
      ADD_FAILURE() << map.name << std::hex << ": U+" << u << " gives 0x" << code_of(*ours)
                    << ", iconv 0x" << code_of(*theirs);
    }
  }
  EXPECT_EQ(differences, expected_from_ucs2_differences(map));
}

TEST_P(ShippedMapTest, NamesWithAnUnmappedValueKeepTheirLength) {
  // Each character in the middle of a name: the name converts whole, with U+FFFD for a value
  // without a mapping, and back with "_" in its place.
  std::string unmapped_run;
  size_t unmapped = 0;
  for (const std::string &character : characters()) {
    const std::vector<ucs2_char> units = units_of_text("A" + character + "B");
    ASSERT_EQ(units.size(), 3u) << GetParam().name << std::hex << ": 0x" << code_of(character);
    EXPECT_EQ(units[0], 'A');
    EXPECT_EQ(units[2], 'B');
    if (units[1] != kReplacementUnit) continue;
    unmapped++;
    EXPECT_EQ(bytes_of_units(units), "A_B") << std::hex << code_of(character);
    unmapped_run += character + "x";
  }
  // All of them in one long name.
  const std::vector<ucs2_char> run = units_of_text(unmapped_run);
  ASSERT_EQ(run.size(), 2 * unmapped);
  for (size_t i = 0; i < run.size(); i++)
    EXPECT_EQ(run[i], i % 2 == 0 ? kReplacementUnit : 'x') << i;
}

// Every double-byte value that a map gives a character is reachable: the code page's walk
// takes its lead byte as the start of a two-byte character, so a conversion looks that value
// up, and the string operations count it as one character. The single-byte maps hold none.
TEST_P(ShippedMapTest, EveryDoubleByteValueIsReachable) {
  const ShippedMap &map = GetParam();
  const uint16_t *to_ucs2 = map.unix_side ? unixcp_to_ucs2 : doscp_to_ucs2;
  int reached = 0;
  for (unsigned code = 0x100; code < 0x10000; code++) {
    const ucs2_char mapped = to_ucs2[code];
    if (mapped == 0) continue;
    const std::string bytes = bytes_of(code);
    ASSERT_EQ(ours_to_ucs2(bytes), std::optional<ucs2_char>(mapped))
        << map.name << std::hex << ": 0x" << code;
    ASSERT_EQ(str_charnum(bytes.c_str()), 1u) << map.name << std::hex << ": 0x" << code;
    reached++;
  }
  if (global_is_multibyte_codepage) {
    EXPECT_GT(reached, 7000) << map.name;
  } else {
    EXPECT_EQ(reached, 0) << map.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Maps, ShippedMapTest, ::testing::ValuesIn(kShippedMaps),
                         [](const auto &info) {
                           std::string name = info.param.name;
                           for (char &ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return info.param.unix_side ? name : "cp" + name;
                         });

TEST(ShippedShiftJis, ClientCodePage932ConvertsTextAsIconvDoes) {
  charset_initialise();
  zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
  LogCapture log(6);
  codepage_initialise(932);
  ASSERT_EQ(log.bodies().find("failed"), std::string::npos) << log.bodies();

  // Kanji, hiragana, katakana, half-width katakana, full-width letters and digits, symbols,
  // ASCII, and kanji whose trail byte is a backslash (0x5C) or a tilde (0x7E).
  const std::string utf8 =
      "日本語のファイル名: 報告書_2024年度（最終版）.txt ｶﾀｶﾅ ＡＢＣ１２３ "
      "表示・予定・ソフト・能力 〒100-0001 東京都千代田区 ①②③ ㈱ ～ 〜 ￥ ♪";
  Iconv to_sjis("CP932", "UTF-8");
  Iconv to_ucs2("UCS-2LE", "CP932");
  const std::optional<std::string> sjis = to_sjis.convert(utf8);
  ASSERT_TRUE(sjis.has_value());
  const std::optional<std::string> expected = to_ucs2.convert(*sjis);
  ASSERT_TRUE(expected.has_value());

  std::vector<ucs2_char> ours(sjis->size() + 1);
  dos_to_unicode(ours.data(), sjis->c_str(), ours.size() * sizeof(ucs2_char));
  std::vector<ucs2_char> got;
  for (ucs2_char u : ours) {
    if (u == 0) break;
    got.push_back(u);
  }
  EXPECT_EQ(got, units_of(*expected));

  // And back to the same bytes.
  std::vector<char> back(sjis->size() + 1);
  got.push_back(0);
  unicode_to_dos(back.data(), got.data(), back.size());
  EXPECT_EQ(std::string(back.data()), *sjis);
}

// ---------------------------------------------------------------------------------------------
// Names with the double-byte characters that lie beyond the JIS X 0208 and GB2312 rows: the
// extension and user-defined characters of code page 932 (lead bytes 0xF0-0xFC) and the
// extended ideographs of code page 936 (lead bytes 0x81-0xA0 and 0xF8-0xFE). Their trail bytes
// are backslashes, vertical bars and letters; every walk, search, tokenizer and case change
// must keep them whole, and the UCS-2 conversions must see one character each.

struct DoubleByteName {
  int codepage;
  std::vector<std::string> chars;  // one or two bytes each
};

void PrintTo(const DoubleByteName &name, std::ostream *os) {
  *os << name.codepage << std::hex;
  for (const std::string &c : name.chars)
    *os << " " << code_of(c);
  *os << std::dec;
}

const DoubleByteName kDoubleByteNames[] = {
    // 纊 (trail '\\'), \\, 髙, 俉 (trail 'a'), a, \\, 﨑, 礰 (trail '|'), .txt
    {932,
     {"\xfa\x5c", "\\", "\xfb\xfc", "\xfa\x61", "a", "\\", "\xfa\xb1", "\xfb\x7c", ".", "t", "x",
      "t"}},
    // two user-defined characters around an extension kanji, and 偂 (trail 'z')
    {932, {"\xf0\x40", "\xfc\x4b", "\\", "\xf9\xfc", "\xfa\x7a", "Z"}},
    // 乗 (trail '\\'), \\, 乤 (trail 'a'), b, \\, 鳿 (trail '\\'), 燼 (trail 'a'), 﨩, .doc
    {936,
     {"\x81\x5c", "\\", "\x81\x61", "b", "\\", "\xf8\x5c", "\xa0\x61", "\xfe\x4f", ".", "d", "o",
      "c"}},
    // 齴 (trail 'z'), 亅 (trail '|'), \\, 燶 (trail '\\')
    {936, {"\xfd\x7a", "\x81\x7c", "\\", "\xa0\x5c", "Q"}},
};

class DoubleByteNameTest : public ::testing::TestWithParam<DoubleByteName> {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
    zelko::strings::set_settings({.client_code_page = GetParam().codepage});
    LogCapture log(6);
    codepage_initialise(GetParam().codepage);
    ASSERT_EQ(log.bodies().find("failed"), std::string::npos) << log.bodies();
    for (const std::string &c : GetParam().chars)
      name += c;
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }

  // The name with each single-byte character mapped; double-byte characters stay.
  std::string mapped(const unsigned char *map) const {
    std::string out;
    for (const std::string &c : GetParam().chars)
      out += c.size() == 1
                 ? std::string(1, static_cast<char>(map[static_cast<unsigned char>(c[0])]))
                 : c;
    return out;
  }
  // Byte offsets of the single-byte characters equal to b.
  std::vector<size_t> offsets_of(char b) const {
    std::vector<size_t> out;
    size_t offset = 0;
    for (const std::string &c : GetParam().chars) {
      if (c.size() == 1 && c[0] == b) out.push_back(offset);
      offset += c.size();
    }
    return out;
  }

  std::string name;
};

TEST_P(DoubleByteNameTest, WalksAndSearchesKeepEveryCharacterWhole) {
  const std::vector<std::string> &chars = GetParam().chars;
  const std::vector<size_t> separators = offsets_of('\\');
  ASSERT_GE(separators.size(), 1u);
  const char *s = name.c_str();

  EXPECT_EQ(str_charnum(s), chars.size());
  EXPECT_EQ(count_chars(s, '\\'), separators.size());
  EXPECT_EQ(count_chars(s, 'a'), offsets_of('a').size());
  EXPECT_EQ(multibyte_strchr(s, '\\'), s + separators.front());
  EXPECT_EQ(multibyte_strrchr(s, '\\'), s + separators.back());
  EXPECT_EQ(multibyte_strchr(s, '|'), nullptr);
  EXPECT_EQ(multibyte_strstr(s, "\\"), s + separators.front());
  EXPECT_EQ(multibyte_strstr(s, "a\\") != nullptr, !offsets_of('a').empty());

  std::string replaced = name;
  string_replace(replaced.data(), '\\', '/');
  std::string expected = name;
  for (size_t offset : separators)
    expected[offset] = '/';
  EXPECT_EQ(replaced, expected);

  pstring front;
  pstring back;
  std::string path = name;
  split_at_last_component(path.data(), front, '\\', back);
  EXPECT_EQ(std::string(front), name.substr(0, separators.back()));
  EXPECT_EQ(std::string(back), name.substr(separators.back() + 1));

  // The tokenizer gives the components between the separators, each whole.
  std::vector<std::string> components;
  size_t start = 0;
  for (size_t offset : separators) {
    if (offset > start) components.push_back(name.substr(start, offset - start));
    start = offset + 1;
  }
  if (start < name.size()) components.push_back(name.substr(start));
  std::string tokens = name;
  std::vector<std::string> got;
  for (char *t = multibyte_strtok(tokens.data(), "\\|"); t != nullptr;
       t = multibyte_strtok(nullptr, "\\|"))
    got.push_back(t);
  EXPECT_EQ(got, components);
}

TEST_P(DoubleByteNameTest, CaseChangesTouchOnlySingleByteLetters) {
  std::string upper = name;
  strupper(upper.data());
  EXPECT_EQ(upper, mapped(upper_char_map));
  std::string lower = name;
  strlower(lower.data());
  EXPECT_EQ(lower, mapped(lower_char_map));
  EXPECT_EQ(StrCaseCmp(upper.c_str(), lower.c_str()), 0);
  EXPECT_TRUE(strequal(name.c_str(), upper.c_str()));
  EXPECT_FALSE(strhaslower(upper.c_str()));
  EXPECT_FALSE(strhasupper(lower.c_str()));
}

TEST_P(DoubleByteNameTest, UnicodeRoundTripSeesOneCharacterEach) {
  const std::vector<std::string> &chars = GetParam().chars;
  std::vector<ucs2_char> units(name.size() + 1);
  dos_to_unicode(units.data(), name.c_str(), units.size() * sizeof(ucs2_char));
  ASSERT_EQ(wstrlen(units.data()), chars.size());
  for (size_t i = 0; i < chars.size(); i++)
    EXPECT_EQ(units[i], doscp_to_ucs2[code_of(chars[i])]) << i;

  // Back to bytes and again to UCS-2: the same characters (a character that the code page
  // holds twice may come back under its other code).
  std::vector<char> back(name.size() + 1);
  unicode_to_dos(back.data(), units.data(), back.size());
  std::vector<ucs2_char> again(name.size() + 1);
  dos_to_unicode(again.data(), back.data(), again.size() * sizeof(ucs2_char));
  EXPECT_EQ(units, again);
}

INSTANTIATE_TEST_SUITE_P(Names, DoubleByteNameTest, ::testing::ValuesIn(kDoubleByteNames),
                         [](const auto &info) {
                           return "cp" + std::to_string(info.param.codepage) + "_" +
                                  std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------------------------
// The shipped code page files.

struct FileRecord {
  unsigned lower, upper, map_upper, map_lower;
};

// The records of data/codepages/<N>.txt.
std::vector<FileRecord> text_records(int codepage) {
  std::ifstream in(std::string(ZELKO_SOURCE_DIR) + "/data/codepages/" + std::to_string(codepage) +
                   ".txt");
  std::vector<FileRecord> records;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string first;
    if (!(words >> first) || first == "codepage") continue;
    FileRecord r{};
    r.lower = static_cast<unsigned>(std::stoul(first, nullptr, 0));
    std::string word;
    words >> word;
    r.upper = static_cast<unsigned>(std::stoul(word, nullptr, 0));
    words >> r.map_upper >> r.map_lower;
    records.push_back(r);
  }
  return records;
}

class ShippedCodepageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }
};

TEST_P(ShippedCodepageTest, CodepageInitialiseLoadsItsOwnFile) {
  const int codepage = GetParam();
  LogCapture log(6);
  codepage_initialise(codepage);
  const std::string bodies = log.bodies();
  EXPECT_NE(
      bodies.find("load_client_codepage: loading codepage " + std::to_string(codepage) + ".\n"),
      std::string::npos);
  EXPECT_EQ(bodies.find("failed"), std::string::npos) << bodies;
  EXPECT_EQ(bodies.find("load_client_codepage: file"), std::string::npos) << bodies;
  EXPECT_NE(bodies.find("load_unicode_map: loading unicode map for codepage " +
                        std::to_string(codepage) + ".\n"),
            std::string::npos);
  // Its own Unicode maps, not the identity.
  EXPECT_NE(doscp_to_ucs2, ucs2_to_doscp);
  const bool double_byte = codepage == 932 || codepage == 936 || codepage == 949 || codepage == 950;
  EXPECT_EQ(global_is_multibyte_codepage, double_byte ? 1 : 0);

  const std::vector<FileRecord> records = text_records(codepage);
  EXPECT_EQ(records.empty(), double_byte);
  std::set<unsigned> named;
  for (const FileRecord &r : records) {
    named.insert(r.lower);
    EXPECT_EQ(dos_char_map[r.lower], 1) << std::hex << r.lower;
    if (r.upper == 0) continue;
    named.insert(r.upper);
    EXPECT_EQ(dos_char_map[r.upper], 1) << std::hex << r.upper;
    EXPECT_EQ(upper_char_map[r.lower], r.upper) << std::hex << r.lower;
    EXPECT_EQ(lower_char_map[r.upper], r.lower) << std::hex << r.upper;
  }
  for (unsigned b = 0x80; b < 0x100; b++) {
    if (named.count(b)) continue;
    EXPECT_EQ(dos_char_map[b], 0) << std::hex << b;
    EXPECT_EQ(upper_char_map[b], b) << std::hex << b;
    EXPECT_EQ(lower_char_map[b], b) << std::hex << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Codepages, ShippedCodepageTest,
                         ::testing::Values(437, 737, 850, 852, 861, 866, 932, 936, 949, 950, 1251),
                         [](const auto &info) { return "cp" + std::to_string(info.param); });

TEST(ShippedCodepage850, GivesTheMapsOfTheBuiltInTable) {
  charset_initialise();
  zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
  LogCapture log(6);
  codepage_initialise(850);
  ASSERT_EQ(log.bodies().find("failed"), std::string::npos) << log.bodies();
  using Map = std::array<unsigned char, 256>;
  auto snapshot = [](const unsigned char *m) {
    Map copy;
    std::memcpy(copy.data(), m, copy.size());
    return copy;
  };
  const Map file_upper = snapshot(upper_char_map);
  const Map file_lower = snapshot(lower_char_map);
  const Map file_valid = snapshot(dos_char_map);

  charset_initialise();
  zelko::codepages::add_records(zelko::codepages::builtin_codepage_850().data());
  EXPECT_EQ(snapshot(upper_char_map), file_upper);
  EXPECT_EQ(snapshot(lower_char_map), file_lower);
  EXPECT_EQ(snapshot(dos_char_map), file_valid);

  // The file is the built-in list record for record.
  zelko::codepages::codepage_p *list = zelko::codepages::load_client_codepage(850);
  ASSERT_NE(list, nullptr);
  size_t i = 0;
  for (const auto &record : zelko::codepages::builtin_codepage_850()) {
    EXPECT_EQ(std::memcmp(list[i], record, 4), 0) << i;
    i++;
  }
  std::free(list);
}

}  // namespace
