// mkcodepage: a case table text compiles into the code page file that the library reads;
// every malformed text fails with one message and leaves no output. A code page file derived
// from a compiled Unicode map holds the case pairs and letters of the C library's Unicode
// tables, and for the shipped code pages the tables that the shipped texts hold.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "codepage_tools.h"
#include "lib/map_format.h"
#include "mapcompile.h"
#include "support/capture.h"

namespace {

using codepage_tools::Record;
using zelko_test::file_exists;
using zelko_test::read_file;
using zelko_test::run;
using zelko_test::TempDir;
using zelko_test::write_file;
namespace map_format = zelko::map_format;

const std::string kTool = std::string(ZELKO_BINARY_DIR) + "/mkcodepage";

TEST(Mkcodepage, CompilesRecords) {
  TempDir dir;
  write_file(dir.file("437.txt"),
             "# a comment\n"
             "codepage 437\n"
             "\n"
             "0x81 0x9A 1 1  # u with diaeresis\n"
             "  0341 0 0 0\n"
             "225 0x00 0 1\n");
  const auto result = run({kTool, dir.file("437.txt"), dir.file("codepage.437")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(read_file(dir.file("codepage.437")), std::string("\x01\x00\xB5\x01\x0C\x00\x00\x00"
                                                             "\x81\x9A\x01\x01"
                                                             "\xE1\x00\x00\x00"
                                                             "\xE1\x00\x00\x01",
                                                             20));
}

TEST(Mkcodepage, EmptyListIsEightBytes) {
  TempDir dir;
  write_file(dir.file("932.txt"), "codepage 932\n# no records\n");
  const auto result = run({kTool, dir.file("932.txt"), dir.file("codepage.932")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_file(dir.file("codepage.932")), std::string("\x01\x00\xA4\x03\0\0\0\0", 8));
}

TEST(Mkcodepage, MalformedTextsFail) {
  std::string many = "codepage 850\n";
  for (int i = 0; i < 257; i++)
    many += "0x81 0x9A 1 1\n";
  struct Case {
    std::string text;
    std::string message;  // after "mkcodepage: <path>"
  };
  const Case cases[] = {
      {"", ": no codepage line\n"},
      {"0x81 0x9A 1 1\ncodepage 850\n", ":1: a record before the codepage line\n"},
      {"codepage 850\ncodepage 437\n", ":2: a second codepage line\n"},
      {"codepage 65536\n", ":1: expected \"codepage N\" with N from 0 to 65535\n"},
      {"codepage\n", ":1: expected \"codepage N\" with N from 0 to 65535\n"},
      {"codepage 850\n0x81 0x9A 1\n", ":2: a record has four numbers\n"},
      {"codepage 850\n0x81 0x100 1 1\n", ":2: a byte is a number from 0 to 255\n"},
      {"codepage 850\n0x81 -1 1 1\n", ":2: a byte is a number from 0 to 255\n"},
      {"codepage 850\n0x81 x9A 1 1\n", ":2: a byte is a number from 0 to 255\n"},
      {"codepage 850\n0x81 0x9A 2 1\n", ":2: a flag is 0 or 1\n"},
      {"codepage 850\n0 0 1 1\n", ":2: a record with both bytes 0\n"},
      {many, ":258: more than 256 records\n"},
  };
  for (const Case &c : cases) {
    TempDir dir;
    write_file(dir.file("in.txt"), c.text);
    const auto result = run({kTool, dir.file("in.txt"), dir.file("out")});
    EXPECT_EQ(result.status, 1) << c.message;
    EXPECT_EQ(result.err, "mkcodepage: " + dir.file("in.txt") + c.message);
    EXPECT_FALSE(file_exists(dir.file("out"))) << c.message;
  }
}

TEST(Mkcodepage, UsageAndUnreadableInput) {
  TempDir dir;
  auto result = run({kTool, dir.file("in.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Usage is : " + kTool + " <codepage text> <output file>\n" + "           " +
                            kTool + " --from-map <unicode map> <output file>\n");
  result = run({kTool, "--from-map", dir.file("in.txt")});
  EXPECT_EQ(result.status, 1);
  result = run({kTool, dir.file("missing.txt"), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "mkcodepage: cannot open " + dir.file("missing.txt") + ": No such file or directory\n");
  result = run({kTool, dir.path(), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mkcodepage: cannot open " + dir.path() + ": Is a directory\n");
  write_file(dir.file("in.txt"), "codepage 850\n");
  result = run({kTool, dir.file("in.txt"), dir.file("no/such/dir/out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("mkcodepage: cannot create " + dir.file("no/such/dir/out"), 0), 0u);
}

// ---------------------------------------------------------------------------------------------
// Derived from a compiled Unicode map.

// A map of the upper half: byte -> UCS-2 value, under a name.
maptools::MapImage map_of(const std::string &name, const std::map<unsigned, unsigned> &pairs,
                          bool two_byte = false) {
  cpforge::MapTables tables = std::move(cpforge::initial_tables().value());
  tables.two_byte = two_byte;
  for (const auto &[cp, ucs] : pairs) {
    tables.cp_to_ucs2[cp] = static_cast<uint16_t>(ucs);
    tables.ucs2_to_cp[ucs] = static_cast<uint16_t>(cp);
  }
  cpforge::Result<std::vector<unsigned char>> image = cpforge::assemble_image(name.c_str(), tables);
  return *maptools::map_from_bytes(image.value()).map;
}

TEST(MkcodepageDerived, CasePairsAreMutualUnderTheUnicodeCaseMapping) {
  const maptools::MapImage map =
      map_of("1252", {
                         {0x41, 0x41},   // ASCII: the library's defaults cover it
                         {0xC9, 0xC9},   // E with acute
                         {0xE9, 0xE9},   // e with acute: a pair with 0xC9
                         {0x9F, 0x178},  // Y with diaeresis
                         {0xFF, 0xFF},   // y with diaeresis: a pair with 0x9F, lower byte above
                         {0xB5, 0xB5},   // micro sign: its upper case (Greek Mu) lowers to mu
                         {0xCC, 0x39C},  // Greek capital Mu: a letter, no partner here
                         {0xFD, 0x131},  // dotless i: its upper case is I, whose lower case is i
                         {0xDD, 0x130},  // I with dot above: its lower case is i
                         {0xDF, 0xDF},   // sharp s: no upper case of one character
                         {0xD7, 0xD7},   // multiplication sign: no letter
                         {0xAA, 0xAA},   // feminine ordinal: a letter
                         {0xA0, 0xA0},   // no-break space
                     });
  const codepage_tools::Outcome derived = codepage_tools::derive_from_map(map);
  ASSERT_TRUE(derived.table.has_value()) << derived.problem;
  EXPECT_EQ(derived.table->codepage, 1252);
  const std::vector<Record> expected = {
      {0xE9, 0xC9, 1, 1}, {0xFF, 0x9F, 1, 1}, {0xAA, 0, 0, 0}, {0xB5, 0, 0, 0},
      {0xCC, 0, 0, 0},    {0xDD, 0, 0, 0},    {0xDF, 0, 0, 0}, {0xFD, 0, 0, 0},
  };
  EXPECT_EQ(derived.table->records, expected);
}

TEST(MkcodepageDerived, NameMustBeACodePageNumber) {
  for (const char *name : {"CP1252", "", "70000", "12a", "-1"}) {
    const codepage_tools::Outcome derived = codepage_tools::derive_from_map(map_of(name, {}));
    EXPECT_FALSE(derived.table.has_value()) << name;
    EXPECT_EQ(derived.problem, std::string("the map's name \"") + name +
                                   "\" is not a code page number: compile the map as cpforge N "
                                   "for client code page N");
  }
  const codepage_tools::Outcome zero = codepage_tools::derive_from_map(map_of("037", {}));
  ASSERT_TRUE(zero.table.has_value());
  EXPECT_EQ(zero.table->codepage, 37);
  EXPECT_TRUE(zero.table->records.empty());
}

// The records of a code page file.
std::vector<Record> records_of(const std::string &file) {
  std::vector<Record> records;
  for (size_t at = 8; at + 4 <= file.size(); at += 4) {
    records.push_back({static_cast<uint8_t>(file[at]), static_cast<uint8_t>(file[at + 1]),
                       static_cast<uint8_t>(file[at + 2]), static_cast<uint8_t>(file[at + 3])});
  }
  return records;
}

TEST(MkcodepageDerived, ShippedMapsGiveTheShippedCodePageFiles) {
  // The shipped texts come from Python's Unicode tables, the derivation from the C library's:
  // they agree on every shipped code page but two. The 850 file repeats the library's built-in
  // table, which declares one letter valid where the derivation finds seven; a double-byte
  // code page's text has no records, where the derivation declares its single-byte letters
  // (half-width katakana in 932) valid.
  const std::string built = ZELKO_BUILD_CODEPAGE_DIR;
  for (const char *codepage :
       {"437", "737", "850", "852", "861", "866", "1251", "932", "936", "949", "950"}) {
    TempDir dir;
    const auto result =
        run({kTool, "--from-map", built + "/unicode_map." + codepage, dir.file("codepage")});
    ASSERT_EQ(result.status, 0) << codepage << ": " << result.err;
    const std::string derived = read_file(dir.file("codepage"));
    const std::string shipped = read_file(built + "/codepage." + codepage);
    if (std::string(codepage) == "850") {
      const std::vector<Record> ours = records_of(derived);
      std::set<std::pair<int, int>> our_pairs;
      std::set<int> our_letters;
      for (const Record &r : ours)
        r.upper != 0 ? (void)our_pairs.insert({r.lower, r.upper})
                     : (void)our_letters.insert(r.lower);
      std::set<std::pair<int, int>> shipped_pairs;
      for (const Record &r : records_of(shipped)) {
        if (r.upper != 0) shipped_pairs.insert({r.lower, r.upper});
      }
      EXPECT_EQ(our_pairs, shipped_pairs);
      // 0x9C (the pound sign) is declared valid by the built-in table alone; the letters are
      // the y with diaeresis, the f with hook, the ordinals, the dotless i, the sharp s and
      // the micro sign.
      EXPECT_EQ(our_letters, (std::set<int>{0x98, 0x9F, 0xA6, 0xA7, 0xD5, 0xE1, 0xE6}));
    } else if (std::string(codepage) == "932") {
      std::set<int> letters;
      for (const Record &r : records_of(derived)) {
        EXPECT_EQ(r.upper, 0) << std::hex << r.lower;
        letters.insert(r.lower);
      }
      std::set<int> katakana;
      for (int b = 0xA6; b <= 0xDF; b++)
        katakana.insert(b);
      EXPECT_EQ(letters, katakana);
      EXPECT_EQ(shipped.size(), 8u);
    } else {
      EXPECT_EQ(derived, shipped) << codepage;
    }
  }
}

TEST(MkcodepageDerived, RefusesWhatIsNoMap) {
  TempDir dir;
  write_file(dir.file("unicode_map.1252"), "short");
  auto result = run({kTool, "--from-map", dir.file("unicode_map.1252"), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mkcodepage: " + dir.file("unicode_map.1252") +
                            " is not a Unicode map: 5 bytes, a map has 131614 or 262174\n");
  result = run({kTool, "--from-map", dir.file("missing"), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "mkcodepage: cannot read " + dir.file("missing") + ": No such file or directory\n");
  const maptools::MapImage named = map_of("CP1252", {{0xE9, 0xE9}});
  write_file(dir.file("unicode_map.1252"), std::string(named.bytes.begin(), named.bytes.end()));
  result = run({kTool, "--from-map", dir.file("unicode_map.1252"), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "mkcodepage: " + dir.file("unicode_map.1252") +
                            ": the map's name \"CP1252\" is not a code page number: compile the "
                            "map as cpforge N for client code page N\n");
  EXPECT_FALSE(file_exists(dir.file("out")));
}

}  // namespace
