// Unix and DOS character set translation: the identity before any character set, the tables
// of every named set with their pair counts and special pairs, the choice that follows the
// client code page, unrecognised names, and both translation modes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/charcnv_internal.h"
#include "support/capture.h"
#include "zelko/charcnv.h"
#include "zelko/charset.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;

// The byte both directions give for a byte the chosen set leaves unpaired. PairCounts counts every
// other high result as a pair.
constexpr unsigned char kPlaceholder = 0x1A;

// Converts one byte by building a one-character string and translating it in place, so the
// single-byte helper runs the same code as whole texts. A zero byte makes an empty string and
// comes back as 0.
unsigned char to_dos(unsigned char u) {
  char s[2] = {static_cast<char>(u), 0};
  return static_cast<unsigned char>(unix2dos_format(s, 1)[0]);
}

// The Unix-bound twin of to_dos, built the same way so both directions go through one path.
unsigned char to_unix(unsigned char d) {
  char s[2] = {static_cast<char>(d), 0};
  return static_cast<unsigned char>(dos2unix_format(s, 1)[0]);
}

// Each test starts from charset_initialise with an empty temporary code page directory, so every
// map load a character set triggers finds no file. TearDown passes nullptr so the setting does not
// outlive dir_.
class CharcnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(dir_.path().c_str());
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }
  TempDir dir_;
};

TEST_F(CharcnvTest, IdentityBeforeAnyCharacterSet) {
  // Starts at 1 because a zero byte would end the one-character string and test nothing.
  for (int b = 1; b < 256; b++) {
    EXPECT_EQ(to_dos(static_cast<unsigned char>(b)), b);
    EXPECT_EQ(to_unix(static_cast<unsigned char>(b)), b);
  }
}

// A translation into the result buffer holds a pstring: a longer text is cut, and the cut is
// noted for the callers that must not use a shortened name. In place nothing is ever cut.
TEST_F(CharcnvTest, TranslationsNoteACut) {
  using zelko::translation::last_conversion_cut;
  struct Case {
    size_t length;
    int overwrite;
    bool cut;
  };
  // 1023 bytes fit the result buffer and 1024 is the first length cut. An in-place translation of
  // 5000 bytes stays whole, and the empty text is never cut.
  const Case cases[] = {
      {1023, 0, false}, {1024, 0, true}, {5000, 0, true}, {5000, 1, false}, {0, 0, false}};
  for (const Case &c : cases) {
    std::string text(c.length, 'n');
    // last_conversion_cut reports only the most recent call, so it is read right after each
    // direction.
    dos2unix_format(text.data(), c.overwrite);
    EXPECT_EQ(last_conversion_cut(), c.cut) << c.length << " " << c.overwrite;
    unix2dos_format(text.data(), c.overwrite);
    EXPECT_EQ(last_conversion_cut(), c.cut) << c.length << " " << c.overwrite;
  }
}

// Every recognised set: how many Unix bytes 0x80-0xFF it pairs, how many distinct DOS bytes
// they reach, and whether the way back restores every paired byte.
struct SetCase {
  const char *name;
  // iso8859-1 appears with two code pages because its table follows the client code page.
  int codepage;
  int pairs;
  // Distinct DOS bytes the pairs reach. This is fewer than pairs when Unix bytes share one:
  // iso8859-1 under 437 puts 74 pairs onto 56 bytes.
  int dos_bytes;
  // False where Unix bytes share a DOS byte, since the way back can return only one of them.
  bool one_to_one;
};

class CharacterSetTest : public CharcnvTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(CharacterSetTest, PairCounts) {
  const SetCase &c = GetParam();
  interpret_character_set(c.name, c.codepage);
  int paired = 0;
  // Indexed by DOS byte, so a DOS byte reached twice is counted once.
  int reached[256] = {};
  for (int u = 0; u < 256; u++) {
    const unsigned char d = to_dos(static_cast<unsigned char>(u));
    // Below 0x80 both directions are the identity for every set, so these bytes are not counted.
    if (u < 0x80) {
      EXPECT_EQ(d, u);
      EXPECT_EQ(to_unix(static_cast<unsigned char>(u)), u);
      continue;
    }
    if (d == kPlaceholder) continue;
    paired++;
    reached[d] = 1;
    EXPECT_GE(d, 0x80) << std::hex << u;
    if (c.one_to_one) {
      EXPECT_EQ(to_unix(d), u) << std::hex << u;
    }
  }
  int dos_bytes = 0;
  // Checks the reverse table against the forward one. A reached DOS byte must translate back to a
  // real byte, and an unreached one must give kPlaceholder.
  for (int d = 0x80; d < 256; d++) {
    if (reached[d]) {
      dos_bytes++;
      EXPECT_NE(to_unix(static_cast<unsigned char>(d)), kPlaceholder) << std::hex << d;
    } else {
      EXPECT_EQ(to_unix(static_cast<unsigned char>(d)), kPlaceholder) << std::hex << d;
    }
  }
  EXPECT_EQ(paired, c.pairs);
  EXPECT_EQ(dos_bytes, c.dos_bytes);
}

// A long text translates byte for byte as single bytes do, wherever its high bytes stand
// (texts are taken eight bytes at a time), into the result buffer and in place.
TEST_P(CharacterSetTest, LongTextsTranslateEveryByte) {
  const SetCase &c = GetParam();
  interpret_character_set(c.name, c.codepage);
  // The seven starts 0x80, 0x93, ..., 0xF2 vary which high values sit at the fixed high-byte
  // positions.
  for (size_t start = 0x80; start < 0x100; start += 0x13) {
    std::string text;
    // High bytes stand at positions 0, 11, 22, 33, 44 and 55, that is at offsets 0, 3, 6, 1, 4 and
    // 7 within eight-byte steps. For start 0x93 and i = 11 the value is 0x80 + 0x9E % 0x80 = 0x9E.
    for (size_t i = 0; i < 61; i++)  // ASCII runs of 0 to 10 bytes between the high bytes
      text += static_cast<char>(i % 11 == 0 ? 0x80 + (start + i) % 0x80 : 'a' + i % 26);
    std::string to_host;
    std::string to_client;
    for (char ch : text) {
      to_host += static_cast<char>(to_unix(static_cast<unsigned char>(ch)));
      to_client += static_cast<char>(to_dos(static_cast<unsigned char>(ch)));
    }
    std::string copy = text;
    // Without overwrite the source is untouched, so this call and the next both read the original
    // text.
    EXPECT_EQ(std::string(dos2unix_format(copy.data(), 0)), to_host) << start;
    EXPECT_EQ(std::string(unix2dos_format(copy.data(), 0)), to_client) << start;
    EXPECT_EQ(std::string(dos2unix_format(copy.data(), 1)), to_host) << start;
    // The in-place dos2unix call changed copy, so it is restored before the in-place unix2dos.
    copy = text;
    EXPECT_EQ(std::string(unix2dos_format(copy.data(), 1)), to_client) << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, CharacterSetTest,
                         ::testing::Values(SetCase{"iso8859-1", 850, 96, 96, true},
                                           SetCase{"iso8859-1", 437, 74, 56, false},
                                           SetCase{"iso8859-2", 852, 94, 94, true},
                                           SetCase{"iso8859-5", 866, 74, 74, true},
                                           SetCase{"iso8859-7", 737, 67, 67, true},
                                           SetCase{"koi8-r", 866, 128, 128, true},
                                           SetCase{"roman8", 850, 89, 88, false}),
                         [](const auto &info) {
                           // Adds the code page so the two iso8859-1 cases get distinct names such
                           // as iso8859_1_850. Dashes become underscores because gtest parameter
                           // names accept only letters, digits and underscores.
                           std::string name = std::string(info.param.name) + "_" +
                                              std::to_string(info.param.codepage);
                           for (char &ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

TEST_F(CharcnvTest, Iso8859_1With850) {
  interpret_character_set("iso8859-1", 850);
  EXPECT_EQ(to_dos(0xE9), 0x82);
  EXPECT_EQ(to_unix(0x82), 0xE9);
  EXPECT_EQ(to_dos(0xA0), 0xFF);
  EXPECT_EQ(to_unix(0xB0), kPlaceholder);
  EXPECT_EQ(to_dos(0x80), kPlaceholder);
}

TEST_F(CharcnvTest, Iso8859_1With437UsesLookAlikes) {
  interpret_character_set("iso8859-1", 437);
  EXPECT_EQ(to_dos(0xC9), 0x90);
  EXPECT_EQ(to_dos(0xC0), 0x85);
  EXPECT_EQ(to_dos(0xA0), kPlaceholder);
  // The lower-case pairs come later, so the way back gives the small letter.
  const unsigned char back[][2] = {
      {0x85, 0xE0}, {0xA0, 0xE1}, {0x83, 0xE2}, {0x8A, 0xE8}, {0x88, 0xEA}, {0x89, 0xEB},
      {0x8D, 0xEC}, {0xA1, 0xED}, {0x8C, 0xEE}, {0x8B, 0xEF}, {0xA2, 0xF3}, {0x93, 0xF4},
      {0x97, 0xF9}, {0xA3, 0xFA}, {0x96, 0xFB}, {0x98, 0xFF}, {0xED, 0xF8},
  };
  // The unary plus makes the failure message print the byte as a number.
  for (const auto &pair : back)
    EXPECT_EQ(to_unix(pair[0]), pair[1]) << std::hex << +pair[0];
}

// The second call replaces the 437 table: 0xA0 regains its 850 partner, and 0xC0 moves from 437's
// 0x85 to 0xB7.
TEST_F(CharcnvTest, ClientCodePageSwitchesTheLatin1Table) {
  interpret_character_set("iso8859-1", 437);
  interpret_character_set("iso8859-1", 850);
  EXPECT_EQ(to_dos(0xA0), 0xFF);
  EXPECT_EQ(to_dos(0xC0), 0xB7);
  EXPECT_EQ(to_unix(0x85), 0xE0);
}

TEST_F(CharcnvTest, NamesIgnoreCase) {
  interpret_character_set("ISO8859-1", 850);
  EXPECT_EQ(to_dos(0xE9), 0x82);
  interpret_character_set("KOI8-R", 866);
  EXPECT_EQ(to_dos(0xC1), 0xA0);
}

TEST_F(CharcnvTest, SpecialPairs) {
  struct Case {
    const char *name;
    unsigned char unix_byte;
    unsigned char dos_byte;
  };
  const Case cases[] = {
      {"iso8859-5", 0xB0, 0x80},
      {"iso8859-5", 0xE5, 0xE5},
      {"iso8859-5", 0xA1, 0xF0},
      {"iso8859-5", 0xA0, 0xFF},
      {"iso8859-5", 0xF0, 0xFC},
      {"koi8-r", 0xC1, 0xA0},
      {"koi8-r", 0x93, 0xF4},
      {"koi8-r", 0x97, 0xF7},
      {"koi8-r", 0x98, 0xF3},
      {"koi8-r", 0x99, 0xF2},
      {"koi8-r", 0x9B, 0xF5},
      {"koi8-r", 0x9D, 0xFD},
      {"koi8-r", 0x9F, 0xF6},
      {"koi8-r", 0xBF, 0xFC},
      {"roman8", 0xAF, 0x9C},
      {"roman8", 0xBB, 0x9C},
      {"roman8", 0xF6, 0xF0},
      {"iso8859-2", 0xAD, kPlaceholder},
      {"iso8859-2", 0xB0, kPlaceholder},
      {"iso8859-7", 0xA0, kPlaceholder},
      {"iso8859-7", 0xB7, kPlaceholder},
      {"iso8859-7", 0xC1, 0x80},
  };
  for (const Case &c : cases) {
    // Every set here is chosen with code page 850, and only the Unix-to-DOS direction is asserted.
    interpret_character_set(c.name, 850);
    EXPECT_EQ(to_dos(c.unix_byte), c.dos_byte) << c.name << std::hex << " " << +c.unix_byte;
  }
  // Both 0xAF and 0xBB reach 0x9C under roman8, and the way back gives 0xBB.
  interpret_character_set("roman8", 850);
  EXPECT_EQ(to_unix(0x9C), 0xBB);
}

// koi8-r pairs all 128 high bytes, so any leftover of it would show where iso8859-7 pairs nothing.
TEST_F(CharcnvTest, SwitchingSetsLeavesNothingOfTheFirst) {
  interpret_character_set("koi8-r", 866);
  interpret_character_set("iso8859-7", 737);
  EXPECT_EQ(to_dos(0x80), kPlaceholder);  // koi8-r paired it
  EXPECT_EQ(to_unix(0xFD), kPlaceholder);
}

TEST_F(CharcnvTest, UnrecognisedNameKeepsTheTablesAndStillLoadsItsMap) {
  interpret_character_set("iso8859-1", 850);
  LogCapture log(5);
  interpret_character_set("latin9", 850);
  const std::string bodies = log.bodies();
  // rfind at position 0 matches only at the start, so the refusal must be the first line logged.
  EXPECT_EQ(bodies.rfind("unrecognized character set latin9\n", 0), 0u) << bodies;
  EXPECT_NE(bodies.find("load_unicode_map: loading unicode map for codepage LATIN9.\n"),
            std::string::npos);
  EXPECT_EQ(to_dos(0xE9), 0x82);
}

TEST_F(CharcnvTest, UnrecognisedNameFirstLeavesTheIdentity) {
  interpret_character_set("latin9", 850);
  EXPECT_EQ(to_dos(0xE9), 0xE9);
}

// The map is looked up under the set name in capitals inside the empty temporary directory, hence
// the missing-file line.
TEST_F(CharcnvTest, LoadsTheUnixMapOfTheName) {
  LogCapture log(5);
  interpret_character_set("iso8859-5", 866);
  EXPECT_NE(log.bodies().find("/unicode_map.ISO8859-5 does not exist.\n"), std::string::npos);
}

// Without overwrite the result is a separate buffer; with overwrite the source itself is
// translated and returned. A null text gives null in both modes.
TEST_F(CharcnvTest, Modes) {
  interpret_character_set("iso8859-1", 850);
  char text[] = "caf\xE9";
  char *copy = unix2dos_format(text, 0);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, "caf\x82");
  EXPECT_STREQ(text, "caf\xE9");
  EXPECT_EQ(unix2dos_format(text, 1), text);
  EXPECT_STREQ(text, "caf\x82");
  // text now holds the DOS form, and translating it back restores the original.
  EXPECT_STREQ(dos2unix_format(text, 0), "caf\xE9");
  EXPECT_EQ(unix2dos_format(nullptr, 0), nullptr);
  EXPECT_EQ(dos2unix_format(nullptr, 1), nullptr);

  // A long string is cut at 1023 bytes without overwrite, translated whole with it.
  std::string long_text(2000, '\xE9');
  // Only the first 1023 bytes come through, the same limit TranslationsNoteACut finds.
  const char *cut = unix2dos_format(long_text.data(), 0);
  EXPECT_EQ(std::string(cut), std::string(1023, '\x82'));
  unix2dos_format(long_text.data(), 1);
  EXPECT_EQ(long_text, std::string(2000, '\x82'));
}

}  // namespace
