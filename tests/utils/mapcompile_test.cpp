// The compiler's steps in process: line reading, cleaning and number parsing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mapcompile.h"

namespace {

using cpforge::clean_data;
using cpforge::CleanedText;
using cpforge::MallocText;
using cpforge::parse_uint16;
using cpforge::read_line;
using cpforge::Result;

TEST(ReadLine, LineEndsAndBounds) {
  struct Case {
    std::string text;
    size_t size;
    std::string line;
    size_t consumed;
  };
  const Case cases[] = {
      {"abc\ndef", 16, "abc", 4},
      {"abc\x1a"
       "def",
       16, "abc", 4},
      {"abc\r\ndef", 16, "abc\r", 5},
      {"abc", 16, "abc", 3},       // the text's end is not consumed
      {"abcdef\nx", 4, "abc", 7},  // bytes past size - 1 are skipped, the line is consumed
      {"abc\nx", 1, "", 4},
      {"\n", 16, "", 1},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    char *cursor = text.data();
    char line[32];
    std::memset(line, 'Z', sizeof(line));
    read_line(&cursor, line, c.size);
    EXPECT_EQ(std::string(line), c.line) << c.text;
    EXPECT_EQ(static_cast<size_t>(cursor - text.data()), c.consumed) << c.text;
    EXPECT_EQ(line[c.size], 'Z') << "wrote past the buffer for " << c.text;
  }
}

TEST(ReadLine, SizeZeroWritesNothing) {
  char text[] = "abc\n";
  char *cursor = text;
  char line[1] = {'Z'};
  read_line(&cursor, line, 0);
  EXPECT_EQ(line[0], 'Z');
  EXPECT_EQ(cursor, text + 4);
}

TEST(ParseUint16, AcceptsWhatStrtolReadsWithinRange) {
  struct Case {
    const char *token;
    bool ok;
    uint16_t value;
  };
  const Case cases[] = {
      {"65", true, 65},        {"0x41", true, 65},    {"0X41", true, 65},
      {"0101", true, 65},      {"0x41,", true, 65},   {"65abc", true, 65},
      {" +7", true, 7},        {"0", true, 0},        {"65535", true, 65535},
      {"0xFFFF", true, 65535}, {"-0", true, 0},       {"65536", false, 0},
      {"-1", false, 0},        {"x41", false, 0},     {"", false, 0},
      {"0x", true, 0},         {"0x12345", false, 0}, {"0x0FFFF", true, 65535},
      {"0xfFfF", true, 65535}, {"0x41\"", true, 65},  {"99999999999999999999999", false, 0},
  };
  for (const Case &c : cases) {
    uint16_t value = 0xABCD;
    EXPECT_EQ(parse_uint16(c.token, &value), c.ok) << c.token;
    EXPECT_EQ(value, c.ok ? c.value : 0xABCD) << c.token;
  }
}

TEST(CleanData, PacksSurvivingLines) {
  const std::string input = "# head\n  0x41 0x41 # A\n\n\t\t\n0x42\t0x42\x1a  0x43 0x43";
  MallocText text(static_cast<char *>(std::malloc(input.size() + 1)));
  ASSERT_TRUE(text);
  std::memcpy(text.get(), input.c_str(), input.size() + 1);
  Result<CleanedText> cleaned = clean_data(std::move(text), input.size());
  ASSERT_TRUE(cleaned.ok());
  ASSERT_EQ(cleaned.value().count, 3);
  std::vector<std::string> lines;
  const char *p = cleaned.value().lines.get();
  for (int i = 0; i < cleaned.value().count; i++, p += std::strlen(p) + 1)
    lines.emplace_back(p);
  EXPECT_EQ(lines, (std::vector<std::string>{"0x41 0x41 ", "0x42\t0x42", "0x43 0x43"}));
}

}  // namespace
