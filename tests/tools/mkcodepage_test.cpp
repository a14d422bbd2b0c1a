// mkcodepage as a black box: a case table text compiles into the code page file that the
// library reads; every malformed text fails with one message and leaves no output.

#include <gtest/gtest.h>

#include <string>

#include "support/capture.h"

namespace {

using zelko_test::file_exists;
using zelko_test::read_file;
using zelko_test::run;
using zelko_test::TempDir;
using zelko_test::write_file;

// The tool is run from the build directory that ZELKO_BINARY_DIR names, so the test exercises the
// binary built alongside it.
const std::string kTool = std::string(ZELKO_BINARY_DIR) + "/mkcodepage";

TEST(Mkcodepage, CompilesRecords) {
  TempDir dir;
  // The text mixes a comment line, a blank line, a trailing comment, leading blanks and three
  // number bases; 0341 octal and 225 decimal are both 0xE1, which is why the last two records both
  // start with that byte.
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
  // The length 20 is given because the expected bytes hold NULs that would end a plain literal; it
  // is the 8 bytes an empty list gives plus 4 per record, for three records.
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
    // Each case gets its own directory, so an output left by an earlier case cannot make a later
    // case's check pass or fail.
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
  // With only one file argument the tool prints its usage, naming itself by the path it was run
  // as.
  auto result = run({kTool, dir.file("in.txt")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Usage is : " + kTool + " <codepage text> <output file>\n");
  result = run({kTool, dir.file("missing.txt"), dir.file("out")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "mkcodepage: cannot open " + dir.file("missing.txt") + ": No such file or directory\n");
  write_file(dir.file("in.txt"), "codepage 850\n");
  result = run({kTool, dir.file("in.txt"), dir.file("no/such/dir/out")});
  EXPECT_EQ(result.status, 1);
  // rfind(..., 0) == 0 compares only the start of the message; the system's error text after the
  // path is left unchecked.
  EXPECT_EQ(result.err.rfind("mkcodepage: cannot create " + dir.file("no/such/dir/out"), 0), 0u);
}

}  // namespace
