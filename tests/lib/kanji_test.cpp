// Multibyte code pages: the character tests, the vectors each client code page selects, the
// multibyte-safe searches and tokenizers, the pair arithmetic, every conversion form in both
// directions and both overwrite modes with their bounds, and the coding system names.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/charcnv_internal.h"
#include "support/capture.h"
#include "zelko/charcnv.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kKanjiIn = kEsc + "$B";
const std::string kRomanIn = kEsc + "(J";
const std::string kKanaIn = kEsc + "(I";
const std::string kSO = "\x0e";
const std::string kSI = "\x0f";
// A kanji (row 16, cell 1) in Shift-JIS, EUC and JIS; a half-width katakana byte.
const std::string kKanjiSjis = "\x88\x9f";
const std::string kKanjiEuc = "\xb0\xa1";
const std::string kKanjiJis = "\x30\x21";
const std::string kKana = "\xb1";
// Double-byte characters of code page 932 outside JIS X 0208: an IBM extension kanji of
// everyday names (0xFB 0xFC) and a user-defined character (0xF0 0x9F).
const std::string kExtension = "\xfb\xfc";
const std::string kUserDefined = "\xf0\x9f";

using Conversion = char *(*)(char *, int);

// A heap block holding exactly the text and its NUL: the address sanitizer catches any read or
// write past the NUL.
std::unique_ptr<char[]> exact(const std::string &text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

// Converts a copy of text without overwrite and returns the result.
std::string convert(Conversion conversion, const std::string &text) {
  auto input = exact(text);
  return conversion(input.get(), 0);
}

class KanjiTest : public ::testing::Test {
 protected:
  void SetUp() override { charset_initialise(); }
  void TearDown() override {
    initialize_multibyte_vectors(0);
    interpret_coding_system("sbcs");
  }
};

TEST_F(KanjiTest, CharacterTests) {
  struct Case {
    int (*test)(char);
    unsigned char byte;
    int expected;
  };
  const std::vector<Case> cases = {
      {skip_kanji_multibyte_char, 0x81, 2},  {skip_kanji_multibyte_char, 0x9f, 2},
      {skip_kanji_multibyte_char, 0xe0, 2},  {skip_kanji_multibyte_char, 0xef, 2},
      {skip_kanji_multibyte_char, 0xa0, 1},  {skip_kanji_multibyte_char, 0xdf, 1},
      {skip_kanji_multibyte_char, 0xf0, 2},  {skip_kanji_multibyte_char, 0xfc, 2},
      {skip_kanji_multibyte_char, 0x80, 0},  {skip_kanji_multibyte_char, 0xfd, 0},
      {skip_kanji_multibyte_char, 0x41, 0},  {is_kanji_multibyte_char_1, 0x81, 1},
      {is_kanji_multibyte_char_1, 0xb1, 0},  {is_kanji_multibyte_char_1, 0xfa, 1},
      {is_kanji_multibyte_char_1, 0xfc, 1},  {is_kanji_multibyte_char_1, 0xfd, 0},
      {hangul_is_multibyte_char_1, 0x80, 0}, {hangul_is_multibyte_char_1, 0x81, 1},
      {hangul_is_multibyte_char_1, 0xfd, 1}, {hangul_is_multibyte_char_1, 0xfe, 0},
      {big5_is_multibyte_char_1, 0xa0, 0},   {big5_is_multibyte_char_1, 0xa1, 1},
      {big5_is_multibyte_char_1, 0xf9, 1},   {big5_is_multibyte_char_1, 0xfa, 0},
      {simpch_is_multibyte_char_1, 0x80, 0}, {simpch_is_multibyte_char_1, 0x81, 1},
      {simpch_is_multibyte_char_1, 0xa0, 1}, {simpch_is_multibyte_char_1, 0xf8, 1},
      {simpch_is_multibyte_char_1, 0xfe, 1}, {simpch_is_multibyte_char_1, 0xff, 0},
      {skip_non_multibyte_char, 0x81, 0},    {not_multibyte_char_1, 0x81, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.test(static_cast<char>(c.byte)), c.expected) << std::hex << int{c.byte};
  }
  initialize_multibyte_vectors(949);
  EXPECT_EQ(skip_generic_multibyte_char('\x81'), 2);
  initialize_multibyte_vectors(950);
  EXPECT_EQ(skip_generic_multibyte_char('\x81'), 0);
  EXPECT_EQ(skip_generic_multibyte_char('\xa1'), 2);
}

TEST_F(KanjiTest, EachCodePageSelectsItsVectors) {
  struct Case {
    int codepage;
    int multibyte;
    int (*skip)(char);
    int (*lead)(char);
    char *(*search)(const char *, int);
    char *(*tokenizer)(char *, const char *);
  };
  const std::vector<Case> cases = {
      {932, 1, skip_kanji_multibyte_char, is_kanji_multibyte_char_1, sj_strchr, sj_strtok},
      {936, 1, skip_generic_multibyte_char, simpch_is_multibyte_char_1, generic_multibyte_strchr,
       generic_multibyte_strtok},
      {949, 1, skip_generic_multibyte_char, hangul_is_multibyte_char_1, generic_multibyte_strchr,
       generic_multibyte_strtok},
      {950, 1, skip_generic_multibyte_char, big5_is_multibyte_char_1, generic_multibyte_strchr,
       generic_multibyte_strtok},
  };
  for (const auto &c : cases) {
    initialize_multibyte_vectors(c.codepage);
    EXPECT_EQ(global_is_multibyte_codepage, c.multibyte) << c.codepage;
    EXPECT_EQ(_skip_multibyte_char, c.skip) << c.codepage;
    EXPECT_EQ(is_multibyte_char_1, c.lead) << c.codepage;
    EXPECT_EQ(multibyte_strchr, c.search) << c.codepage;
    EXPECT_EQ(multibyte_strtok, c.tokenizer) << c.codepage;
  }
  EXPECT_EQ(multibyte_strrchr, generic_multibyte_strrchr);
  EXPECT_EQ(multibyte_strstr, generic_multibyte_strstr);
  initialize_multibyte_vectors(932);
  EXPECT_EQ(multibyte_strrchr, sj_strrchr);
  EXPECT_EQ(multibyte_strstr, sj_strstr);

  // A single-byte code page undoes a double-byte one: the standard searches come back.
  initialize_multibyte_vectors(949);
  initialize_multibyte_vectors(850);
  EXPECT_EQ(global_is_multibyte_codepage, 0);
  EXPECT_EQ(_skip_multibyte_char, skip_non_multibyte_char);
  EXPECT_EQ(is_multibyte_char_1, not_multibyte_char_1);
  const char text[] = "a\x95\\b";
  EXPECT_EQ(multibyte_strchr(text, '\0'), text + 4);  // the standard function finds the NUL
  EXPECT_EQ(multibyte_strchr(text, '\\'), text + 2);
  EXPECT_EQ(multibyte_strrchr(text, 'b'), text + 3);
  EXPECT_EQ(multibyte_strstr(text, "\\b"), text + 2);
  char tokens[] = "a,b";
  EXPECT_STREQ(multibyte_strtok(tokens, ","), "a");
  EXPECT_STREQ(multibyte_strtok(nullptr, ","), "b");
}

TEST_F(KanjiTest, ShiftJisSearchesNeverMatchATrailByte) {
  initialize_multibyte_vectors(932);
  const char text[] = "\x95\x5c\x5c";  // a kanji whose trail byte is a backslash, a backslash
  EXPECT_EQ(multibyte_strchr(text, '\\'), text + 2);
  EXPECT_EQ(multibyte_strrchr(text, '\\'), text + 2);
  EXPECT_EQ(multibyte_strchr(text, '\0'), nullptr);
  EXPECT_EQ(multibyte_strchr(text, 0x95), nullptr);  // 128 and above never match
  EXPECT_EQ(multibyte_strchr(text, '\x95'), text);   // as a signed char it does
  const char kana[] =
      "a\xb1"
      "b";
  EXPECT_EQ(multibyte_strchr(kana, '\xb1'), kana + 1);  // a katakana byte is a character

  // Trail bytes in the lead byte range: 0x88 0x88 is one kanji.
  const char leads_even[] = "\x88\x88\\";
  EXPECT_EQ(multibyte_strchr(leads_even, '\\'), leads_even + 2);
  const char leads_odd[] = "\x88\x88\x88\\";
  EXPECT_EQ(multibyte_strchr(leads_odd, '\\'), nullptr);
  const char lead_search[] = "\x95\x88\x88";
  EXPECT_EQ(multibyte_strchr(lead_search, '\x88'), lead_search + 2);
  EXPECT_EQ(multibyte_strrchr(lead_search, '\x88'), lead_search + 2);

  const char path[] = "\\dir\\\x95\x5cname\\\x95\x5c";
  EXPECT_EQ(multibyte_strrchr(path, '\\'), path + 11);
  EXPECT_EQ(multibyte_strstr(path, "\\name"), nullptr);  // never starts inside a character
  EXPECT_EQ(multibyte_strstr(path, "\x95\x5cn"), path + 5);
  EXPECT_EQ(multibyte_strstr(path, "\\\x95"), path + 4);  // may end inside one
  EXPECT_EQ(multibyte_strstr(path, ""), path);
  EXPECT_EQ(multibyte_strstr("abc", "abcd"), nullptr);
}

TEST_F(KanjiTest, GenericSearchesAskTheLeadByteTest) {
  // Big5: 0xA5 0x5C is one character with a backslash trail byte.
  initialize_multibyte_vectors(950);
  const char text[] = "\xa5\x5c\x5c\xa5\x5c";
  EXPECT_EQ(multibyte_strchr(text, '\\'), text + 2);
  EXPECT_EQ(multibyte_strrchr(text, '\\'), text + 2);
  EXPECT_EQ(multibyte_strstr(text, "\\\xa5"), text + 2);
  EXPECT_EQ(multibyte_strstr(text, "\\"), text + 2);
  EXPECT_EQ(multibyte_strchr(text, '\0'), nullptr);

  char path[] = "\\dir\\\xa5\x5cname\\x";
  EXPECT_STREQ(multibyte_strtok(path, "\\"), "dir");
  EXPECT_STREQ(multibyte_strtok(nullptr, "\\"), "\xa5\x5cname");
  EXPECT_STREQ(multibyte_strtok(nullptr, "\\"), "x");
  EXPECT_EQ(multibyte_strtok(nullptr, "\\"), nullptr);
  EXPECT_EQ(multibyte_strtok(nullptr, "\\"), nullptr);
}

TEST_F(KanjiTest, ShiftJisTokenizerKeepsKanjiAndKatakanaWhole) {
  initialize_multibyte_vectors(932);
  char path[] =
      "\\\\dir\\\x95\x5c\\\xdc"
      "x\\";
  EXPECT_STREQ(multibyte_strtok(path, "\\\xdc"), "dir");
  EXPECT_STREQ(multibyte_strtok(nullptr, "\\\xdc"), "\x95\x5c");
  // 0xDC is a katakana byte: it is never tested against the delimiters.
  EXPECT_STREQ(multibyte_strtok(nullptr, "\\\xdc"),
               "\xdc"
               "x");
  EXPECT_EQ(multibyte_strtok(nullptr, "\\\xdc"), nullptr);

  // The two tokenizers keep their own positions.
  char sj[] = "a b";
  char generic[] = "c d";
  EXPECT_STREQ(sj_strtok(sj, " "), "a");
  EXPECT_STREQ(generic_multibyte_strtok(generic, " "), "c");
  EXPECT_STREQ(sj_strtok(nullptr, " "), "b");
  EXPECT_STREQ(generic_multibyte_strtok(nullptr, " "), "d");
}

// A lead byte right before the NUL is a single byte: no search or tokenizer reads past the NUL.
// Each text holds bytes after its NUL that must never be found.
TEST_F(KanjiTest, SearchesStopAtTheNulAfterALoneLeadByte) {
  for (int codepage : {932, 949}) {
    initialize_multibyte_vectors(codepage);
    const char text[] = {'a', '\x95', '\0', '\\', 'x', '\0'};
    EXPECT_EQ(multibyte_strchr(text, '\\'), nullptr) << codepage;
    EXPECT_EQ(multibyte_strrchr(text, '\\'), nullptr) << codepage;
    EXPECT_EQ(multibyte_strstr(text, "\\x"), nullptr) << codepage;
    EXPECT_EQ(multibyte_strchr(text, '\x95'), text + 1) << codepage;
    char tokens[] = {'a', ' ', '\x95', '\0', ' ', 'x', '\0'};
    EXPECT_STREQ(multibyte_strtok(tokens, " "), "a") << codepage;
    EXPECT_STREQ(multibyte_strtok(nullptr, " "), "\x95") << codepage;
    EXPECT_EQ(multibyte_strtok(nullptr, " "), nullptr) << codepage;
    auto block = exact("ab\x95");
    EXPECT_EQ(multibyte_strchr(block.get(), 'z'), nullptr);
    EXPECT_STREQ(multibyte_strtok(block.get(), "z"), "ab\x95");
  }
}

TEST_F(KanjiTest, PairArithmetic) {
  struct Case {
    int (*pair)(int, int);
    int hi, lo, expected;
  };
  const std::vector<Case> cases = {
      {sjis2euc, 0x82, 0xa0, 0xa4a2}, {euc2sjis, 0xa4, 0xa2, 0x82a0},
      {sjis2jis, 0x88, 0x9f, 0x3021}, {jis2sjis, 0x30, 0x21, 0x889f},
      {sjis2euc, 0x81, 0x40, 0xa1a1}, {sjis2euc, 0xef, 0xfc, 0xfefe},  // the ends of the rows
      {euc2sjis, 0xfe, 0xfe, 0xeffc}, {sjis2jis, 0xe0, 0x40, 0x5f21},
      {jis2sjis, 0x5f, 0x21, 0xe040}, {sjis2euc, 0x81, 0x80, 0xa1e0},  // past the 0x7F gap
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.pair(c.hi, c.lo), c.expected) << std::hex << c.hi << " " << c.lo;
  }
  // Every row and cell of the 94 x 94 double-byte set goes round through each form.
  for (int row = 1; row <= 94; row++) {
    for (int cell = 1; cell <= 94; cell++) {
      const int jis = (row + 0x20) << 8 | (cell + 0x20);
      const int sjis = jis2sjis(row + 0x20, cell + 0x20);
      ASSERT_EQ(sjis2jis(sjis >> 8, sjis & 0xff), jis) << row << " " << cell;
      ASSERT_EQ(sjis2euc(sjis >> 8, sjis & 0xff), jis | 0x8080) << row << " " << cell;
      ASSERT_EQ(euc2sjis((jis | 0x8080) >> 8, (jis | 0x8080) & 0xff), sjis) << row << " " << cell;
    }
  }
}

struct ConversionCase {
  const char *coding;
  std::string client, host;
};

// Client form to host form and back, through the pair each coding system installs.
TEST_F(KanjiTest, ConversionsBothWays) {
  const std::vector<ConversionCase> cases = {
      {"sjis", "a" + kKanjiSjis + kKana, "a" + kKanjiSjis + kKana},
      {"euc", "a" + kKanjiSjis + "b", "a" + kKanjiEuc + "b"},
      {"euc", kKana + "x", "\x8e\xb1x"},
      {"jis8", "a" + kKanjiSjis + "b", "a" + kKanjiIn + kKanjiJis + kRomanIn + "b"},
      {"jis8", kKanjiSjis + kKanjiSjis, kKanjiIn + kKanjiJis + kKanjiJis + kRomanIn},
      {"jis8", kKana, kKana},  // half-width katakana pass as eight-bit bytes
      {"j8@h", kKanjiSjis + "x", kEsc + "$@" + kKanjiJis + kEsc + "(Hx"},
      {"jis7", kKana, kSO + "1" + kSI},
      {"jis7", kKanjiSjis + kKana + kKana + "a",
       kKanjiIn + kKanjiJis + kRomanIn + kSO + "11" + kSI + "a"},
      {"jis7", kKana + kKanjiSjis, kSO + "1" + kSI + kKanjiIn + kKanjiJis + kRomanIn},
      {"j7bb", kKanjiSjis, kKanjiIn + kKanjiJis + kEsc + "(B"},
      {"junet", kKana + kKanjiSjis + "a", kKanaIn + "1" + kKanjiIn + kKanjiJis + kRomanIn + "a"},
      {"ju@h", kKanjiSjis, kKanjiIn + kKanjiJis + kRomanIn},  // JUNET keeps B and J
      // Characters outside JIS X 0208 pass whole, in Roman.
      {"jis8", kKanjiSjis + kExtension + "x", kKanjiIn + kKanjiJis + kRomanIn + kExtension + "x"},
      {"jis8", kUserDefined + kKanjiSjis, kUserDefined + kKanjiIn + kKanjiJis + kRomanIn},
      {"jis7", kKana + kExtension, kSO + "1" + kSI + kExtension},
      {"jis7", kKanjiSjis + kUserDefined, kKanjiIn + kKanjiJis + kRomanIn + kUserDefined},
      {"junet", kKanjiSjis + kExtension, kKanjiIn + kKanjiJis + kRomanIn + kExtension},
      {"junet", kKana + kUserDefined + kKana,
       kKanaIn + "1" + kRomanIn + kUserDefined + kKanaIn + "1" + kRomanIn},
      {"jis8", "\x81\x20", "\x81\x20"},  // a lead byte with a trail byte no JIS character has
      {"hex", kKana + "A" + kKanjiSjis, ":b1A:88:9f"},
      {"hex", "\x88\x7f", "\x88\x7f"},  // a lead byte without an accepted trail byte
      {"hex", kExtension + "\\", ":fb:fc\\"},
      {"hex%", kKana, "%b1"},
      {"cap", kKana + "A" + kKanjiSjis, ":b1A:88:9f"},
      {"cap", "\x80\xff", ":80:ff"},
  };
  for (const auto &c : cases) {
    interpret_coding_system(c.coding);
    EXPECT_EQ(convert(_dos_to_unix, c.client), c.host) << c.coding << " " << c.client;
    EXPECT_EQ(convert(_unix_to_dos, c.host), c.client) << c.coding << " " << c.host;
  }
}

// The EUC writer copies a double-byte character outside JIS X 0208 whole: the arithmetic
// would give other characters or a NUL byte (0xF0 0x9F would become 0x00 0xA1 after a dropped
// carry, 0x81 0xFE the bytes 0xA3 0x00). Every client-to-host form keeps such a character and
// the bytes after it.
TEST_F(KanjiTest, WritersCopyCharactersOutsideJisX0208Whole) {
  const std::vector<ConversionCase> cases = {
      {"euc", "a" + kExtension + "b", "a" + kExtension + "b"},
      {"euc", kUserDefined + kKanjiSjis, kUserDefined + kKanjiEuc},
      {"euc", "\x81\xfe" + kKana, "\x81\xfe\x8e\xb1"},
      {"euc", "\x88\x20x", "\x88\x20x"},
      {"sjis", kExtension, kExtension},
      {"cap", kExtension, ":fb:fc"},
  };
  for (const auto &c : cases) {
    interpret_coding_system(c.coding);
    EXPECT_EQ(convert(_dos_to_unix, c.client), c.host) << c.coding << " " << c.client;
  }
  // Every lead byte with every trail byte, between two letters: no form loses the letter after
  // it, and every form but EUC reads a real trail byte (0x40 and above; control bytes can
  // spell escapes) back to the same bytes.
  for (const char *coding : {"euc", "jis7", "jis8", "junet", "hex", "cap"}) {
    interpret_coding_system(coding);
    for (int lead = 0x81; lead <= 0xfc; lead++) {
      if (lead >= 0xa0 && lead < 0xe0) continue;
      for (int trail = 0x01; trail <= 0xff; trail++) {
        const std::string client = "a" + std::string{static_cast<char>(lead)} +
                                   std::string{static_cast<char>(trail)} + "z";
        const std::string host = convert(_dos_to_unix, client);
        ASSERT_EQ(host.back(), 'z') << coding << std::hex << " " << lead << " " << trail;
        if (std::strcmp(coding, "euc") != 0 && trail >= 0x40) {
          ASSERT_EQ(convert(_unix_to_dos, host), client)
              << coding << std::hex << " " << lead << " " << trail;
        }
      }
    }
  }
}

// Host forms that only the readers see: other escape final bytes, unknown escapes, digits of
// either case, and tags that start no escape.
TEST_F(KanjiTest, ReadersAcceptEveryHostSpelling) {
  const std::vector<ConversionCase> cases = {
      {"jis8", kKanjiSjis + "x", kEsc + "$@" + kKanjiJis + kEsc + "(Bx"},
      {"jis8", kKanjiSjis + "x", kKanjiIn + kKanjiJis + kEsc + "(Hx"},
      {"jis8", "\x1b(I1", kEsc + "(I1"},  // JIS8 knows no Kana escape
      {"jis7", "\xb1\xb2", kSO + "12" + kSI},
      {"jis7", kKanjiSjis + "\xb1", kKanjiIn + kKanjiJis + kSO + "1"},
      {"jis7", "\x1b$Z", kEsc + "$Z"},  // an unknown escape is plain bytes
      {"junet", "\xb1\xb2x", kKanaIn + "12" + kRomanIn + "x"},
      {"hex", "A\xb1\xb1:", ":41:B1:b1:"},
      {"hex", ":4g:", ":4g:"},
      {"cap", ":41\xb1\xb1", ":41:B1:b1"},  // 4 is no first digit of a CAP escape
      {"cap", ":", ":"},
      {"cap", ":b", ":b"},
      {"euc", "\xb1x", "\x8e\xb1x"},
  };
  for (const auto &c : cases) {
    interpret_coding_system(c.coding);
    EXPECT_EQ(convert(_unix_to_dos, c.host), c.client) << c.coding << " " << c.host;
  }
}

// A lead byte at the very end converts to itself in every client-to-host form (hex-escaped in
// the CAP form, which escapes every high byte), and each reader gives it back; a reader that
// meets the first byte of a two-byte host character right before the NUL copies it and stops.
TEST_F(KanjiTest, LoneBytesAtTheEndAreCopied) {
  const std::vector<ConversionCase> writers = {
      {"euc", "a\x88", "a\x88"},
      {"euc", "\x8e", "\x8e"},  // 0x8E is a Shift-JIS lead byte and the EUC kana shift
      {"euc", "\xe0", "\xe0"},  // an EUC lead byte, too
      {"jis8", kKanjiSjis + "\x88", kKanjiIn + kKanjiJis + kRomanIn + "\x88"},
      {"jis7", kKana + "\x88", kSO + "1" + kSI + "\x88"},
      {"junet", kKanjiSjis + "\x88", kKanjiIn + kKanjiJis + kRomanIn + "\x88"},
      {"hex", "\x88", "\x88"},
      {"cap", "\x88", ":88"},
  };
  for (const auto &c : writers) {
    interpret_coding_system(c.coding);
    EXPECT_EQ(convert(_dos_to_unix, c.client), c.host) << c.coding;
    EXPECT_EQ(convert(_unix_to_dos, c.host), c.client) << c.coding;
  }

  // The bytes after each NUL must never be read: the readers stop at the NUL.
  struct Reader {
    Conversion conversion;
    std::string host, client;
  };
  const std::vector<Reader> readers = {
      {euc_to_sj, std::string("a\xb0\0\xa1", 4), "a\xb0"},
      {euc_to_sj, std::string("\x8e\0\xb1", 3), "\x8e"},
      {jis8_to_sj, kKanjiIn + std::string("0\0!", 3), "0"},
      {jis7_to_sj, kKanjiIn + std::string("0\0!", 3), "0"},
      {junet_to_sj, kKanjiIn + std::string("0\0!", 3), "0"},
      {jis7_to_sj, std::string("\x1b$\0B", 4), "\x1b$"},
      {hex_to_sj,
       std::string(":4\0"
                   "1",
                   4),
       ":4"},
      {cap_to_sj,
       std::string(":b\0"
                   "1",
                   4),
       ":b"},
  };
  for (const auto &r : readers) {
    std::string buffer = r.host;
    EXPECT_EQ(std::string(r.conversion(buffer.data(), 0)), r.client);
    EXPECT_EQ(convert(r.conversion, r.host.c_str()), r.client);  // ends right after the NUL
  }
}

TEST_F(KanjiTest, OverwriteModes) {
  interpret_coding_system("euc");
  pstring name;
  safe_strcpy(name, ("x" + kKanjiEuc).c_str(), sizeof(name) - 1);
  EXPECT_EQ(unix_to_dos(name, 1), name);
  EXPECT_EQ(std::string(name), "x" + kKanjiSjis);

  // Without overwrite the input stays and the shared buffer is returned, until the next call.
  const char *first = dos_to_unix(name, 0);
  EXPECT_EQ(std::string(name), "x" + kKanjiSjis);
  EXPECT_EQ(std::string(first), "x" + kKanjiEuc);
  pstring other = "y";
  EXPECT_EQ(dos_to_unix(other, 0), first);
  EXPECT_STREQ(first, "y");

  // Shift-JIS to Shift-JIS: overwrite hands back the input untouched.
  interpret_coding_system("sjis");
  EXPECT_EQ(dos_to_unix(name, 1), name);
  EXPECT_NE(dos_to_unix(name, 0), name);
  EXPECT_EQ(sj_to_euc(nullptr, 0), nullptr);
  EXPECT_EQ(cap_to_sj(nullptr, 1), nullptr);
}

// Host-to-client forms never lengthen a string, so converting a heap string that holds just its
// text in place is safe; each host-form spelling shrinks or keeps its length.
TEST_F(KanjiTest, HostToClientInPlaceOnExactBlocks) {
  const std::vector<ConversionCase> cases = {
      {"euc", "a" + kKanjiSjis + kKana, "a" + kKanjiEuc + "\x8e\xb1"},
      {"jis8", "a" + kKanjiSjis, "a" + kKanjiIn + kKanjiJis + kRomanIn},
      {"jis7", kKana + "b", kSO + "1" + kSI + "b"},
      {"junet", kKana, kKanaIn + "1" + kRomanIn},
      {"hex", kKana + "c", ":b1c"},
      {"cap", kKana + "d", ":b1d"},
      {"sjis", kKana, kKana},
  };
  for (const auto &c : cases) {
    interpret_coding_system(c.coding);
    auto block = exact(c.host);
    EXPECT_EQ(unix_to_dos(block.get(), 1), block.get());
    EXPECT_EQ(std::string(block.get()), c.client) << c.coding;
  }
}

// With overwrite a client-to-host result is never copied back longer than the input was: an
// exact heap block is cut (and the cut logged), a full pstring keeps its first 1023 bytes.
TEST_F(KanjiTest, OverwriteNeverWritesPastTheInput) {
  zelko_test::LogCapture log(0);
  interpret_coding_system("cap");
  auto block = exact(kKana + kKana);
  EXPECT_EQ(dos_to_unix(block.get(), 1), block.get());
  EXPECT_STREQ(block.get(), ":b");
  EXPECT_EQ(log.bodies(), "ERROR: string overflow by 4 in safe_strcpy [:b1:b1]\n");

  interpret_coding_system("euc");
  pstring name;
  const std::string kana(sizeof(name) - 1, '\xb1');
  safe_strcpy(name, kana.c_str(), sizeof(name) - 1);
  dos_to_unix(name, 1);
  std::string expected;
  while (expected.size() < sizeof(name) - 1)
    expected += "\x8e\xb1";
  expected.resize(sizeof(name) - 1);
  EXPECT_EQ(std::string(name), expected);
}

// Each conversion stops taking input once its bound is passed, and no result, closing escape
// and terminator included, is longer than the 2048-byte shared buffer.
TEST_F(KanjiTest, LongInputsStayInsideTheBuffer) {
  const std::string kana(1500, '\xb1');
  EXPECT_EQ(std::strlen(convert(sj_to_euc, kana).c_str()), 2046u);  // 2044 reached, one more step
  EXPECT_EQ(std::strlen(convert(sj_to_cap, kana).c_str()), 2046u);
  EXPECT_EQ(std::strlen(convert(sj_to_hex, kana).c_str()), 2043u);

  std::string kanji;
  std::string kana_kanji;
  std::string ascii_kanji;
  for (int i = 0; i < 1100; i++) {
    kanji += kKanjiSjis;
    kana_kanji += kKana + kKanjiSjis;
    ascii_kanji += "a" + kKanjiSjis;
  }
  struct Writer {
    Conversion to_host, to_client;
  };
  for (const Writer &w : {Writer{sj_to_jis7, jis7_to_sj}, Writer{sj_to_jis8, jis8_to_sj},
                          Writer{sj_to_junet, junet_to_sj}}) {
    for (const std::string &input : {kanji, kana_kanji, ascii_kanji}) {
      const std::string host = convert(w.to_host, input);
      EXPECT_LE(host.size() + 1, 2048u);
      EXPECT_GT(host.size(), 2030u);
      // The output closes its last shift and reads back to a prefix of the input.
      const std::string client = convert(w.to_client, host);
      EXPECT_EQ(input.compare(0, client.size(), client), 0);
      EXPECT_EQ(convert(w.to_host, client), host);
    }
  }
}

// Every conversion notes whether it had to cut its result, so that a name that would come
// out as a different, shorter name can be refused.
TEST_F(KanjiTest, EveryConversionReportsACut) {
  using zelko::translation::last_conversion_cut;
  struct Named {
    const char *name;
    Conversion conversion;
  };
  const Named conversions[] = {
      {"sj_to_sj", sj_to_sj},     {"sj_to_euc", sj_to_euc},     {"euc_to_sj", euc_to_sj},
      {"sj_to_jis8", sj_to_jis8}, {"jis8_to_sj", jis8_to_sj},   {"sj_to_jis7", sj_to_jis7},
      {"jis7_to_sj", jis7_to_sj}, {"sj_to_junet", sj_to_junet}, {"junet_to_sj", junet_to_sj},
      {"sj_to_hex", sj_to_hex},   {"hex_to_sj", hex_to_sj},     {"sj_to_cap", sj_to_cap},
      {"cap_to_sj", cap_to_sj},
  };
  const std::string longer_than_any_result(3000, 'a');
  for (const Named &c : conversions) {
    convert(c.conversion, longer_than_any_result);
    EXPECT_TRUE(last_conversion_cut()) << c.name;
    convert(c.conversion, "ab");
    EXPECT_FALSE(last_conversion_cut()) << c.name;
  }
  struct Case {
    const char *what;
    Conversion conversion;
    std::string input;
    bool cut;
  };
  const Case cases[] = {
      {"sj_to_sj copies a pstring whole", sj_to_sj, std::string(1023, 'a'), false},
      {"sj_to_sj cuts beyond a pstring", sj_to_sj, std::string(1024, 'a'), true},
      {"sj_to_euc takes input until 2044 bytes are written", sj_to_euc, std::string(2045, 'a'),
       false},
      {"sj_to_euc leaves the byte after that", sj_to_euc, std::string(2046, 'a'), true},
      {"katakana doubled by EUC", sj_to_euc, std::string(1022, '\xb1'), false},
      {"katakana doubled by EUC beyond the buffer", sj_to_euc, std::string(1024, '\xb1'), true},
      {"katakana tripled by the CAP form", sj_to_cap, std::string(700, '\xb1'), true},
  };
  for (const Case &c : cases) {
    convert(c.conversion, c.input);
    EXPECT_EQ(last_conversion_cut(), c.cut) << c.what;
  }
  // With overwrite the input's own length is the room: a longer result is a cut.
  zelko_test::LogCapture log(0);
  auto block = exact(kKana + kKana);
  sj_to_cap(block.get(), 1);
  EXPECT_TRUE(last_conversion_cut());
  auto ascii = exact("abc");
  sj_to_cap(ascii.get(), 1);
  EXPECT_FALSE(last_conversion_cut());
}

TEST_F(KanjiTest, CodingSystemNames) {
  struct Case {
    const char *name;
    Conversion to_host, to_client;
    char kso, ksi, tag;
  };
  // Each case starts from kso '?', ksi '?' and tag '?', to show what a name keeps.
  const std::vector<Case> cases = {
      {"sjis", sj_to_sj, sj_to_sj, '?', '?', '?'},
      {"SJIS", sj_to_sj, sj_to_sj, '?', '?', '?'},
      {"euc", sj_to_euc, euc_to_sj, '?', '?', '?'},
      {"cap", sj_to_cap, cap_to_sj, '?', '?', ':'},
      {"hex", sj_to_hex, hex_to_sj, '?', '?', ':'},
      {"HEX", sj_to_hex, hex_to_sj, '?', '?', ':'},
      {"hex%", sj_to_hex, hex_to_sj, '?', '?', '%'},
      {"HeXa", sj_to_hex, hex_to_sj, '?', '?', 'a'},
      {"j8bb", sj_to_jis8, jis8_to_sj, 'B', 'B', '?'},
      {"jis8", sj_to_jis8, jis8_to_sj, 'B', 'J', '?'},
      {"J8@H", sj_to_jis8, jis8_to_sj, '@', 'H', '?'},
      {"j7bh", sj_to_jis7, jis7_to_sj, 'B', 'H', '?'},
      {"jis7", sj_to_jis7, jis7_to_sj, 'B', 'J', '?'},
      {"j7@b", sj_to_jis7, jis7_to_sj, '@', 'B', '?'},
      {"junet", sj_to_junet, junet_to_sj, 'B', 'J', '?'},
      {"ju@j", sj_to_junet, junet_to_sj, '@', 'J', '?'},
      {"sbcs", dos2unix_format, unix2dos_format, '?', '?', '?'},
      {"", dos2unix_format, unix2dos_format, '?', '?', '?'},
      {nullptr, dos2unix_format, unix2dos_format, '?', '?', '?'},
      {"jis9", dos2unix_format, unix2dos_format, '?', '?', '?'},
      {"he", dos2unix_format, unix2dos_format, '?', '?', '?'},
  };
  for (const auto &c : cases) {
    jis_kso = jis_ksi = hex_tag = '?';
    interpret_coding_system(c.name);
    const char *name = c.name != nullptr ? c.name : "(null)";
    EXPECT_EQ(_dos_to_unix, c.to_host) << name;
    EXPECT_EQ(_unix_to_dos, c.to_client) << name;
    EXPECT_EQ(jis_kso, c.kso) << name;
    EXPECT_EQ(jis_ksi, c.ksi) << name;
    EXPECT_EQ(hex_tag, c.tag) << name;
  }
}

TEST_F(KanjiTest, HexTagFromTheNameIsUsedBothWays) {
  interpret_coding_system("hex%");
  EXPECT_EQ(convert(_dos_to_unix, kKana + "A"), "%b1A");
  EXPECT_EQ(convert(_unix_to_dos, "%41:41"), "A:41");
  interpret_coding_system("cap");
  EXPECT_EQ(convert(_unix_to_dos, ":41:b1"), ":41" + kKana);
}

}  // namespace
