// mapinfo's steps in process: the lint of mapping texts (every warning, with its position and
// what cpforge makes of the line), the dump of maps back to texts that compile to the very
// same file, and the listing of code page directories against what the library's loaders
// take.

#include "maptools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "lib/codepage_format.h"
#include "mapcompile.h"
#include "support/capture.h"
#include "support/reset.h"
#include "zelko/charset.h"
#include "zelko/chartables.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::TempDir;
using zelko_test::write_file;
namespace map_format = zelko::map_format;
namespace codepage_format = zelko::codepage_format;

// What a step wrote to its stream.
class Output {
 public:
  // open_memstream gathers everything written to the stream into a buffer that grows as needed.
  // The stream sets text_ and size_ itself on each flush and close. If it fails it returns null,
  // which the destructor checks for.
  Output() : stream_(open_memstream(&text_, &size_)) {}
  // The stream is closed before the buffer is freed, because closing can still move text_. free of
  // a null pointer does nothing, so a failed open is harmless here.
  ~Output() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  std::FILE *stream() { return stream_; }
  // The flush brings text_ and size_ up to date with everything written so far. The copy takes
  // size_ bytes, so NUL bytes in the output are kept.
  std::string text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char *text_ = nullptr;
  size_t size_ = 0;
  std::FILE *stream_;
};

// good is check_text's verdict; report is everything check_text printed, in order.
struct CheckResult {
  bool good;
  std::string report;
};

// The text is compiled first and the result handed to check_text, so the report can compare the
// text with what cpforge makes of it. "t.txt" is the name that starts every report line the cases
// expect.
CheckResult check(const std::string &text) {
  Output out;
  const maptools::Compiled compiled = maptools::compile_text(text, "t.txt");
  const bool good = maptools::check_text(text, "t.txt", compiled, out.stream());
  return {good, out.text()};
}

// ---------------------------------------------------------------------------------------------
// check

TEST(MapCheck, EveryWarningWithItsPositionAndVerdict) {
  // 1100 blanks carry a line past the 1023-byte limit that the report names. In "a long comment"
  // the extra bytes are only a comment or trailing blanks, and that case expects no report.
  const std::string long_gap(1100, ' ');
  struct Case {
    const char *what;
    std::string text;
    bool good;
    std::string report;
  };
  // Each report must match byte for byte. Warnings about the whole text come before per-line
  // warnings, and a closing verdict line ends it. In the first NUL case the explicit length 36
  // keeps the embedded NUL but drops the last newline: 12 bytes of line one, "0x42", the NUL at
  // index 16, then 36 − 17 = 19 bytes, the count the warning gives. Length 13 in the next case
  // leaves 0 bytes after the NUL.
  const Case cases[] = {
      {"a clean text", "# A, B and C\n0x41\t0x0041\n0x42 0x0042 # B\n\n0x100\n+67 \"0x0043\"\n",
       true, ""},
      {"CR LF line ends", "0x41 0x0041\r\n0x42 0x0042\r\n", true,
       "t.txt:1: warning: CR LF line ends (2 lines); cpforge reads each carriage return as a "
       "blank\n"},
      {"a blank line of a CR LF text", "# x\r\n0x41 0x0041\r\n\r\n", false,
       "t.txt:1: warning: CR LF line ends (3 lines); cpforge reads each carriage return as a "
       "blank\n"
       "t.txt:3: error: cannot parse first value\n"
       "t.txt: cpforge refuses this text\n"},
      {"a NUL byte before more lines", std::string("0x41 0x0041\n0x42\0 0x0042\n0x43 0x0043\n", 36),
       false,
       "t.txt:2: warning: a NUL byte ends the text here for cpforge; it does not read the 19 "
       "bytes after it\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a NUL byte at the end", std::string("0x41 0x0041\n\0", 13), true,
       "t.txt:2: warning: a NUL byte ends the text here for cpforge; it does not read the 0 bytes "
       "after it\n"},
      {"a second value that is no number", "0x41 0xZZ\n", false,
       "t.txt:1: warning: second value \"0xZZ\" is not a number; cpforge maps 0x41 to U+0000 "
       "here\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a first value that is no number", "0x41 0x0041\n08 0x0042\n", false,
       "t.txt:2: warning: first value \"08\" is not a number; cpforge maps 0x00 to U+0042 here\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a comma between the values", "0x41,0x0041\n", false,
       "t.txt: warning: the text maps nothing\n"
       "t.txt:1: warning: values separated by \",\"; cpforge separates values only with blanks "
       "and tabs and maps nothing here (it reads 0x41 alone)\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a comma and a blank", "0x41, 0x0041\n0x42;\t0x0042\n", true,
       "t.txt:1: warning: values separated by \",\"; cpforge separates values only with blanks "
       "and tabs and still maps 0x41 to U+0041 here\n"
       "t.txt:2: warning: values separated by \";\"; cpforge separates values only with blanks "
       "and tabs and still maps 0x42 to U+0042 here\n"},
      {"both values between one pair of quotes", "\"0x41 0x0041\"\n0x42 0x0042\n", false,
       "t.txt:1: warning: cpforge maps nothing here (it reads 0x41 alone)\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a code page value given twice", "0x41 0x0041\n0x41 0x0061\n", true,
       "t.txt:2: warning: code page value 0x41 is mapped again (first on line 1, to U+0041); the "
       "later line wins\n"},
      {"a line repeated", "0x8140 0x3000\n0x8140 0x3000\n", true,
       "t.txt:2: warning: code page value 0x8140 is mapped to U+3000 again (first on line 1)\n"},
      {"a character given twice", "0x41 0x0041\n0x61 0x0041\n", true,
       "t.txt:2: warning: U+0041 is mapped again (first on line 1, from 0x41); it converts back "
       "to 0x61, the later value\n"},
      {"an empty text", "", false,
       "t.txt: warning: the text maps nothing\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"values without partners", "# nothing\n0x41\n0x8140\n", false,
       "t.txt: warning: the text maps nothing\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a line past the line buffer", "0x41 0x0041\n0x42" + long_gap + "0x0042\n", false,
       "t.txt:2: warning: the line is longer than 1023 bytes; cpforge does not read the rest\n"
       "t.txt: cpforge would not compile this text as it reads\n"},
      {"a long comment", "0x41 0x0041 #" + long_gap + "x\n0x42 0x0042" + long_gap + "\n", true, ""},
      {"lines that cpforge refuses", "x41 0x41\n0x41 -1\n0x42 0x10000\n", false,
       "t.txt:1: error: first value doesn't resolve to an unsigned 16 bit integer\n"
       "t.txt:2: error: second value doesn't resolve to an unsigned 16 bit integer\n"
       "t.txt:3: error: second value doesn't resolve to an unsigned 16 bit integer\n"
       "t.txt: cpforge refuses this text\n"},
      {"a Ctrl-Z inside a line",
       "0x41 0x0041\x1a"
       "0x42 0x0042\n",
       true, ""},
  };
  // c.what labels each failure, since all cases share one test.
  for (const Case &c : cases) {
    const CheckResult result = check(c.text);
    EXPECT_EQ(result.good, c.good) << c.what;
    EXPECT_EQ(result.report, c.report) << c.what;
  }
}

// Nothing here assumes what cpforge does with a byte order mark: the expected verdict and wording
// follow from compiling a marked text first.
TEST(MapCheck, ByteOrderMarkIsReportedWithWhatCpforgeDoesWithIt) {
  // cpforge is the oracle: whether it takes the text with the mark as the text without it.
  const std::string bom = "\xEF\xBB\xBF";
  // skipped is true when cpforge compiles the marked text, that is, when the mark did not spoil
  // the first line.
  const bool skipped = maptools::compile_text(bom + "0x41 0x0041\n", "t.txt").ok;
  // This warning line is shared by both cases below, with its ending chosen by skipped.
  const std::string mark =
      std::string(
          "t.txt:1: warning: the text begins with a UTF-8 byte order mark, which cpforge ") +
      (skipped ? "skips\n" : "reads as part of the first line\n");
  struct Case {
    const char *what;
    std::string text;
    bool good;
    std::string report;
  };
  // In the two-mark case the expected error line comes before the mark warning, so the order of
  // the report matters here as well.
  const Case cases[] = {
      {"a mark before a comment", bom + "# a text from an editor\n0x41 0x0041\n", skipped,
       mark + (skipped ? "" : "t.txt: cpforge refuses this text\n")},
      // Only the first mark can be skipped: a second one is part of the first line.
      {"two marks", bom + bom + "0x41 0x0041\n", false,
       "t.txt:1: error: first value doesn't resolve to an unsigned 16 bit integer\n" + mark +
           "t.txt: cpforge refuses this text\n"},
  };
  for (const Case &c : cases) {
    const CheckResult result = check(c.text);
    EXPECT_EQ(result.good, c.good) << c.what;
    EXPECT_EQ(result.report, c.report) << c.what;
  }
}

// These texts are passed to compile_file by path rather than to compile_text. The bare name stands
// in for the file name in any report, which is printed only on failure.
TEST(MapCheck, ShippedTextsCompileAsTheyRead) {
  for (const char *name : {"437", "850", "932", "950", "1251", "ISO8859-7", "KOI8-R"}) {
    const std::string path = std::string(ZELKO_SOURCE_DIR) + "/data/maps/" + name + ".txt";
    const std::string text = zelko_test::read_file(path);
    Output out;
    EXPECT_TRUE(
        maptools::check_text(text, name, maptools::compile_file(path.c_str()), out.stream()))
        << out.text();
  }
}

// ---------------------------------------------------------------------------------------------
// dump

// The map that cpforge makes of a text, as mapinfo reads it.
maptools::MapImage compiled_map(const std::string &text, const char *name) {
  // These are EXPECT checks, because gtest's ASSERT macros need a function that returns void. A
  // failure is still recorded against the calling test.
  const maptools::Compiled compiled = maptools::compile_text(text, "t.txt");
  EXPECT_TRUE(compiled.ok) << compiled.failure;
  cpforge::Result<std::vector<unsigned char>> image =
      cpforge::assemble_image(name, maptools::tables_of(compiled));
  EXPECT_TRUE(image.ok());
  maptools::MapRead read = maptools::map_from_bytes(image.value());
  EXPECT_TRUE(read.map.has_value()) << read.problem;
  return *read.map;
}

// The dump of a map compiles to the map's very bytes.
void expect_round_trip(const maptools::MapImage &map, const std::string &what) {
  // The dump is named after the file name "unicode_map." plus the stored name. Its text is
  // compiled again under the same name, and the bytes must match exactly. The text is printed when
  // they differ.
  const maptools::Dump dump = maptools::dump_map(map, "unicode_map." + map.name);
  ASSERT_TRUE(dump.text.has_value()) << what << ": " << dump.problem;
  EXPECT_EQ(compiled_map(*dump.text, map.name.c_str()).bytes, map.bytes) << what << "\n"
                                                                         << *dump.text;
}

// Each text is compiled to a map under the name "937", and the map's dump must compile back to the
// same bytes.
TEST(MapDump, TextsWhereTheLaterLineWinsComeBackInAnOrderThatWorks) {
  // The empty text is included too, and so is a text written in decimal values; each text doubles
  // as its own failure label.
  const char *texts[] = {
      "",
      "0x41 0x0041\n0x42 0x0042\n",
      // The reverse entry of U+0041 keeps 0x41 while 0x41 itself maps to U+0042.
      "0x41 0x0041\n0x41 0x0042\n",
      // A chain: each line is overridden in one direction by the next.
      "5 7\n6 7\n6 8\n9 8\n9 10\n",
      // Entries that end at their starting values: 0 -> U+0000 and "_".
      "0x41 0\n0x5F 0x0041\n0x42 0x0043\n0x42 0\n",
      "0x00 0x0041\n0x41 0x0000\n",
      // The two-byte form with no value above 0xFF mapped.
      "0x100\n0x41 0x0041\n",
      "0x8140 0x3000\n0x8141 0x3000\n0x41 0x8140\n",
  };
  for (const char *text : texts)
    expect_round_trip(compiled_map(text, "937"), text);
}

// The fixed seed makes every run draw the same 300 texts.
TEST(MapDump, RandomTextsComeBackWhole) {
  // Texts of a few values each, so that lines meet often: every map that cpforge writes has a
  // text, and the dump finds one.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; round++) {
    std::string text;
    // In one round out of three (0, 3, 6, …), half the lines take a value from 0x8140 to 0x8143.
    // All other values are multiples of 0x17 from 0 to 0x5C. The characters are 0 to 4, or 0x5F
    // about one time in six. These small ranges make repeated values and overriding lines common.
    const bool two_byte = round % 3 == 0;
    const int lines = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < lines; i++) {
      const unsigned cp = two_byte && random() % 2 ? 0x8140 + random() % 4 : random() % 5 * 0x17;
      const unsigned ucs = random() % 6 == 0 ? 0x5F : random() % 5;
      // The values are written in decimal, which the compiler reads as well as hex.
      text += std::to_string(cp) + " " + std::to_string(ucs) + "\n";
    }
    expect_round_trip(compiled_map(text, "42"), text);
  }
}

TEST(MapDump, ShippedMapsComeBackWhole) {
  for (const char *name : {"850", "932", "950", "1251", "ROMAN8"}) {
    std::vector<unsigned char> bytes;
    const std::string path = std::string(ZELKO_BUILD_CODEPAGE_DIR) + "/unicode_map." + name;
    // At most one byte more than a two-byte map is read, so a longer file is not cut down to a
    // map's size.
    ASSERT_EQ(maptools::read_file_prefix(path.c_str(), map_format::kTwoByteFileSize + 1, bytes), 0);
    maptools::MapRead read = maptools::map_from_bytes(bytes);
    ASSERT_TRUE(read.map.has_value()) << read.problem;
    expect_round_trip(*read.map, name);
  }
}

// Each map is one compiled map with bytes edited into a state that no text produces. dump_map must
// refuse each one with the same message.
TEST(MapDump, MapsThatNoTextCompilesToAreRefused) {
  const maptools::MapImage base = compiled_map("0x01 0x0010\n0x02 0x0020\n", "850");
  // The map is taken by value, so base is left alone. It is read again after the edit so that the
  // other fields agree with the new bytes.
  auto set_entry = [](maptools::MapImage map, size_t offset, uint16_t value) {
    zelko::byteorder::store_le16(map.bytes.data() + offset, value);
    return *maptools::map_from_bytes(map.bytes).map;
  };
  const size_t ucs_table = map_format::ucs_table_offset(map_format::Form::kSingleByte);
  // 1 -> U+0020 and 2 -> U+0010, but U+0010 -> 1 and U+0020 -> 2: each line would have to
  // come after the other.
  maptools::MapImage crossed = set_entry(base, map_format::kCpTableOffset + 2, 0x20);
  crossed = set_entry(crossed, map_format::kCpTableOffset + 4, 0x10);
  // A single-byte map whose reverse entry names a value above 0xFF.
  const maptools::MapImage wide_value = set_entry(base, ucs_table + 2 * 0x41, 0x141);
  // A name field with bytes after its NUL, and one without a NUL.
  maptools::MapImage padded = base;
  // The stored name "850" ends at index 3, so index 10 lies in the padding after its NUL.
  padded.bytes[map_format::kNameOffset + 10] = 'x';
  padded = *maptools::map_from_bytes(padded.bytes).map;
  maptools::MapImage full_name = base;
  // All kNameSize bytes become 'N', leaving the name field without a NUL.
  std::memset(full_name.bytes.data() + map_format::kNameOffset, 'N', map_format::kNameSize);
  full_name = *maptools::map_from_bytes(full_name.bytes).map;

  for (const maptools::MapImage &map : {crossed, wide_value, padded, full_name}) {
    const maptools::Dump dump = maptools::dump_map(map, "unicode_map.850");
    EXPECT_FALSE(dump.text.has_value()) << *dump.text;
    EXPECT_EQ(dump.problem,
              "no mapping text compiles to exactly this map: it holds what cpforge never writes");
  }
}

// Both lines map 0x41, so the header counts 1 mapped value. The "#" line separates the two lines
// that must stay in order. Values are separated by a tab.
TEST(MapDump, TextSaysHowToCompileIt) {
  const maptools::Dump dump =
      maptools::dump_map(compiled_map("0x41 0x0041\n0x41 0x0042\n", "1252"), "unicode_map.1252");
  ASSERT_TRUE(dump.text.has_value());
  EXPECT_EQ(*dump.text,
            "# unicode_map.1252: the map named \"1252\", single-byte, 1 mapped value.\n"
            "# Compile it with: cpforge 1252 <this text> unicode_map.1252\n"
            "# The order matters: each of the lines down to the next comment is overridden in\n"
            "# one direction by a later line (the later line wins).\n"
            "0x41\t0x0041\n"
            "#\n"
            "0x41\t0x0042\n");
}

// ---------------------------------------------------------------------------------------------
// list

// A code page directory with what a case needs, and the listing of it.
class Listing {
 public:
  void write(const std::string &name, const std::string &bytes) {
    write_file(dir_.file(name), bytes);
  }
  // Every map written here holds the same two mappings. The file suffix and the stored name are
  // set apart so that cases can make them disagree.
  void write_map(const std::string &file_suffix, const std::string &stored_name) {
    const maptools::MapImage map = compiled_map("0x41 0x0041\n0xE9 0x00E9\n", stored_name.c_str());
    write("unicode_map." + file_suffix, std::string(map.bytes.begin(), map.bytes.end()));
  }
  // With no code pages given, the listing covers the directory's files and then the client code
  // pages that have a file there. Any output on the error stream fails the test.
  std::string all(const std::vector<int> &codepages = {}) {
    Output out;
    Output err;
    EXPECT_TRUE(maptools::list_directory(dir_.path(), codepages, out.stream(), err.stream()));
    EXPECT_EQ(err.text(), "");
    return out.text();
  }
  // The client code page part of the listing.
  std::string clients(const std::vector<int> &codepages) { return all(codepages); }
  const std::string &path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// A code page file of one case pair: 0xE9 lower, 0xC9 upper.
std::string codepage_file(unsigned codepage, int length_delta = 0, unsigned version = 1) {
  std::string bytes;
  zelko::byteorder::append_le16(bytes, static_cast<uint16_t>(version));
  zelko::byteorder::append_le16(bytes, static_cast<uint16_t>(codepage));
  zelko::byteorder::append_le32(bytes, static_cast<uint32_t>(4 + length_delta));
  bytes += "\xE9\xC9\x01\x01";
  return bytes;
}

TEST(MapList, FilesAndWhatEachClientCodePageLoads) {
  Listing listing;
  listing.write("codepage.437", codepage_file(437));
  listing.write_map("437", "437");
  listing.write_map("ISO8859-1", "ISO8859-1");
  listing.write("notes.txt", "x");
  // Files are listed in name order. Only client 437 follows, because no other client code page has
  // a file here.
  EXPECT_EQ(listing.all(),
            "Code page directory " + listing.path() +
                "\n"
                "  codepage.437           case table of code page 437: 1 case pair, 0 more valid "
                "characters\n"
                "  notes.txt              neither a code page file nor a Unicode map: not read\n"
                "  unicode_map.437        single-byte map named \"437\", 2 mapped values\n"
                "  unicode_map.ISO8859-1  single-byte map named \"ISO8859-1\", 2 mapped values\n"
                "client code page 437\n"
                "  case table   codepage.437\n"
                "  Unicode map  unicode_map.437\n");
  // Client code pages asked for: just those.
  EXPECT_EQ(listing.all({1252, 437}),
            "client code page 437\n"
            "  case table   codepage.437\n"
            "  Unicode map  unicode_map.437\n"
            "client code page 1252: code page 850 in its place, because codepage.1252 does not "
            "exist\n"
            "  case table   built into the library (850)\n"
            "  Unicode map  none, names convert byte for byte: unicode_map.850 does not exist\n");
  // An empty directory prints "(empty)" and no client part.
  Listing empty;
  EXPECT_EQ(empty.all(), "Code page directory " + empty.path() +
                             "\n  (empty)\nNo client code page has a file here.\n");
}

TEST(MapList, FileNamesThatNoLoaderReads) {
  Listing listing;
  listing.write("codepage.37", codepage_file(37));
  listing.write_map("37", "37");
  listing.write_map("iso8859-1", "iso8859-1");
  listing.write_map("1252", "CP1252");
  listing.write("unicode_map.850", "short");
  // The 5-byte unicode_map.850 shows how the 850 clients fail their map lookup. codepage.37 is
  // never read because the loader formats the file name with three digits.
  EXPECT_EQ(listing.all(),
            "Code page directory " + listing.path() +
                "\n"
                "  codepage.37            case table of code page 37: 1 case pair, 0 more valid "
                "characters; never read: a client code page N reads codepage.NNN (\"%03d\" of "
                "N)\n"
                "  unicode_map.1252       single-byte map named \"CP1252\", 2 mapped values; "
                "refused: the library loads it only under the name \"1252\"\n"
                "  unicode_map.37         single-byte map named \"37\", 2 mapped values; no "
                "client code page reads it (client code page 37 reads unicode_map.037)\n"
                "  unicode_map.850        not a Unicode map: 5 bytes, a map has 131614 or "
                "262174\n"
                "  unicode_map.iso8859-1  single-byte map named \"iso8859-1\", 2 mapped values; "
                "never read: a character set's map is looked up under its name in upper case\n"
                "client code page 850\n"
                "  case table   built into the library, because codepage.850 does not exist\n"
                "  Unicode map  none, names convert byte for byte: unicode_map.850 is not a map: "
                "5 bytes, a map has 131614 or 262174\n"
                "client code page 1252: code page 850 in its place, because codepage.1252 does "
                "not exist\n"
                "  case table   built into the library (850)\n"
                "  Unicode map  none, names convert byte for byte: unicode_map.850 is not a map: "
                "5 bytes, a map has 131614 or 262174\n");
}

// Each way a loader passes over a file, as the listing says it, and as codepage_initialise
// then behaves.
TEST(MapList, EveryReasonOfTheLoadersAgreesWithWhatTheLibraryLoads) {
  // These pieces make up each case's expected client part, and the checks below also look for them
  // to decide what the library should have loaded.
  const std::string fallback = "client code page 437: code page 850 in its place, because ";
  const std::string builtin = "  case table   built into the library (850)\n";
  const std::string own_table = "client code page 437\n  case table   codepage.437\n";
  const std::string own_map = "  Unicode map  unicode_map.437\n";
  const std::string no_map = "  Unicode map  none, names convert byte for byte: ";
  // The length field says 1104, and 1100 bytes are added after the 4-byte record: 8 + 4 + 1100 =
  // 1112 bytes, which is over the 1032 limit.
  std::string too_long = codepage_file(437, 1100);
  too_long += std::string(1100, '\x41');
  struct Case {
    const char *what;
    std::string codepage_bytes;  // of codepage.437, none when empty
    std::string map_name;        // stored in unicode_map.437 (and unicode_map.850), none when empty
    std::string map_bytes;       // instead of a compiled map, when not empty
    std::string clients;
  };
  // 131615 is one byte more than a single-byte map. "\x02\x80" is the little-endian version
  // 0x8002. codepage_file(437, -2) cut to 10 bytes leaves a header claiming 2 bytes and exactly 2
  // bytes of records. The 4-byte file holds only version 1 and 0x01B5, which is 437.
  const Case cases[] = {
      {"both files", codepage_file(437), "437", "", own_table + own_map},
      {"a map under another name", codepage_file(437), "CP437", "",
       own_table + no_map +
           "unicode_map.437 holds the map named \"CP437\"; cpforge must be given the name "
           "\"437\"\n"},
      {"a map of another size", codepage_file(437), "", std::string(131615, '\0'),
       own_table + no_map +
           "unicode_map.437 is not a map: 131615 bytes, a map has 131614 or "
           "262174\n"},
      {"a map of another version", codepage_file(437), "",
       "\x02\x80" + std::string(map_format::kSingleByteFileSize - 2, '\0'),
       own_table + no_map + "unicode_map.437 has version 0x8002, not 0x8001\n"},
      {"no code page file", "", "437", "",
       fallback + "codepage.437 does not exist\n" + builtin + no_map +
           "unicode_map.850 does not exist\n"},
      {"a code page file for another code page", codepage_file(850), "437", "",
       fallback + "codepage.437 holds the case table of code page 850\n" + builtin + no_map +
           "unicode_map.850 does not exist\n"},
      {"a code page file of another version", codepage_file(437, 0, 2), "437", "",
       fallback + "codepage.437 has version 2, not 1\n" + builtin + no_map +
           "unicode_map.850 does not exist\n"},
      {"a wrong length field", codepage_file(437, 4), "437", "",
       fallback + "codepage.437 says it holds 8 bytes of records, not 4\n" + builtin + no_map +
           "unicode_map.850 does not exist\n"},
      {"records cut short", codepage_file(437, -2).substr(0, 10), "437", "",
       fallback + "codepage.437 holds 2 bytes of records, not a multiple of 4\n" + builtin +
           no_map + "unicode_map.850 does not exist\n"},
      {"a code page file too short", std::string("\x01\x00\xB5\x01", 4), "437", "",
       fallback + "codepage.437 is 4 bytes, a code page file has 8 to 1032\n" + builtin + no_map +
           "unicode_map.850 does not exist\n"},
      {"a code page file too long", too_long, "437", "",
       fallback + "codepage.437 is 1112 bytes, a code page file has 8 to 1032\n" + builtin +
           no_map + "unicode_map.850 does not exist\n"},
  };
  // Each case gets a fresh directory, so files from one case never reach the next.
  for (const Case &c : cases) {
    Listing listing;
    if (!c.codepage_bytes.empty()) listing.write("codepage.437", c.codepage_bytes);
    if (!c.map_bytes.empty()) {
      listing.write("unicode_map.437", c.map_bytes);
    } else if (!c.map_name.empty()) {
      listing.write_map("437", c.map_name);
    }
    EXPECT_EQ(listing.clients({437}), c.clients) << c.what;

    // What the library does with the same directory.
    zelko_test::reset_library_state();
    charset_initialise();
    zelko_set_codepage_dir(listing.path().c_str());
    codepage_initialise(437);
    zelko_set_codepage_dir(nullptr);
    // What the library should do is read back from the listing's own text, so the two must agree.
    // With its own case table, the record in codepage.437 makes 0xC9 the upper case of 0xE9.
    // Otherwise the built-in table is expected to leave 0xE9 unchanged.
    const bool own_case_table = c.clients.starts_with(own_table);
    EXPECT_EQ(upper_char_map[0xE9], own_case_table ? 0xC9 : 0xE9) << c.what;
    // The test takes two different conversion tables as the sign that a map was loaded, and two
    // equal pointers as names converting byte for byte.
    const bool has_map = c.clients.find(no_map) == std::string::npos;
    EXPECT_EQ(doscp_to_ucs2 != ucs2_to_doscp, has_map) << c.what;
  }
}

TEST(MapList, UnreadableDirectory) {
  Output out;
  Output err;
  // A directory that cannot be opened makes list_directory return false. The message goes to the
  // error stream with the system's error text.
  EXPECT_FALSE(maptools::list_directory("/no/such/dir", {}, out.stream(), err.stream()));
  EXPECT_EQ(err.text(),
            "mapinfo: cannot read the directory /no/such/dir: No such file or "
            "directory\n");
}

}  // namespace
