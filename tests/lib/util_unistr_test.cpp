// Unicode maps and UCS-2 strings: loading map files with every refusal and the identity
// fallback, conversions in both directions for single- and double-byte code pages with their
// size bounds, the result rings and protocol records, and the UCS-2 string primitives.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/byteorder.h"
#include "lib/map_format.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::write_file;
using Units = std::vector<ucs2_char>;

namespace map_format = zelko::map_format;
using zelko::byteorder::append_le16;
using zelko::byteorder::append_le32;

// A Unicode map file image: pairs code page value -> UCS-2 (and back), as the map compiler
// writes them, but with the whole name field (no room kept for a NUL) and any version.
std::string map_image(const std::string &name, bool two_byte,
                      const std::map<unsigned, unsigned> &pairs,
                      unsigned version = map_format::kVersion) {
  // The form decides how many code page values the to-UCS-2 table holds and which file size the
  // image ends up with; the tests assert those sizes as kSingleByteFileSize and kTwoByteFileSize.
  const map_format::Form form =
      two_byte ? map_format::Form::kTwoByte : map_format::Form::kSingleByte;
  // Every code page value starts as kNoUcs2, so any value missing from pairs reads back as
  // unmapped. That is how 0x90 in LoadedTablesConvertBothWays comes out as U+FFFD.
  std::vector<uint16_t> to_ucs2(map_format::cp_entries(form), map_format::kNoUcs2);
  // Every UCS-2 unit starts as kNoMapping, so a unit missing from pairs converts to "_" on the way
  // back to bytes.
  std::vector<uint16_t> from_ucs2(map_format::kTableEntries, map_format::kNoMapping);
  // Unit 0 maps to code page value 0 instead of to kNoMapping. A pair whose code page value is 0
  // can still give some other unit a reverse entry of 0.
  from_ucs2[0] = 0;
  // Both directions come from the same pairs, and at() throws for a value past the end of either
  // table. Two pairs with the same UCS-2 unit leave the reverse entry of the later, higher code
  // page value, because std::map iterates in ascending key order.
  for (const auto &[cp, ucs2] : pairs) {
    to_ucs2.at(cp) = static_cast<uint16_t>(ucs2);
    from_ucs2.at(ucs2) = static_cast<uint16_t>(cp);
  }
  // Layout: a little-endian 16-bit version, a name field of exactly kNameSize bytes, two
  // little-endian 32-bit table sizes, then both tables as little-endian 16-bit entries.
  std::string image;
  append_le16(image, static_cast<uint16_t>(version));
  // The name is cut to the field or padded with NULs. A name exactly kNameSize long gets no NUL,
  // and NameComparisonStaysInsideTheTwentyByteField depends on that.
  std::string field = name.substr(0, map_format::kNameSize);
  field.resize(map_format::kNameSize, '\0');
  image += field;
  append_le32(image, static_cast<uint32_t>(map_format::cp_table_bytes(form)));
  append_le32(image, static_cast<uint32_t>(map_format::kTableBytes));
  for (uint16_t v : to_ucs2)
    append_le16(image, v);
  for (uint16_t v : from_ucs2)
    append_le16(image, v);
  return image;
}

// No terminator is added. Callers that pass the result as a string put the 0 in themselves.
Units units(std::initializer_list<unsigned> values) {
  Units out;
  for (unsigned v : values)
    out.push_back(static_cast<ucs2_char>(v));
  return out;
}

// Each character is widened to one unit and a terminating 0 is appended. Here it is only given
// ASCII text.
Units ascii_units(const std::string &text) {
  Units out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// Stops at the first zero unit and leaves it out. The input must contain one, or the loop runs
// past its end.
Units until_zero(const ucs2_char *p) {
  Units out;
  while (*p != 0)
    out.push_back(*p++);
  return out;
}

// Each test gets its own code page directory.
class UnicodeMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The character set is set up before the code page directory is pointed at this test's own
    // empty directory. A map that a test does not write is therefore reported as not existing.
    charset_initialise();
    zelko_set_codepage_dir(dir_.path().c_str());
  }
  // A null directory is set again after each test, so no later test reads this temporary
  // directory.
  void TearDown() override { zelko_set_codepage_dir(nullptr); }
  void write_map(const std::string &file_name, const std::string &image) {
    // The suffix is the name that the loaders look for, for example "850" for
    // load_dos_unicode_map(850) or "KOI8-R" for load_unix_unicode_map("koi8-r").
    write_file(dir_.file("unicode_map." + file_name), image);
  }
  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Loading.

TEST_F(UnicodeMapTest, MissingFileInstallsTheIdentityMap) {
  LogCapture log(0);
  // With no file, the loader returns 0 and installs an identity map. Both pointers refer to one
  // shared table, which the equality check below confirms.
  EXPECT_EQ(load_dos_unicode_map(850), 0);
  EXPECT_EQ(log.bodies(),
            "load_unicode_map: filename " + dir_.path() + "/unicode_map.850 does not exist.\n");
  ASSERT_NE(doscp_to_ucs2, nullptr);
  EXPECT_EQ(doscp_to_ucs2, ucs2_to_doscp);
  ucs2_char out[8];
  // Under identity each byte becomes the unit of the same value: 0x41 gives 0x0041 and 0xE9 gives
  // 0x00E9.
  dos_to_unicode(out, "\x41\xE9", sizeof(out));
  EXPECT_EQ(until_zero(out), units({0x0041, 0x00E9}));
}

TEST_F(UnicodeMapTest, BothFormsLoadAndOtherSizesAreRefused) {
  const std::string single = map_image("850", false, {{0x41, 0x41}, {0x82, 0xE9}});
  const std::string two = map_image("850", true, {{0x41, 0x41}, {0x8140, 0x3000}});
  ASSERT_EQ(single.size(), map_format::kSingleByteFileSize);
  ASSERT_EQ(two.size(), map_format::kTwoByteFileSize);
  struct Case {
    std::string image;
    bool loads;
  };
  // Each valid image is tried with one byte added and with one byte removed, and the empty file is
  // tried too. Only the exact sizes of the two forms load.
  const Case cases[] = {
      {single, true},        {two, true},
      {single + "x", false}, {single.substr(0, single.size() - 1), false},
      {two + "x", false},    {two.substr(0, two.size() - 1), false},
      {"", false},
  };
  for (const Case &c : cases) {
    // Every case rewrites the same file. A refused case follows a successful one and still leaves
    // the identity map, not the earlier tables.
    write_map("850", c.image);
    LogCapture log(0);
    EXPECT_EQ(load_dos_unicode_map(850), c.loads ? 1 : 0) << c.image.size();
    if (c.loads) {
      EXPECT_EQ(log.bodies(), "");
      // A successful load gives the pair two separate tables, so the pointers differ. After a
      // refusal they are equal again.
      EXPECT_NE(doscp_to_ucs2, ucs2_to_doscp);
    } else {
      EXPECT_EQ(log.bodies(), "load_unicode_map: file " + dir_.path() +
                                  "/unicode_map.850 is an incorrect size for a unicode map "
                                  "file (size=" +
                                  std::to_string(c.image.size()) + ").\n");
      EXPECT_EQ(doscp_to_ucs2, ucs2_to_doscp);
    }
  }
}

// Only a regular file of a map's size is read. A FIFO is refused at once (an open that waited
// for a writer would hang the loading program), a directory by its status.
TEST_F(UnicodeMapTest, NonRegularFilesAreRefusedWithoutWaiting) {
  const std::string path = dir_.file("unicode_map.850");
  // Each maker creates the map's path as a non-regular file. remove() below deletes either kind,
  // so the next maker can reuse the path.
  const std::vector<std::pair<const char *, int (*)(const char *)>> makers = {
      {"fifo", [](const char *p) { return mkfifo(p, 0600); }},
      {"directory", [](const char *p) { return mkdir(p, 0700); }},
  };
  for (const auto &[kind, make] : makers) {
    ASSERT_EQ(make(path.c_str()), 0) << kind;
    struct stat st;
    // The size in the refusal message is whatever stat reports for that kind of file, so the test
    // reads it here instead of writing a number into the expectation.
    ASSERT_EQ(stat(path.c_str(), &st), 0) << kind;
    LogCapture log(0);
    EXPECT_EQ(load_dos_unicode_map(850), 0) << kind;
    EXPECT_EQ(log.bodies(), "load_unicode_map: file " + path +
                                " is an incorrect size for a unicode map file (size=" +
                                std::to_string(st.st_size) + ").\n")
        << kind;
    EXPECT_EQ(doscp_to_ucs2, ucs2_to_doscp) << kind;
    ASSERT_EQ(remove(path.c_str()), 0) << kind;
  }
}

TEST_F(UnicodeMapTest, LoadedTablesConvertBothWays) {
  // 0xFF maps to 0xA0, so a high byte converts to a different value and a mere copy would fail the
  // check.
  write_map("850", map_image("850", false, {{0x41, 0x41}, {0x82, 0xE9}, {0xFF, 0xA0}}));
  ASSERT_EQ(load_dos_unicode_map(850), 1);
  ucs2_char wide[8];
  dos_to_unicode(wide, "A\x82\xFF\x90", sizeof(wide));
  EXPECT_EQ(until_zero(wide), units({0x41, 0xE9, 0xA0, 0xFFFD}));  // 0x90 has no mapping
  const Units back = units({0xE9, 0x41, 0x20AC, 0});
  char bytes[8];
  // U+20AC and 0x90 are not in pairs. One becomes "_" in bytes and the other U+FFFD in units, and
  // neither conversion stops early.
  unicode_to_dos(bytes, back.data(), sizeof(bytes));
  EXPECT_STREQ(bytes,
               "\x82"
               "A_");  // U+20AC has no mapping
}

TEST_F(UnicodeMapTest, StoredNameMustMatchIgnoringCase) {
  // The file is named 850 but stores the name 437, so the request is refused and both names appear
  // in the message.
  write_map("850", map_image("437", false, {}));
  {
    LogCapture log(0);
    EXPECT_EQ(load_dos_unicode_map(850), 0);
    EXPECT_EQ(log.bodies(), "load_unicode_map: codepage 437 in file " + dir_.path() +
                                "/unicode_map.850 is not the same as that requested (850).\n");
  }
  // The file name is upper case and the stored name is lower case, and the request is lower case.
  // The loader upper-cases the request to find the file and compares stored names without regard
  // to case.
  write_map("ISO8859-1", map_image("iso8859-1", false, {{0xE9, 0xE9}}));
  EXPECT_EQ(load_unix_unicode_map("iso8859-1"), 1);
  EXPECT_NE(unixcp_to_ucs2, ucs2_to_unixcp);
}

TEST_F(UnicodeMapTest, NameComparisonStaysInsideTheTwentyByteField) {
  // All twenty bytes of the name field are used, so the stored name has no terminator inside the
  // field.
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";  // fills the field, no NUL in it
  write_map(twenty, map_image(twenty, false, {}));
  EXPECT_EQ(load_unicode_map(twenty.c_str(), &doscp_to_ucs2, &ucs2_to_doscp), 1);
  const std::string longer = twenty + "U";
  // The file holds the twenty-byte name, but the request is twenty-one characters long. The
  // comparison must not treat a match on the field's bytes as a match on the whole request, and
  // the message prints only the field's twenty bytes.
  write_map(longer, map_image(twenty, false, {}));
  LogCapture log(0);
  EXPECT_EQ(load_unicode_map(longer.c_str(), &doscp_to_ucs2, &ucs2_to_doscp), 0);
  EXPECT_EQ(log.bodies(), "load_unicode_map: codepage " + twenty + " in file " + dir_.path() +
                              "/unicode_map." + longer + " is not the same as that requested (" +
                              longer + ").\n");
}

TEST_F(UnicodeMapTest, WrongVersionIsRefused) {
  // Any version other than kVersion is refused. The message gives the needed and the found values
  // in decimal.
  write_map("850", map_image("850", false, {}, 0x8000));
  LogCapture log(0);
  EXPECT_EQ(load_dos_unicode_map(850), 0);
  EXPECT_EQ(log.bodies(), "load_unicode_map: filename " + dir_.path() +
                              "/unicode_map.850 has incorrect version id. Needed 32769, got "
                              "32768.\n");
}

TEST_F(UnicodeMapTest, NamesOfTheLoaders) {
  LogCapture log(5);
  // At level 5 the loaders log each attempt. The Unix name is upper-cased to KOI8-R, and a DOS
  // number is padded to three digits (37 becomes 037) while 1252 keeps its four.
  load_unix_unicode_map("koi8-r");
  load_dos_unicode_map(37);
  load_dos_unicode_map(1252);
  const std::string bodies = log.bodies();
  EXPECT_NE(bodies.find("/unicode_map.KOI8-R does not exist"), std::string::npos) << bodies;
  EXPECT_NE(bodies.find("/unicode_map.037 does not exist"), std::string::npos) << bodies;
  EXPECT_NE(bodies.find("/unicode_map.1252 does not exist"), std::string::npos) << bodies;
  EXPECT_NE(bodies.find("load_unicode_map: loading unicode map for codepage KOI8-R.\n"),
            std::string::npos);
}

TEST_F(UnicodeMapTest, EmptyNameFallsBackSilently) {
  LogCapture log(0);
  // An empty name returns 0 and logs nothing, yet the pair still falls back to identity.
  EXPECT_EQ(load_unix_unicode_map(""), 0);
  EXPECT_EQ(log.bodies(), "");
  EXPECT_EQ(unixcp_to_ucs2, ucs2_to_unixcp);
}

TEST_F(UnicodeMapTest, PathThatWouldNotFitIsRefusedWhole) {
  // directory + "/unicode_map." + name: 1023 characters fit a pstring, 1024 do not.
  const std::string name = "850";
  // 13 is the length of "/unicode_map.", so 1023 - 13 - 3 = 1007 directory characters make a path
  // of exactly 1023. too_long adds one character, for 1024.
  const std::string fits(1023 - 13 - name.size(), 'd');
  const std::string too_long(fits.size() + 1, 'd');
  {
    // The first 'd' is replaced by '/', which makes the directory absolute without changing its
    // length.
    zelko_set_codepage_dir(("/" + fits.substr(1)).c_str());
    LogCapture log(0);
    EXPECT_EQ(load_dos_unicode_map(850), 0);
    // Goes on to look for the file (the message itself is longer than a log line).
    EXPECT_EQ(log.bodies().find("filename too long"), std::string::npos);
    // The path fits, so the lookup goes on and reports the missing file. Only the start of that
    // message is checked because the full text is longer than a log line.
    EXPECT_NE(log.bodies().find("load_unicode_map: filename /ddd"), std::string::npos);
  }
  {
    zelko_set_codepage_dir(("/" + too_long.substr(1)).c_str());
    LogCapture log(0);
    EXPECT_EQ(load_dos_unicode_map(850), 0);
    EXPECT_EQ(log.bodies(), "load_unicode_map: filename too long to load\n");
  }
}

TEST_F(UnicodeMapTest, FailedLoadReplacesTheOldTables) {
  write_map("850", map_image("850", false, {{0x82, 0xE9}}));
  ASSERT_EQ(load_dos_unicode_map(850), 1);
  // "short" has the size of neither form, so this load is refused.
  write_map("850", "short");
  EXPECT_EQ(load_dos_unicode_map(850), 0);
  ucs2_char out[4];
  dos_to_unicode(out, "\x82", sizeof(out));
  // A refused load replaces tables that loaded earlier with the identity map, so 0x82 becomes
  // 0x0082.
  EXPECT_EQ(out[0], 0x82);  // identity now, not the file's 0xE9
}

TEST_F(UnicodeMapTest, LongStringsConvertWholeAndStopAtTheirBound) {
  // Every byte maps somewhere else, so a byte converted twice, skipped or misplaced shows.
  std::map<unsigned, unsigned> pairs;
  // Byte 0 is left out so the NUL stays a terminator. Byte b maps to 0x1000 + 7b; for example 0x41
  // gives 0x11C7.
  for (unsigned b = 1; b < 256; b++)
    pairs[b] = 0x1000 + b * 7;
  write_map("850", map_image("850", false, pairs));
  ASSERT_EQ(load_dos_unicode_map(850), 1);
  std::string text;
  for (size_t i = 0; i < 10000; i++)
    text.push_back(static_cast<char>(1 + (i * 37) % 255));
  for (size_t length : {size_t{0}, size_t{7}, size_t{8}, size_t{9}, size_t{4095}, size_t{4096},
                        size_t{4097}, size_t{8200}, size_t{10000}}) {
    // The byte size passed is (units + 1) * 2, which is room for units characters and a
    // terminator. dst holds one more unit as a guard that must keep 0xEEEE.
    for (size_t units : {length / 2, length, length + 1, length + 50}) {
      const std::string src = text.substr(0, length);
      std::vector<ucs2_char> dst(units + 2, 0xEEEE);
      dos_to_unicode(dst.data(), src.c_str(), (units + 1) * sizeof(ucs2_char));
      // The shorter of the text and the room wins. For example, length 9 with units 4 converts 4
      // characters, puts 0 at dst[4] and leaves dst[5] as 0xEEEE.
      const size_t converted = std::min(length, units);
      for (size_t i = 0; i < converted; i++) {
        ASSERT_EQ(dst[i], pairs[static_cast<unsigned char>(src[i])]) << length << " " << i;
      }
      EXPECT_EQ(dst[converted], 0) << length << " " << units;
      EXPECT_EQ(dst[units + 1], 0xEEEE) << length << " " << units;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Double-byte code pages.

class DoubleByteTest : public UnicodeMapTest {
 protected:
  void SetUp() override {
    UnicodeMapTest::SetUp();
    // Code page 932's lead bytes make the conversions read two-byte characters. TearDown returns
    // to 850 before the base fixture clears the directory.
    initialize_multibyte_vectors(932);
  }
  void TearDown() override {
    initialize_multibyte_vectors(850);
    UnicodeMapTest::TearDown();
  }
};

TEST_F(DoubleByteTest, LeadBytesSelectTwoByteEntries) {
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x82A0, 0x3042}, {0xB1, 0xFF71}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  ucs2_char out[8];
  // 0x82 0xA0 is a lead byte and a trail byte and becomes one unit, 0x3042. 0xB1 is converted
  // through its single-byte entry to 0xFF71.
  dos_to_unicode(out,
                 "\x82\xA0\xB1"
                 "A",
                 sizeof(out));
  EXPECT_EQ(until_zero(out), units({0x3042, 0xFF71, 0x41}));
}

TEST_F(DoubleByteTest, BoundCountsCharactersNotBytes) {
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x82A0, 0x3042}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  std::string text;
  // Six copies of a two-byte character followed by 'A' give 18 bytes but 12 characters.
  for (int i = 0; i < 6; i++)
    text +=
        "\x82\xA0"
        "A";
  for (size_t units = 0; units <= 13; units++) {
    std::vector<ucs2_char> dst(units + 2, 0xEEEE);
    dos_to_unicode(dst.data(), text.c_str(), (units + 1) * sizeof(ucs2_char));
    // The bound counts characters. For example, units 5 gives 0x3042, 'A', 0x3042, 'A', 0x3042,
    // then 0, so a two-byte character counts as one unit of room.
    const size_t converted = std::min<size_t>(units, 12);
    for (size_t i = 0; i < converted; i++) {
      EXPECT_EQ(dst[i], i % 2 == 0 ? 0x3042 : 0x41) << units << " " << i;
    }
    EXPECT_EQ(dst[converted], 0) << units;
    EXPECT_EQ(dst[units + 1], 0xEEEE) << units;
  }
}

TEST_F(DoubleByteTest, LoneLeadByteBeforeTheNulIsOneCharacter) {
  // The byte after the NUL must never be read as a trail byte nor converted.
  const char text[] = "A\x82\0B";
  ucs2_char out[8];
  std::memset(out, 0xEE, sizeof(out));
  // The lone lead byte becomes one unit of its own value, the conversion ends at the NUL, and
  // out[3] keeps its fill.
  dos_to_unicode(out, text, sizeof(out));
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(out[1], 0x82);  // identity map: the lead byte's own value
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 0xEEEE);

  char bytes[8];
  // Two units and a terminator make 6 bytes, and dos_struni2 counts 2 units. Neither takes the NUL
  // as a trail byte.
  EXPECT_EQ(dos_PutUniCode(bytes, text, sizeof(bytes), 1), 6);
  EXPECT_EQ(dos_struni2(bytes, text, 8), 2);
}

TEST_F(DoubleByteTest, SingleByteFormMapNeverReadsPastItsEntries) {
  // A 932 client with a single-byte character set (iso8859-1): two-byte values find 0.
  write_map("ISO8859-1", map_image("ISO8859-1", false, {{0x41, 0x41}, {0xE9, 0xE9}}));
  // The Unix pair has a single-byte form while 932's lead bytes are active.
  ASSERT_EQ(load_unix_unicode_map("iso8859-1"), 1);
  ucs2_char out[8];
  // 0x82 0xA0 forms a two-byte value beyond the single-byte table. It gives one U+FFFD and no read
  // past the entries.
  unix_to_unicode(out, "A\x82\xA0\xE9", sizeof(out));
  EXPECT_EQ(until_zero(out), units({0x41, 0xFFFD, 0xE9}));  // 0x82A0: no mapping
}

TEST_F(DoubleByteTest, UnicodeToDosPassesOverADoubleByteThatDoesNotFit) {
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x8140, 0x3000}, {0x42, 0x42}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  const Units src = units({0x41, 0x3000, 0x42, 0});
  char three[3];
  // Three bytes leave two before the terminator. 'A' takes one, U+3000 needs two and is passed
  // over, and 'B' takes the last.
  unicode_to_dos(three, src.data(), sizeof(three));
  EXPECT_EQ(std::string(three, 3), std::string("AB\0", 3));
  char four[4];
  // Four bytes leave three: 'A' and 0x81 0x40 fill them, and 'B' has no room.
  unicode_to_dos(four, src.data(), sizeof(four));
  EXPECT_EQ(std::string(four, 4), std::string("A\x81\x40\0", 4));
}

TEST_F(DoubleByteTest, UnicodeToDosAtEverySize) {
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x8140, 0x3000}, {0x42, 0x42}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  // A B <8140> A <8140> <8140> B: what each size keeps, the NUL included.
  const Units src = units({0x41, 0x42, 0x3000, 0x41, 0x3000, 0x3000, 0x42, 0});
  // expected[size] is the string that a buffer of that many bytes keeps. A two-byte character with
  // one byte left is passed over, and a later one-byte character still fits, as in "ABA" at size
  // 4. The last two entries are equal because 10 bytes and the NUL fill 11.
  const std::string expected[] = {
      "",
      "",
      "A",
      "AB",
      "ABA",
      "AB\x81@",
      "AB\x81@A",
      "AB\x81@AB",
      "AB\x81@A\x81@",
      "AB\x81@A\x81@B",
      "AB\x81@A\x81@\x81@",
      "AB\x81@A\x81@\x81@B",
      "AB\x81@A\x81@\x81@B",
  };
  for (size_t size = 1; size < std::size(expected); size++) {
    std::vector<char> dst(size + 1, '#');
    unicode_to_dos(dst.data(), src.data(), size);
    EXPECT_EQ(std::string(dst.data()), expected[size]) << size;
    // The byte at dst[size] must keep its '#', so no size writes past its bound.
    EXPECT_EQ(dst[size], '#') << size;
  }
}

TEST_F(DoubleByteTest, IdentityMapWritesTwoBytesOnlyForALeadAndANonNulTrail) {
  struct Case {
    unsigned unit;
    std::string bytes;
  };
  // 0x8140 and 0xE0A1 have a lead byte high and a non-zero low byte, so they give two bytes.
  // 0x5C41 and 0x4E00 have a high byte that is not a lead byte, and 0x8100 has a zero low byte;
  // each of these becomes "_". Values up to 0xFF give one byte.
  const Case cases[] = {
      {0x8140, "\x81\x40"}, {0xE0A1, "\xE0\xA1"}, {0x5C41, "_"}, {0x4E00, "_"},
      {0x8100, "_"},        {0x00E9, "\xE9"},     {0x0041, "A"},
  };
  for (const Case &c : cases) {
    const Units src = units({c.unit, 0});
    char out[8];
    unicode_to_dos(out, src.data(), sizeof(out));
    EXPECT_EQ(std::string(out), c.bytes) << std::hex << c.unit;
    // The Unix pair gives the same bytes for each case.
    unicode_to_unix(out, src.data(), sizeof(out));
    EXPECT_EQ(std::string(out), c.bytes) << std::hex << c.unit;
  }
}

TEST_F(DoubleByteTest, RecordBoundCountsOutputBytes) {
  write_map("932", map_image("932", true, {{0x8140, 0x3000}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  buffer2_record rec{};
  // Eight units are available in the buffer, and buf_len limits how much of them is converted.
  rec.buf_len = 10;  // B = 5 bytes
  for (int i = 0; i < 8; i++)
    rec.buffer[i] = 0x3000;
  // The result is three double-byte characters, six bytes, and the test takes this as the bound
  // applying to the output bytes.
  EXPECT_EQ(std::string(dos_buffer2_to_str(&rec)), "\x81\x40\x81\x40\x81\x40");
}

TEST_F(UnicodeMapTest, IdentityUnitsAboveAByteBecomeNoMappingInASingleByteCodePage) {
  // The directory is empty, so this installs the identity map for 850.
  load_dos_unicode_map(850);  // no such file here: identity
  const Units src = units({0x5C41, 0x4E00, 0x41, 0});
  char out[8];
  // Units above 0xFF have no single-byte value under 850, so each becomes "_" and the conversion
  // goes on to 'A'.
  unicode_to_dos(out, src.data(), sizeof(out));
  EXPECT_STREQ(out, "__A");
  EXPECT_STREQ(dos_unistr(src.data()), "__A");
}

// ---------------------------------------------------------------------------------------------
// Names are never cut short: a value without a mapping stands as U+FFFD (to UCS-2) or "_" (to
// bytes), and the conversion goes on to the end of the name.

// A code page 1251 client: 0x98 is the one byte without a character.
class UnmappedValueTest : public UnicodeMapTest {
 protected:
  void SetUp() override {
    UnicodeMapTest::SetUp();
    // Every byte except 0x98 gets a mapping. Bytes below 0x80 map to themselves and the others to
    // 0x400 + b, so 0xE0 gives 0x4E0.
    for (unsigned b = 1; b < 0x100; b++) {
      if (b != 0x98) pairs_[b] = b < 0x80 ? b : 0x400 + b;
    }
    write_map("1251", map_image("1251", false, pairs_));
    ASSERT_EQ(load_dos_unicode_map(1251), 1);
  }
  std::map<unsigned, unsigned> pairs_;
};

// Little-endian units as dos_PutUniCode and dos_struni2 write them.
Units le_units(const char *bytes, size_t count) {
  // Reads count units of two little-endian bytes each, the order dos_PutUniCode and dos_struni2
  // write.
  Units out;
  for (size_t i = 0; i < count; i++)
    out.push_back(zelko::byteorder::load_le16(bytes + 2 * i));
  return out;
}

TEST_F(UnmappedValueTest, EveryOperationToUcs2KeepsTheWholeName) {
  const Units expected = units({'A', 0xFFFD, 'B'});
  ucs2_char wide[8];
  dos_to_unicode(wide,
                 "A\x98"
                 "B",
                 sizeof(wide));
  EXPECT_EQ(until_zero(wide), expected);

  char bytes[16];
  // With terminate set, the result is 8 bytes: three units, 0xFFFD among them, and a zero unit.
  ASSERT_EQ(dos_PutUniCode(bytes,
                           "A\x98"
                           "B",
                           sizeof(bytes), 1),
            8);
  EXPECT_EQ(le_units(bytes, 4), units({'A', 0xFFFD, 'B', 0}));
  // dos_struni2 returns the 3 units it converted and does not count the terminator.
  ASSERT_EQ(dos_struni2(bytes,
                        "A\x98"
                        "B",
                        8),
            3);
  EXPECT_EQ(le_units(bytes, 4), units({'A', 0xFFFD, 'B', 0}));

  // The Unix pair through the same map.
  write_map("CP1251", map_image("CP1251", false, pairs_));
  // The request is lower case and the file name upper case, as with ISO8859-1 above.
  ASSERT_EQ(load_unix_unicode_map("cp1251"), 1);
  unix_to_unicode(wide,
                  "A\x98"
                  "B",
                  sizeof(wide));
  EXPECT_EQ(until_zero(wide), expected);
}

TEST_F(UnmappedValueTest, EveryPositionOfALongNameIsConverted) {
  // Names long enough for the conversion's blocks of eight bytes, with the unmapped byte (or
  // two of them, or a run) at every position.
  for (size_t length : {7u, 8u, 9u, 16u, 23u, 40u}) {
    for (size_t at = 0; at < length; at++) {
      for (size_t run : {1u, 2u, 9u}) {
        // Each length, position and run length builds its own name, so the unmapped byte is tried
        // at every offset.
        std::string name(length, 'x');
        for (size_t k = at; k < std::min(length, at + run); k++)
          name[k] = '\x98';
        // 0xE0 is placed at the mirrored position and may overwrite a 0x98. The expected value is
        // worked out from the final byte, so such an overlap is still checked.
        name[length - 1 - at] = '\xE0';
        // Room is the whole name plus a terminator, so only an early stop could leave wide[length]
        // nonzero.
        std::vector<ucs2_char> wide(length + 1, 0xEEEE);
        dos_to_unicode(wide.data(), name.c_str(), wide.size() * sizeof(ucs2_char));
        ASSERT_EQ(wide[length], 0) << length << " " << at << " " << run;
        for (size_t k = 0; k < length; k++) {
          const auto b = static_cast<unsigned char>(name[k]);
          // For example, 0x98 gives 0xFFFD, 'x' gives 0x78, and 0xE0 gives 0x4E0.
          const unsigned want = b == 0x98 ? 0xFFFD : b < 0x80 ? b : 0x400 + b;
          ASSERT_EQ(wide[k], want) << length << " " << at << " " << run << " unit " << k;
        }
      }
    }
  }
}

TEST_F(UnmappedValueTest, RoundTripGivesAnUnderscoreInItsPlace) {
  ucs2_char wide[8];
  dos_to_unicode(wide, "A\x98\xE0", sizeof(wide));
  char back[8];
  // U+FFFD has no byte in this map, so it comes back as "_". U+04E0 comes back as 0xE0.
  unicode_to_dos(back, wide, sizeof(back));
  EXPECT_STREQ(back, "A_\xE0");
  EXPECT_STREQ(dos_unistr(wide), "A_\xE0");
}

TEST_F(UnmappedValueTest, TheFirstUnmappedValueIsLoggedAtLevel5) {
  ucs2_char wide[8];
  {
    // At level 4 an unmapped value logs nothing.
    LogCapture log(4);
    dos_to_unicode(wide, "\x98", sizeof(wide));
    EXPECT_EQ(log.bodies(), "");
  }
  LogCapture log(5);
  // Two unmapped bytes in one call give a single line, and dos_struni2 logs its own line under its
  // own name.
  dos_to_unicode(wide, "A\x98\x98", sizeof(wide));
  char bytes[8];
  dos_struni2(bytes, "\x98", 4);
  EXPECT_EQ(log.bodies(),
            "dos_to_unicode: code page value 0x98 has no Unicode mapping; U+FFFD stands in its "
            "place\n"
            "dos_struni2: code page value 0x98 has no Unicode mapping; U+FFFD stands in its "
            "place\n");
}

TEST_F(DoubleByteTest, UnmappedDoubleByteValueKeepsTheWholeName) {
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x8140, 0x3000}, {0x42, 0x42}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  // 0x8190 has no mapping, nor the single byte 0xB1.
  const char *name =
      "A\x81\x90\x81\x40\xB1"
      "B";
  ucs2_char wide[8];
  dos_to_unicode(wide, name, sizeof(wide));
  EXPECT_EQ(until_zero(wide), units({'A', 0xFFFD, 0x3000, 0xFFFD, 'B'}));
  char bytes[16];
  // Without a terminator, five units make 10 bytes.
  ASSERT_EQ(dos_PutUniCode(bytes, name, sizeof(bytes), 0), 10);
  EXPECT_EQ(le_units(bytes, 5), units({'A', 0xFFFD, 0x3000, 0xFFFD, 'B'}));
}

TEST_F(DoubleByteTest, UnitsWhoseValueWouldWriteANulBecomeAnUnderscore) {
  // U+3042 comes from 0x8100 (a NUL low byte) and U+0043 from value 0: written as they stand,
  // either would end the byte string.
  write_map("932", map_image("932", true, {{0x41, 0x41}, {0x8100, 0x3042}, {0, 0x43}}));
  ASSERT_EQ(load_dos_unicode_map(932), 1);
  const Units name = units({'A', 0x3042, 'A', 0x43, 'A', 0});
  char bytes[16];
  unicode_to_dos(bytes, name.data(), sizeof(bytes));
  EXPECT_STREQ(bytes, "A_A_A");
  EXPECT_STREQ(dos_unistr(name.data()), "A_A_A");
  EXPECT_STREQ(dos_unistr2(name.data()), "A_A_A");
  EXPECT_STREQ(dos_unistrn2(name.data(), 5), "A_A_A");
  unistr2_record uni{};
  std::copy(name.begin(), name.end(), uni.buffer);
  // The length is 5 units, the name without its terminator.
  uni.uni_str_len = 5;
  EXPECT_STREQ(dos_unistr2_to_str(&uni), "A_A_A");
  buffer2_record buf{};
  std::copy(name.begin(), name.end(), buf.buffer);
  // buf_len counts bytes, so 10 covers the same 5 units.
  buf.buf_len = 10;
  EXPECT_STREQ(dos_buffer2_to_str(&buf), "A_A_A");
  EXPECT_STREQ(dos_buffer2_to_multistr(&buf), "A_A_A");
}

// ---------------------------------------------------------------------------------------------
// Pairs that were never loaded get the identity map.

TEST(UnicodeNeverLoaded, ConversionsInstallTheIdentityMap) {
  // These asserts stop the test unless neither pair has been set when it runs.
  ASSERT_EQ(unixcp_to_ucs2, nullptr);
  ASSERT_EQ(doscp_to_ucs2, nullptr);
  ucs2_char wide[8];
  // Converting through an unset pair installs the identity map, so 0xE9 gives 0x00E9 and the
  // pointers then become equal.
  unix_to_unicode(wide, "\xE9x", sizeof(wide));
  EXPECT_EQ(until_zero(wide), units({0xE9, 'x'}));
  EXPECT_EQ(unixcp_to_ucs2, ucs2_to_unixcp);
  char bytes[8];
  unicode_to_dos(bytes, wide, sizeof(bytes));
  EXPECT_STREQ(bytes, "\xE9x");
  EXPECT_EQ(doscp_to_ucs2, ucs2_to_doscp);
}

TEST(UnicodeNeverLoaded, OverflowMessageConvertsThroughTheUnixPair) {
  ASSERT_EQ(unixcp_to_ucs2, nullptr);
  const Units src = ascii_units("abcde");
  ucs2_char dst[4];
  LogCapture log(0);
  // The overflow message converts the source through the Unix pair. That pair is unset here, so
  // the message itself installs its identity map.
  safe_wstrcpy(dst, src.data(), sizeof(dst));
  EXPECT_EQ(log.bodies(), "ERROR: string overflow by 2 bytes in safe_wstrcpy [abcde]\n");
  // Eight bytes hold three units and the terminator.
  EXPECT_EQ(until_zero(dst), units({'a', 'b', 'c'}));
}

TEST(UnicodeNeverLoaded, RingsInstallTheIdentityMap) {
  const Units src = ascii_units("ring");
  // The ring functions also install identity for the DOS pair when it is unset.
  EXPECT_STREQ(dos_unistr2(src.data()), "ring");
  EXPECT_EQ(doscp_to_ucs2, ucs2_to_doscp);
}

// ---------------------------------------------------------------------------------------------
// Size bounds of the conversions.

TEST(UnicodeBounds, DosToUnicodeSizes) {
  struct Case {
    size_t size;
    Units written;  // the units stored, terminator included
  };
  // Sizes are in bytes: each case writes size/2 - 1 characters and a terminator. For example, size
  // 8 gives 4 units, 'a' 'b' 'c' and 0, while sizes below 2 write nothing.
  const Case cases[] = {
      {0, {}},
      {1, {}},
      {2, {0}},
      {3, {0}},
      {4, {'a', 0}},
      {8, {'a', 'b', 'c', 0}},
      {20, {'a', 'b', 'c', 'd', 'e', 0}},
  };
  for (const Case &c : cases) {
    Units dst(12, 0xEEEE);
    dos_to_unicode(dst.data(), "abcde", c.size);
    for (size_t i = 0; i < dst.size(); i++) {
      const ucs2_char want = i < c.written.size() ? c.written[i] : 0xEEEE;
      EXPECT_EQ(dst[i], want) << "size " << c.size << " unit " << i;
    }
  }
}

TEST(UnicodeBounds, UnicodeToDosSizes) {
  const Units src = ascii_units("abcde");
  struct Case {
    size_t size;
    std::string written;
  };
  // size - 1 bytes are copied and then a NUL. Size 0 writes nothing at all.
  const Case cases[] = {
      {0, ""},
      {1, std::string(1, '\0')},
      {2, std::string("a\0", 2)},
      {4, std::string("abc\0", 4)},
  };
  for (const Case &c : cases) {
    char dst[8];
    std::memset(dst, '#', sizeof(dst));
    unicode_to_dos(dst, src.data(), c.size);
    EXPECT_EQ(std::string(dst, c.written.size()), c.written) << c.size;
    EXPECT_EQ(dst[c.written.size()], '#') << c.size;
  }
}

TEST(UnicodeBounds, PutUniCode) {
  struct Case {
    size_t room;
    int terminate;
    int result;
  };
  // With a terminator the zero unit must fit: room 5 keeps one unit and it, while room 3 keeps
  // only the terminator. Room 9 and room 20 both end after "abc" and its terminator.
  const Case cases[] = {
      {6, 1, 6},  // two units and the terminator
      {6, 0, 4},  // two units; the last 2 bytes of room stay free
      {5, 1, 4},  // odd room: one unit, and the terminator still fits
      {5, 0, 4}, {3, 1, 2}, {3, 0, 2}, {2, 1, 2},  {2, 0, 0},
      {1, 1, 0}, {0, 1, 0}, {9, 1, 8}, {20, 1, 8},
  };
  for (const Case &c : cases) {
    std::vector<char> dst(c.room + 4, '#');
    EXPECT_EQ(dos_PutUniCode(dst.data(), "abc", c.room, c.terminate), c.result)
        << c.room << " " << c.terminate;
    // Every byte from the returned count onward keeps its '#', so the result counts exactly the
    // bytes written.
    for (size_t i = static_cast<size_t>(c.result); i < dst.size(); i++) {
      EXPECT_EQ(dst[i], '#') << c.room << " byte " << i;
    }
  }
  char dst[8];
  ASSERT_EQ(dos_PutUniCode(dst, "abc", 6, 1), 6);
  // Units are stored little-endian, so 'a' becomes 'a' then 0, and the terminator is two zero
  // bytes.
  EXPECT_EQ(std::string(dst, 6), std::string("a\0b\0\0\0", 6));
}

TEST(UnicodeBounds, Struni2) {
  char dst[16];
  // A null destination writes nothing and returns 0.
  EXPECT_EQ(dos_struni2(nullptr, "abc", 8), 0);
  std::memset(dst, '#', sizeof(dst));
  // A null source still writes one zero unit, as the two zero bytes before the '#' show.
  EXPECT_EQ(dos_struni2(dst, nullptr, 8), 0);
  EXPECT_EQ(std::string(dst, 3), std::string("\0\0#", 3));
  struct Case {
    size_t max;
    int units;
    size_t bytes_written;
  };
  // The limit is in units with the terminator counted. max 3 keeps one character and max 5 keeps
  // three. max 7 keeps all four, and max 0 writes nothing.
  const Case cases[] = {{0, 0, 0}, {1, 0, 2}, {2, 0, 2}, {3, 1, 4}, {5, 3, 8}, {7, 4, 10}};
  for (const Case &c : cases) {
    std::memset(dst, '#', sizeof(dst));
    EXPECT_EQ(dos_struni2(dst, "abcd", c.max), c.units) << c.max;
    EXPECT_EQ(dst[c.bytes_written], '#') << c.max;
    if (c.bytes_written > 0) {
      // The last unit written is always the terminator.
      EXPECT_EQ(std::string(dst + c.bytes_written - 2, 2), std::string("\0\0", 2)) << c.max;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Result rings and protocol records.

TEST(UnicodeRings, NinthCallReusesTheFirstBuffer) {
  const Units src = ascii_units("x");
  char *first = dos_unistr(src.data());
  // dos_unistr and dos_unistr2 share a ring: the first call and seven more use eight buffers, so
  // the ninth call returns the first buffer again.
  for (int i = 0; i < 7; i++)
    EXPECT_NE(dos_unistr2(src.data()), first);
  EXPECT_EQ(dos_unistr(src.data()), first);
  // dos_unistrn2 has a ring of its own.
  char *own = dos_unistrn2(src.data(), 1);
  EXPECT_NE(own, first);
  for (int i = 0; i < 7; i++)
    dos_unistr(src.data());
  EXPECT_STREQ(own, "x");
}

TEST(UnicodeRings, LongStringsStopAfterMoreThan1020Bytes) {
  Units src(2000, 'a');
  src.push_back(0);
  // 2000 units are cut to 1021 bytes, and dos_unistrn2 stops there even when asked for more.
  EXPECT_EQ(std::strlen(dos_unistr(src.data())), 1021u);
  EXPECT_EQ(std::strlen(dos_unistrn2(src.data(), 5000)), 1021u);
  EXPECT_EQ(std::strlen(dos_unistrn2(src.data(), 3)), 3u);
  // A length of zero or below gives an empty string.
  EXPECT_STREQ(dos_unistrn2(src.data(), 0), "");
  EXPECT_STREQ(dos_unistrn2(src.data(), -4), "");
}

TEST(UnicodeRings, Records) {
  unistr2_record uni{};
  const Units hello = ascii_units("hello");
  std::copy(hello.begin(), hello.end(), uni.buffer);
  // uni_str_len limits the units read. 3 gives "hel", and 50 still ends at the record's zero unit
  // after "hello".
  uni.uni_str_len = 0;
  EXPECT_STREQ(dos_unistr2_to_str(&uni), "");
  uni.uni_str_len = 3;
  EXPECT_STREQ(dos_unistr2_to_str(&uni), "hel");
  uni.uni_str_len = 50;
  EXPECT_STREQ(dos_unistr2_to_str(&uni), "hello");

  // A length far beyond the record's units is bounded at 509 bytes.
  for (ucs2_char &u : uni.buffer)
    u = 'z';
  // The whole buffer is non-zero and the length is huge, so only the 509-byte bound ends the
  // result.
  uni.uni_str_len = 100000;
  EXPECT_EQ(std::strlen(dos_unistr2_to_str(&uni)), 509u);

  buffer2_record buf{};
  const Units list = units({'a', 0, 'b', 0, 'c', 0});
  std::copy(list.begin(), list.end(), buf.buffer);
  // 8 bytes are four units, 'a' 0 'b' 0. The multistring form turns each zero unit into a space,
  // while the plain form stops at the first one.
  buf.buf_len = 8;
  EXPECT_STREQ(dos_buffer2_to_multistr(&buf), "a b ");
  EXPECT_STREQ(dos_buffer2_to_str(&buf), "a");
  // The largest length is still cut to 509 bytes.
  buf.buf_len = 0xFFFFFFFF;
  EXPECT_EQ(std::strlen(dos_buffer2_to_multistr(&buf)), 509u);
}

TEST(UnicodeRings, Buffer2ToUint32) {
  buffer2_record buf{};
  // The bytes are read little-endian: 01 01 00 00 gives 0x101, which is 257.
  const unsigned char data[4] = {0x01, 0x01, 0x00, 0x00};
  std::memcpy(buf.buffer, data, sizeof(data));
  buf.buf_len = 4;
  EXPECT_EQ(buffer2_to_uint32(&buf), 257u);
  // Only a length of exactly 4 bytes is read, so 8 gives 0.
  buf.buf_len = 8;
  EXPECT_EQ(buffer2_to_uint32(&buf), 0u);
  const unsigned char high[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(buf.buffer, high, sizeof(high));
  buf.buf_len = 4;
  EXPECT_EQ(buffer2_to_uint32(&buf), 0x12345678u);
}

TEST(UnicodeRings, SkipUnibuf) {
  struct Case {
    std::string bytes;  // exactly the range
    size_t expected;    // offset of the result
  };
  // The result points just after the first aligned zero unit, or at the end rounded up to an even
  // offset. A lone zero byte is not a unit.
  const Case cases[] = {
      {std::string("a\0b\0\0\0c\0", 8), 6},  // after the zero unit
      {std::string("a\0b\0", 4), 4},         // no zero unit: end of range
      {std::string("a\0b", 3), 4},           // odd range: rounded up, last byte not read
      {std::string("\0\0", 2), 2},
      {std::string("\0", 1), 2},  // half a unit is not a zero unit
      {"", 0},
  };
  for (const Case &c : cases) {
    // One spare byte makes the rounded-up end, offset 4 of a 3-byte range, still a pointer into
    // the allocation's end.
    std::unique_ptr<char[]> range(new char[c.bytes.size() + 1]);
    std::memcpy(range.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(skip_unibuf(range.get(), c.bytes.size()) - range.get(),
              static_cast<std::ptrdiff_t>(c.expected))
        << c.bytes.size();
  }
}

// ---------------------------------------------------------------------------------------------
// UCS-2 string primitives.

TEST(UnicodeStrings, CopyAndLength) {
  const Units src = ascii_units("abc");
  ucs2_char dst[8];
  // The count returned leaves out the terminator.
  EXPECT_EQ(unistrcpy(dst, src.data()), 3);
  EXPECT_EQ(wstrlen(dst), 3u);
  EXPECT_EQ(until_zero(dst), units({'a', 'b', 'c'}));
  const ucs2_char empty[] = {0};
  EXPECT_EQ(wstrlen(empty), 0u);
}

TEST(UnicodeStrings, SafeWstrcpy) {
  const Units five = ascii_units("abcde");
  ucs2_char dst[8];
  {
    LogCapture log(0);
    // A null destination logs an error and returns null.
    EXPECT_EQ(safe_wstrcpy(nullptr, five.data(), 8), nullptr);
    EXPECT_EQ(log.bodies(), "ERROR: NULL dest in safe_wstrcpy\n");
  }
  // A null source leaves an empty string.
  EXPECT_EQ(safe_wstrcpy(dst, nullptr, 8), dst);
  EXPECT_EQ(dst[0], 0);
  {
    LogCapture log(0);
    // The size is in bytes: 8 hold three units and the terminator, and 12 hold all five.
    EXPECT_EQ(safe_wstrcpy(dst, five.data(), 8), dst);
    EXPECT_EQ(until_zero(dst), units({'a', 'b', 'c'}));
    EXPECT_EQ(log.bodies(), "ERROR: string overflow by 2 bytes in safe_wstrcpy [abcde]\n");
  }
  {
    LogCapture log(0);
    safe_wstrcpy(dst, five.data(), 12);
    EXPECT_EQ(until_zero(dst), units({'a', 'b', 'c', 'd', 'e'}));
    EXPECT_EQ(log.bodies(), "");
  }
  // Below two bytes nothing is written; two bytes hold only the terminator.
  for (size_t size : {0, 1, 2}) {
    ucs2_char guard[2] = {0xEEEE, 0xEEEE};
    // Sizes 0 and 1 write nothing, and size 2 writes only the zero unit, so guard[1] is never
    // touched.
    safe_wstrcpy(guard, five.data(), size);
    EXPECT_EQ(guard[0], size == 2 ? 0 : 0xEEEE) << size;
    EXPECT_EQ(guard[1], 0xEEEE) << size;
  }
}

TEST(UnicodeStrings, SafeWstrcat) {
  ucs2_char dst[8] = {'a', 'b', 0};
  const Units tail = ascii_units("cdefgh");
  {
    LogCapture log(0);
    EXPECT_EQ(safe_wstrcat(nullptr, tail.data(), 8), nullptr);
    EXPECT_EQ(log.bodies(), "ERROR: NULL dest in safe_wstrcat\n");
  }
  // A null source leaves the destination unchanged and returns it.
  EXPECT_EQ(safe_wstrcat(dst, nullptr, 16), dst);
  EXPECT_EQ(until_zero(dst), units({'a', 'b'}));
  {
    LogCapture log(0);
    safe_wstrcat(dst, tail.data(), 10);  // 5 units: ab + cd + terminator
    EXPECT_EQ(until_zero(dst), units({'a', 'b', 'c', 'd'}));
    EXPECT_EQ(log.bodies(), "ERROR: string overflow by 6 characters in safe_wstrcat [cdefgh]\n");
  }
  ucs2_char full[4] = {'x', 'y', 'z', 0};
  // The destination already uses its whole size, so nothing is appended.
  safe_wstrcat(full, tail.data(), 4);
  EXPECT_EQ(until_zero(full), units({'x', 'y', 'z'}));
  const Units more = ascii_units("12");
  ucs2_char room[8] = {'a', 0};
  // 16 bytes leave room for both characters.
  safe_wstrcat(room, more.data(), 16);
  EXPECT_EQ(until_zero(room), units({'a', '1', '2'}));
}

TEST(UnicodeStrings, Comparisons) {
  const Units abc = ascii_units("abc");
  const Units abd = ascii_units("abd");
  const Units ab = ascii_units("ab");
  const Units high = units({0xFFFF, 0});
  const Units low = units({0x0001, 0});
  EXPECT_EQ(wstrcmp(abc.data(), abc.data()), 0);
  // The result is the difference of the first differing units taken as unsigned values: 'c'
  // against 'd' gives -1, and 'c' against the terminator gives 'c'.
  EXPECT_EQ(wstrcmp(abc.data(), abd.data()), -1);
  EXPECT_EQ(wstrcmp(abc.data(), ab.data()), 'c');
  // 0xFFFF - 0x0001 = 0xFFFE, which is positive because units are not sign-extended.
  EXPECT_EQ(wstrcmp(high.data(), low.data()), 0xFFFE);  // units are unsigned
  EXPECT_EQ(wstrncmp(abc.data(), abd.data(), 2), 0);
  EXPECT_EQ(wstrncmp(abc.data(), abd.data(), 3), -1);
  // A count of 0 compares nothing and returns 0.
  EXPECT_EQ(wstrncmp(abc.data(), abd.data(), 0), 0);
  EXPECT_EQ(wstrncmp(ab.data(), ab.data(), 10), 0);
}

TEST(UnicodeStrings, Searches) {
  const Units s = ascii_units("abcabc");
  const Units empty = units({0});
  const Units bc = ascii_units("bc");
  const Units cd = ascii_units("cd");
  // An empty needle matches at the start.
  EXPECT_EQ(wstrstr(s.data(), empty.data()), s.data());
  EXPECT_EQ(wstrstr(s.data(), bc.data()), s.data() + 1);
  EXPECT_EQ(wstrstr(s.data(), cd.data()), nullptr);
  EXPECT_EQ(wstrchr(s.data(), 'c'), s.data() + 2);
  // Searching for 0 finds the terminator at offset 6, from either end.
  EXPECT_EQ(wstrchr(s.data(), 0), s.data() + 6);
  EXPECT_EQ(wstrchr(s.data(), 'z'), nullptr);
  EXPECT_EQ(wstrrchr(s.data(), 'c'), s.data() + 5);
  EXPECT_EQ(wstrrchr(s.data(), 0), s.data() + 6);
  EXPECT_EQ(wstrrchr(s.data(), 'z'), nullptr);
}

TEST(UnicodeStrings, Tokens) {
  Units text = ascii_units(",,a,,b,");
  const Units comma = ascii_units(",");
  // Leading delimiters are skipped, and a nullptr argument continues from where the previous call
  // stopped.
  ucs2_char *t = wstrtok(text.data(), comma.data());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(until_zero(t), units({'a'}));
  t = wstrtok(nullptr, comma.data());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(until_zero(t), units({'b'}));
  // Once the string is used up, every further call with nullptr returns nullptr.
  EXPECT_EQ(wstrtok(nullptr, comma.data()), nullptr);
  EXPECT_EQ(wstrtok(nullptr, comma.data()), nullptr);

  Units only = ascii_units(",,,");
  // A string made only of delimiters has no token at all.
  EXPECT_EQ(wstrtok(only.data(), comma.data()), nullptr);
  Units last = ascii_units("x,yz");
  EXPECT_EQ(until_zero(wstrtok(last.data(), comma.data())), units({'x'}));
  // A last token with no delimiter after it is still returned.
  EXPECT_EQ(until_zero(wstrtok(nullptr, comma.data())), units({'y', 'z'}));
  EXPECT_EQ(wstrtok(nullptr, comma.data()), nullptr);
}

}  // namespace
