// Code page tables: the ASCII defaults, code page files with every refusal and the fallback to
// the built-in table of code page 850, the first-call rule, and the "valid chars" setting.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/codepage_format.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::write_file;

// A character as a map index.
constexpr unsigned char byte(char c) {
  // The cast keeps bytes above 0x7F from becoming negative indexes into the 256-entry maps.
  return static_cast<unsigned char>(c);
}

// One code page record. Each field is written as a single byte, so larger values are cut.
struct Record {
  unsigned lower, upper, map_upper, map_lower;
};

namespace codepage_format = zelko::codepage_format;

// A code page file: version, code page, length field, records.
std::string codepage_file(unsigned version, unsigned codepage, uint32_t length,
                          const std::vector<Record> &records) {
  // write_header fills the kHeaderSize bytes with version, code page and length field. Each record
  // then follows at the field offsets codepage_format defines.
  std::string out(codepage_format::kHeaderSize, '\0');
  codepage_format::write_header(
      reinterpret_cast<unsigned char *>(out.data()),
      {static_cast<uint16_t>(version), static_cast<uint16_t>(codepage), length});
  for (const Record &r : records) {
    char record[codepage_format::kRecordSize];
    record[codepage_format::kLowerField] = static_cast<char>(r.lower);
    record[codepage_format::kUpperField] = static_cast<char>(r.upper);
    record[codepage_format::kMapUpperField] = static_cast<char>(r.map_upper);
    record[codepage_format::kMapLowerField] = static_cast<char>(r.map_lower);
    out.append(record, sizeof(record));
  }
  return out;
}

// Builds a well-formed file: the current version and a length field equal to the records' byte
// size.
std::string codepage_file(unsigned codepage, const std::vector<Record> &records) {
  return codepage_file(codepage_format::kVersion, codepage,
                       static_cast<uint32_t>(records.size() * codepage_format::kRecordSize),
                       records);
}

// Like the translation fixture, this gives fresh maps and an empty temporary code page directory
// for each test. path names a file inside that directory.
class CharsetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(dir_.path().c_str());
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }
  std::string path(const std::string &name) const { return dir_.file(name); }
  TempDir dir_;
};

// Before charset_initialise the case maps already fold ASCII, so no comparison finds two
// different names equal; no name character is valid yet.
TEST(CharsetBeforeInitialise, CaseMapsStartAsAsciiDefaults) {
  // Runs without a fixture, so it sees maps charset_initialise has not touched in this test.
  EXPECT_NE(StrCaseCmp("alpha", "beta"), 0);
  EXPECT_EQ(StrCaseCmp("alpha", "ALPHA"), 0);
  EXPECT_FALSE(in_list("client", "other,host", 0));
  EXPECT_EQ(upper_char_map[0xe9], 0xe9);
  EXPECT_EQ(dos_char_map[static_cast<unsigned char>('a')], 0);
}

// After charset_initialise, ASCII letters fold and high bytes are their own case partners. Only
// letters, digits and the listed punctuation are valid.
TEST_F(CharsetTest, AsciiDefaults) {
  EXPECT_EQ(upper_char_map[byte('a')], 'A');
  EXPECT_EQ(lower_char_map[byte('Z')], 'z');
  EXPECT_EQ(upper_char_map[0xE9], 0xE9);
  EXPECT_EQ(lower_char_map[0xC9], 0xC9);
  for (unsigned char valid : std::string("Az7~`._^$!#%&-{}()@'")) {
    EXPECT_EQ(dos_char_map[valid], 1) << valid;
  }
  // Cast to int so an unprintable byte shows as a number.
  for (unsigned char invalid : std::string(" +\\/:*?\xE9")) {
    EXPECT_EQ(dos_char_map[invalid], 0) << static_cast<int>(invalid);
  }
  EXPECT_EQ(dos_char_map[0], 0);
}

// add_char_string made the 0xE9/0xC9 pair and '+' valid; charset_initialise takes all of that
// back.
TEST_F(CharsetTest, InitialiseAgainResetsTheMaps) {
  add_char_string("0xe9:0xc9 +");
  charset_initialise();
  EXPECT_EQ(dos_char_map[0xE9], 0);
  EXPECT_EQ(dos_char_map[byte('+')], 0);
  EXPECT_EQ(upper_char_map[0xE9], 0xE9);
}

// Only the Unicode map file exists and codepage.850 is absent, so the load fails and the built-in
// 850 table is applied. Its records make 0x85 and 0xB7 partners and mark 0x9C valid with no
// partner, as the Adding chars lines show.
TEST_F(CharsetTest, MissingFileUsesTheBuiltIn850Table) {
  write_file(path("unicode_map.850"), "");
  LogCapture log(6);
  codepage_initialise(850);
  EXPECT_EQ(upper_char_map[0x85], 0xB7);
  EXPECT_EQ(lower_char_map[0x9A], 0x81);
  EXPECT_EQ(lower_char_map[0xB7], 0x85);
  EXPECT_EQ(dos_char_map[0x9C], 1);
  EXPECT_EQ(upper_char_map[0x9C], 0x9C);
  const std::string bodies = log.bodies();
  // The four lines must appear in this order, one straight after another.
  EXPECT_NE(bodies.find("codepage_initialise: client code page = 850\n"
                        "load_client_codepage: loading codepage 850.\n"
                        "load_client_codepage: filename " +
                        path("codepage.850") +
                        " does not exist.\n"
                        "codepage_initialise: loading dynamic codepage file " +
                        dir_.path() +
                        "/codepage.850 for code page 850 failed. Using default "
                        "client codepage 850\n"),
            std::string::npos)
      << bodies;
  EXPECT_NE(bodies.find("Adding chars 0x85 0xb7 (l->u = True) (u->l = True)\n"), std::string::npos);
  EXPECT_NE(bodies.find("Adding chars 0x9c 0x0 (l->u = False) (u->l = False)\n"),
            std::string::npos);
  EXPECT_NE(bodies.find("load_unicode_map: loading unicode map for codepage 850.\n"),
            std::string::npos);
}

// The file is looked up with a three-digit number, codepage.037, while the failure message names
// codepage.37.
TEST_F(CharsetTest, NumbersAreFormattedWithThreeDigits) {
  LogCapture log(6);
  codepage_initialise(37);
  const std::string bodies = log.bodies();
  EXPECT_NE(bodies.find("filename " + path("codepage.037") + " does not exist"), std::string::npos);
  EXPECT_NE(bodies.find("codepage file " + dir_.path() + "/codepage.37 for code page 37 failed"),
            std::string::npos);
}

TEST_F(CharsetTest, LoadedFileAddsItsRecordsOnTopOfTheDefaults) {
  // The records are a pair folding both ways, a pair folding only from upper to lower, a byte made
  // valid alone, the zero record, and one more pair.
  write_file(path("codepage.437"), codepage_file(437, {{0x87, 0x80, 1, 1},
                                                       {0x94, 0x99, 0, 1},
                                                       {0xE1, 0, 0, 0},
                                                       {0, 0, 0, 0},
                                                       {0xA4, 0xA5, 1, 1}}));
  LogCapture log(6);
  codepage_initialise(437);
  EXPECT_EQ(upper_char_map[0x87], 0x80);
  EXPECT_EQ(lower_char_map[0x80], 0x87);
  // map-upper 0, map-lower 1: the upper byte lower-cases, the lower byte has no upper form.
  EXPECT_EQ(lower_char_map[0x99], 0x94);
  EXPECT_EQ(upper_char_map[0x94], 0x94);
  EXPECT_EQ(dos_char_map[0x94], 1);
  EXPECT_EQ(dos_char_map[0x99], 1);
  EXPECT_EQ(dos_char_map[0xE1], 1);
  // The ASCII defaults stay in force under the loaded records.
  EXPECT_EQ(upper_char_map[byte('a')], 'A');
  // The zero record ended the list.
  EXPECT_EQ(dos_char_map[0xA4], 0);
  EXPECT_EQ(upper_char_map[0xA4], 0xA4);
  // Nothing of the built-in table.
  EXPECT_EQ(upper_char_map[0x85], 0x85);
  // A loaded file logs no failure, and the Unicode map of the requested page follows.
  EXPECT_EQ(log.bodies().find("failed"), std::string::npos);
  EXPECT_NE(log.bodies().find("loading unicode map for codepage 437.\n"), std::string::npos);
}

// A file with no records still loads. Code page 932 sets the multibyte flag, and nothing of the
// built-in 850 table appears.
TEST_F(CharsetTest, EmptyListFollowsTheRequestedCodePage) {
  write_file(path("codepage.932"), codepage_file(932, {}));
  LogCapture log(6);
  codepage_initialise(932);
  EXPECT_EQ(global_is_multibyte_codepage, 1);
  EXPECT_EQ(upper_char_map[0x85], 0x85);
  EXPECT_EQ(dos_char_map[0x9C], 0);
  EXPECT_NE(log.bodies().find("loading unicode map for codepage 932.\n"), std::string::npos);
  EXPECT_EQ(log.bodies().find("failed"), std::string::npos);
}

// The refusals one per process: codepage_initialise acts on its first call only.
class UnfitFileTest : public CharsetTest, public ::testing::WithParamInterface<int> {};

struct UnfitCase {
  std::string contents;
  std::string message;  // after "load_client_codepage: " and the path
};

// Six refused files in turn: 7 bytes, shorter than a header; 257 records making 1036 bytes;
// version 2; a code page field of 850; a length field of 8 over one 4-byte record; a length of 2,
// which is not a whole record.
std::vector<UnfitCase> unfit_cases() {
  return {
      {"1234567", " is an incorrect size for a code page file (size=7).\n"},
      {codepage_file(1, 437, 1028, std::vector<Record>(257, {0x81, 0x9A, 1, 1})),
       " is an incorrect size for a code page file (size=1036).\n"},
      {codepage_file(2, 437, 0, {}), " has incorrect version id. Needed 1, got 2.\n"},
      {codepage_file(850, {{0x81, 0x9A, 1, 1}}), " has incorrect codepage. Needed 437, got 850.\n"},
      {codepage_file(1, 437, 8, {{0x81, 0x9A, 1, 1}}),
       " has incorrect size headers. Needed 4, got 8.\n"},
      {codepage_file(1, 437, 2, {}) + "ab", " has a codepage size not a multiple of 4.\n"},
  };
}

TEST_P(UnfitFileTest, IsRefusedAnd850IsUsedThroughout) {
  // at() throws for an index outside the list; Range(0, 6) stays within its six entries.
  const UnfitCase c = unfit_cases().at(static_cast<size_t>(GetParam()));
  write_file(path("codepage.437"), c.contents);
  // The fallback must come from the built-in table, which the absent "loading codepage 850" line
  // confirms.
  write_file(path("codepage.850"), codepage_file(850, {{0x81, 0x9A, 1, 1}}));  // never read
  LogCapture log(5);
  codepage_initialise(437);
  // Size refusals put the path after "file", the other refusals after "filename".
  const std::string prefix = c.message.rfind(" is an", 0) == 0 ? "load_client_codepage: file "
                                                               : "load_client_codepage: filename ";
  const std::string bodies = log.bodies();
  EXPECT_NE(bodies.find(prefix + path("codepage.437") + c.message), std::string::npos) << bodies;
  // Code page 850 from the built-in table, its vectors and its Unicode map.
  EXPECT_EQ(upper_char_map[0x85], 0xB7);
  EXPECT_EQ(global_is_multibyte_codepage, 0);
  EXPECT_NE(bodies.find("loading unicode map for codepage 850.\n"), std::string::npos);
  EXPECT_EQ(bodies.find("loading codepage 850"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnfitFileTest, ::testing::Range(0, 6));

// 256 records plus the 8-byte header make 1032 bytes. That is the largest size accepted, since
// 1036 is refused.
TEST_F(CharsetTest, LargestFileLoads) {
  // 256 records: 1032 bytes.
  std::vector<Record> records(256, {0x81, 0x9A, 1, 1});
  // The last record differs so that its effect shows the whole list was applied.
  records.back() = {0xE1, 0, 0, 0};
  write_file(path("codepage.437"), codepage_file(437, records));
  codepage_initialise(437);
  EXPECT_EQ(upper_char_map[0x81], 0x9A);
  EXPECT_EQ(dos_char_map[0xE1], 1);
}

// The first call succeeds. The second only logs that it is ignored, leaving the multibyte flag
// clear and the 850 table in place.
TEST_F(CharsetTest, SecondCallChangesNothing) {
  codepage_initialise(850);
  LogCapture log(6);
  codepage_initialise(932);
  EXPECT_EQ(log.bodies(),
            "codepage_initialise: called twice - ignoring second client code page = 932\n");
  EXPECT_EQ(global_is_multibyte_codepage, 0);
  EXPECT_EQ(upper_char_map[0x85], 0xB7);
  // charset_initialise does not clear the choice either.
  charset_initialise();
  // charset_initialise returned 0x85 to itself, and this call is ignored, so nothing maps it
  // again.
  codepage_initialise(437);
  EXPECT_EQ(upper_char_map[0x85], 0x85);
}

TEST_F(CharsetTest, ValidChars) {
  struct Case {
    std::string setting;
    unsigned lower, upper;  // the pair made partners (upper 0: only lower made valid)
  };
  // The forms are hex, raw byte, octal with a leading 0 (0342 = 226 = 0xE2), decimal (227 = 0xE3),
  // a single value, -1 taken as 0xFF, and hex beyond a byte (0x1E6 cut to 0xE6).
  const Case cases[] = {
      {"0xe0:0xc0", 0xE0, 0xC0}, {"\xe1:\xc1", 0xE1, 0xC1},   {"0342:0302", 0xE2, 0xC2},
      {"227:195", 0xE3, 0xC3},   {"\xe4", 0xE4, 0},           {"0xe5", 0xE5, 0},
      {"-1", 0xFF, 0},           {"0x1e6:0x1c6", 0xE6, 0xC6},  // values cut to a byte
  };
  for (const Case &c : cases) {
    // Each case starts from fresh maps so an earlier setting cannot satisfy its checks.
    charset_initialise();
    add_char_string(c.setting.c_str());
    EXPECT_EQ(dos_char_map[c.lower], 1) << c.setting;
    if (c.upper != 0) {
      EXPECT_EQ(dos_char_map[c.upper], 1) << c.setting;
      EXPECT_EQ(upper_char_map[c.lower], c.upper) << c.setting;
      EXPECT_EQ(lower_char_map[c.upper], c.lower) << c.setting;
    } else {
      // A single value makes the byte valid but gives it no upper partner.
      EXPECT_EQ(upper_char_map[c.lower], c.lower) << c.setting;
    }
  }
}

TEST_F(CharsetTest, ValidCharsTokensAreSeparatedByBlanks) {
  // Spaces, tabs, carriage returns and newlines all separate tokens, and leading or trailing
  // blanks add nothing.
  add_char_string(" +\t0xe0:0xc0\r\n=  ");
  EXPECT_EQ(dos_char_map[byte('+')], 1);
  EXPECT_EQ(dos_char_map[byte('=')], 1);
  EXPECT_EQ(upper_char_map[0xE0], 0xC0);
  // The empty and null settings are passed only to show that the calls return.
  add_char_string("");
  add_char_string(nullptr);
}

}  // namespace
