// Case-aware string operations: comparisons and case conversion through the case maps, the
// Shift-JIS rules of client code page 932, the character walk of a double-byte code page,
// and the small editors (trimming, hex decoding, lists, substitution, path splitting).

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/chartables_internal.h"
#include "lib/util_str_internal.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/util_str.h"

namespace {

// Full-width Latin letters of code page 932: capital A and small a, capital B.
const std::string kFullA = "\x82\x60";
const std::string kFullSmallA = "\x82\x81";
const std::string kFullB = "\x82\x61";
const std::string kFullSmallZ = "\x82\x9a";
// A kanji (lead 0x88) and the next one; a half-width katakana byte.
const std::string kKanji1 = "\x88\x9f";
const std::string kKanji2 = "\x88\xa0";
const std::string kKana = "\xb1";

int sign(int v) {
  return (v > 0) - (v < 0);
}

// A heap block holding exactly the text and its NUL, so that a read or write past the NUL is
// caught by the address sanitizer.
std::unique_ptr<char[]> exact(const std::string &text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

class CaseTest : public ::testing::Test {
 protected:
  void SetUp() override { charset_initialise(); }
};

// Client code page 932 selects the fixed Shift-JIS rules.
class ShiftJisRulesTest : public CaseTest {
 protected:
  void SetUp() override {
    CaseTest::SetUp();
    zelko::strings::set_settings({.client_code_page = 932});
  }
};

// A double-byte code page whose lead bytes are 0xA1-0xFE, selected through the multibyte
// state alone (the client code page stays 0, so the character walk applies).
int double_byte_skip(char c) {
  return static_cast<unsigned char>(c) >= 0xA1 ? 2 : 0;
}

class CharacterWalkTest : public CaseTest {
 protected:
  void SetUp() override {
    CaseTest::SetUp();
    global_is_multibyte_codepage = 1;
    _skip_multibyte_char = double_byte_skip;
  }
};

struct CompareCase {
  std::string s, t;
  int expected;  // the sign
};

TEST_F(CaseTest, StrCaseCmpIgnoresCaseAndComparesUnsigned) {
  const std::vector<CompareCase> cases = {
      {"ABC", "abd", -1},
      {"abc", "ABC", 0},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"a", "", 1},
      {"\xe9", "a", 1},
      {"Readme.TXT", "README.txt", 0},
      {"a[", "A{", -1},
      {"_", "a", 1},  // '_' is compared with 'A', not 'a'
      // Identical runs followed by case and other differences further on.
      {"name.TXT", "name.txt", 0},
      {"name.txt", "name.txu", -1},
      {"name.txtx", "name.txt", 1},
      {"namE.txt", "name.TXT", 0},
      {"name", "name", 0},
      {"nameA", "NAMEb", -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(StrCaseCmp(c.s.c_str(), c.t.c_str())), c.expected) << c.s << " / " << c.t;
  }
}

TEST_F(CaseTest, StrnCaseCmpStopsAfterCount) {
  struct Case {
    std::string s, t;
    size_t n;
    int expected;
  };
  const std::vector<Case> cases = {
      {"abcX", "ABCY", 3, 0},        {"abcX", "ABCY", 4, -1},      {"x", "y", 0, 0},
      {"ab", "abc", 5, -1},          {"ab", "AB", 99, 0},          {"abcdefX", "abcdefY", 6, 0},
      {"abcdefX", "abcdefY", 7, -1}, {"abcdeFX", "abcdefx", 7, 0}, {"abcde", "abcde", 3, 0},
      {"abcdeZ", "abcde", 9, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(StrnCaseCmp(c.s.c_str(), c.t.c_str(), c.n)), c.expected) << c.s << " " << c.n;
  }
}

TEST_F(CaseTest, CaseComesFromTheCaseMaps) {
  // A code page with e-acute (0xE9) and E-acute (0xC9) as a pair; the C library knows none.
  upper_char_map[0xe9] = 0xc9;
  lower_char_map[0xc9] = 0xe9;
  zelko::chartables::case_maps_changed();
  EXPECT_EQ(StrCaseCmp("caf\xe9", "CAF\xc9"), 0);
  char text[] = "caf\xe9";
  strupper(text);
  EXPECT_STREQ(text, "CAF\xc9");
  EXPECT_TRUE(strhasupper("\xc9"));
  EXPECT_TRUE(strhaslower("\xe9"));
  char copy[8];
  EXPECT_STREQ(alpha_strcpy(copy, "\xe9-\xc9", sizeof(copy)), "\xe9_\xc9");
}

// The comparison folds ASCII letters many bytes a step only while the maps fold them as the
// defaults; maps that keep a letter's cases apart must be obeyed from the moment they change,
// and the fast path comes back with the defaults.
TEST_F(CaseTest, MapsThatSeparateAsciiCasesAreObeyed) {
  upper_char_map[static_cast<unsigned char>('q')] = 'q';  // q has no upper-case form now
  zelko::chartables::case_maps_changed();
  EXPECT_NE(StrCaseCmp("quit", "QUIT"), 0);
  EXPECT_NE(StrnCaseCmp("quit", "QUIT", 4), 0);
  EXPECT_EQ(StrCaseCmp("exit", "EXIT"), 0);  // still ASCII-folding for the other letters
  EXPECT_EQ(StrCaseCmp("Readme", "README"), 0);
  EXPECT_GT(StrCaseCmp("readme_", "README"), 0);

  // Through the "valid chars" setting: x becomes its own upper-case form, and A the
  // upper-case form of b.
  charset_initialise();
  EXPECT_EQ(StrCaseCmp("index.txt", "INDEX.TXT"), 0);
  add_char_string("x:x b:A");
  EXPECT_EQ(StrCaseCmp("index.txt", "INDEX.TXT"), 'x' - 'X');
  EXPECT_EQ(StrnCaseCmp("index.txt", "INDEX.TXT", 3), 0);
  EXPECT_EQ(StrCaseCmp("b", "A"), 0);  // b upper-cases to A
  EXPECT_EQ(StrCaseCmp("B", "A"), 'B' - 'A');
  charset_initialise();
  EXPECT_EQ(StrCaseCmp("index.txt", "INDEX.TXT"), 0);
  EXPECT_EQ(StrCaseCmp("b", "A"), 'B' - 'A');
}

// The generic rule, one byte at a time through upper_char_map: the reference for the
// comparisons, which take other roads to the same result.
int maps_rule(const std::string &s, const std::string &t, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const unsigned char a = upper_char_map[static_cast<unsigned char>(s.c_str()[i])];
    const unsigned char b = upper_char_map[static_cast<unsigned char>(t.c_str()[i])];
    if (a != b || s.c_str()[i] == '\0' || t.c_str()[i] == '\0') return a - b;
  }
  return 0;
}

// Names of every length up to 80, and the same name with its case swapped and one position
// changed: to another letter, to a byte of 0x80 or above (paired with another by the maps, or
// not), to a blank, or cut there. The result is exactly the maps' result, with and without a
// count, under the default maps, under maps with pairs above 0x80 and under maps that fold an
// ASCII letter otherwise, from every version of the comparison the processor can run.
TEST_F(CaseTest, ComparisonGivesExactlyTheMapsResult) {
  const char *const settings[] = {"", "0xe9:0xc9 0x85:0xb7", "0xe9:0xc9 k:k"};
  for (const char *setting : settings) {
    charset_initialise();
    add_char_string(setting);
    SCOPED_TRACE(setting);
    for (size_t len = 0; len <= 80; len++) {
      std::string name;
      for (size_t i = 0; i < len; i++)
        name += "aZk_e.Q7 mX-\xe9"[(i * 7 + len) % 14];
      std::string swapped = name;
      for (char &c : swapped) {
        if (c >= 'a' && c <= 'z') {
          c = static_cast<char>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
          c = static_cast<char>(c + 32);
        } else if (c == '\xe9') {
          c = '\xc9';
        }
      }
      std::vector<std::string> others = {swapped};
      for (size_t at = 0; at < len; at++) {
        for (char changed : {'b', 'Y', '\xe9', '\xb7', '\x85', '\x80', ' '}) {
          std::string other = swapped;
          other[at] = changed;
          others.push_back(other);
        }
        others.push_back(swapped.substr(0, at));
      }
      for (const std::string &other : others) {
        ASSERT_EQ(StrCaseCmp(name.c_str(), other.c_str()), maps_rule(name, other, SIZE_MAX))
            << name << " / " << other;
        for (auto compare : zelko::strings::case_compare_versions()) {
          ASSERT_EQ(compare(other.c_str(), name.c_str()), maps_rule(other, name, SIZE_MAX))
              << other << " / " << name;
        }
        for (size_t n : {size_t{1}, len / 2, len, len + 1}) {
          ASSERT_EQ(StrnCaseCmp(name.c_str(), other.c_str(), n),
                    n == 0 ? 0 : maps_rule(name, other, n))
              << name << " / " << other << " " << n;
        }
      }
    }
  }
}

// The comparisons read names many bytes a step, but never across a page boundary: names that
// end right before a page that cannot be read compare without touching it, whatever their
// lengths and alignments, and so do counted comparisons of texts without a NUL.
TEST_F(CaseTest, ComparisonsNeverReadIntoTheNextPage) {
  // Two readable pages, each followed by one that cannot be read.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char *const area = static_cast<char *>(
      mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(area + 3 * page, page, PROT_NONE), 0);
  char *const first_end = area + page;
  char *const second_end = area + 3 * page;
  for (size_t len = 0; len <= 40; len++) {
    for (size_t len2 : {len, len + 1, size_t{0}, size_t{17}}) {
      char *const s = first_end - len - 1;
      char *const t = second_end - len2 - 1;
      for (size_t i = 0; i < len; i++)
        s[i] = static_cast<char>('a' + i % 26);
      s[len] = '\0';
      for (size_t i = 0; i < len2; i++)
        t[i] = static_cast<char>('A' + i % 26);
      t[len2] = '\0';
      for (auto compare : zelko::strings::case_compare_versions()) {
        EXPECT_EQ(compare(s, t), maps_rule(s, t, SIZE_MAX)) << len << " " << len2;
        EXPECT_EQ(compare(t, s), maps_rule(t, s, SIZE_MAX)) << len << " " << len2;
      }
    }
    // Texts without a NUL that end at the boundary, counted.
    char *const s = first_end - len;
    char *const t = second_end - len;
    for (size_t i = 0; i < len; i++) {
      s[i] = static_cast<char>('a' + i % 26);
      t[i] = static_cast<char>('A' + i % 26);
    }
    EXPECT_EQ(StrnCaseCmp(s, t, len), 0) << len;
    if (len != 0) {
      t[len - 1] = '~';
      EXPECT_EQ(StrnCaseCmp(s, t, len),
                upper_char_map[static_cast<unsigned char>(s[len - 1])] - '~')
          << len;
    }
  }
  munmap(area, 4 * page);
}

// Names that run from one page into the next: the steps near a page's end take the bytes up
// to the nearer end and go on from there, wherever in the names the ends fall and whatever
// differs before or after them.
TEST_F(CaseTest, NamesAcrossAPageBoundaryCompareAsTheMapsSay) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char *const area = static_cast<char *>(
      mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(area, MAP_FAILED);
  const std::string name = "Quarterly Report 2023 - Final Version (draft 2) - copy.xlsx";
  for (size_t before_s = 1; before_s < 40; before_s += 3) {
    for (size_t before_t : {size_t{1}, size_t{7}, size_t{31}, size_t{33}, before_s}) {
      char *const s = area + page - before_s;
      char *const t = area + 3 * page - before_t;
      for (size_t change = 0; change <= name.size(); change += 5) {
        std::string other = name;
        for (char &c : other)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (change < other.size()) other[change] = '#';
        std::memcpy(s, name.c_str(), name.size() + 1);
        std::memcpy(t, other.c_str(), other.size() + 1);
        for (auto compare : zelko::strings::case_compare_versions()) {
          EXPECT_EQ(compare(s, t), maps_rule(s, t, SIZE_MAX)) << before_s << " " << change;
          EXPECT_EQ(compare(t, s), maps_rule(t, s, SIZE_MAX)) << before_t << " " << change;
        }
      }
    }
  }
  munmap(area, 4 * page);
}

TEST_F(CaseTest, EqualityPredicatesHandleNullAndSamePointer) {
  const char *s = "Name";
  EXPECT_TRUE(strequal(s, s));
  EXPECT_TRUE(strequal(nullptr, nullptr));
  EXPECT_FALSE(strequal(s, nullptr));
  EXPECT_FALSE(strequal(nullptr, s));
  EXPECT_TRUE(strequal("name", "NAME"));
  EXPECT_FALSE(strequal("name", "names"));

  EXPECT_TRUE(strnequal(s, s, 0));
  const char abc1[] = "abc";
  const char abc2[] = "abc";
  EXPECT_FALSE(strnequal(abc1, abc2, 0));  // two different pointers
  EXPECT_TRUE(strnequal("abcd", "ABCE", 3));
  EXPECT_FALSE(strnequal("abcd", "ABCE", 4));
  EXPECT_FALSE(strnequal(s, nullptr, 3));

  EXPECT_TRUE(strcsequal(s, s));
  EXPECT_TRUE(strcsequal("Name", "Name"));
  EXPECT_FALSE(strcsequal("Name", "name"));
  EXPECT_FALSE(strcsequal(nullptr, s));
}

// The comparison is chosen once for the maps and the code page in force, and chosen again
// when either changes, within one process.
TEST_F(CaseTest, ComparisonFollowsTheCodePageAsItChanges) {
  EXPECT_NE(StrCaseCmp(kFullA.c_str(), kFullSmallA.c_str()), 0);
  zelko::strings::set_settings({.client_code_page = 932});
  EXPECT_EQ(StrCaseCmp(kFullA.c_str(), kFullSmallA.c_str()), 0);
  EXPECT_EQ(StrCaseCmp("readme", "README"), 0);
  zelko::strings::set_settings({.client_code_page = 850});
  EXPECT_NE(StrCaseCmp(kFullA.c_str(), kFullSmallA.c_str()), 0);
  EXPECT_EQ(StrCaseCmp("readme", "README"), 0);
}

TEST_F(ShiftJisRulesTest, ComparisonFoldsOnlyFullWidthLatinLetters) {
  const std::vector<CompareCase> cases = {
      {kFullA, kFullSmallA, 0},
      {kFullA + "x", kFullSmallA + "X", 0},
      {kFullA, kFullB, -1},
      {kFullSmallZ, kFullA, 1},
      {kKanji1, kKanji2, -1},    // other double-byte characters compare by exact bytes
      {"\x89\x40", kKanji1, 1},  // lead bytes first
      {kKanji1, "a", 1},         // only the first holds a lead byte
      {"a", kKanji1, -1},        // only the second
      {kKana + "a", kKana + "A", 0},
      {"abc", "ABD", -1},
      {kKanji1, kKanji1 + "a", -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(StrCaseCmp(c.s.c_str(), c.t.c_str())), c.expected);
    EXPECT_EQ(strequal(c.s.c_str(), c.t.c_str()), c.expected == 0);
  }
}

TEST_F(ShiftJisRulesTest, BoundedComparisonCountsDoubleBytesAsTwo) {
  struct Case {
    std::string s, t;
    size_t n;
    int expected;
  };
  const std::vector<Case> cases = {
      {kFullA + "X", kFullSmallA + "Y", 2, 0},
      {kFullA + "X", kFullSmallA + "Y", 3, -1},
      {kKanji1 + "X", kKanji1 + "Y", 1, 0},  // compared whole with one left, then used up
      {kKanji1, kKanji2, 1, -1},
      {"abX", "ABY", 2, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(sign(StrnCaseCmp(c.s.c_str(), c.t.c_str(), c.n)), c.expected) << c.n;
  }
}

// A lead byte right before the NUL is a single byte: no Shift-JIS walk steps over the NUL.
// Each text holds bytes after its NUL that the walk must never reach.
TEST_F(ShiftJisRulesTest, LoneLeadByteBeforeNulEndsTheWalk) {
  char text[] = {'a', '\x82', '\0', 'x', 'y', '\0'};
  strupper(text);
  EXPECT_EQ(std::string(text, 6), std::string("A\x82\0xy\0", 6));
  strlower(text);
  EXPECT_EQ(std::string(text, 6), std::string("a\x82\0xy\0", 6));

  const char upper_after[] = {'\x82', '\0', 'X', '\0'};
  EXPECT_FALSE(strhasupper(upper_after));
  const char lower_after[] = {'\x82', '\0', 'x', '\0'};
  EXPECT_FALSE(strhaslower(lower_after));
  EXPECT_EQ(count_chars(lower_after, 'x'), 0u);
  const char all_lead[] = {'\x82', '\0', 'y', '\0'};
  EXPECT_TRUE(str_is_all(all_lead, '\x82'));

  const char s[] = {'\x82', '\0', 'a', '\0'};
  const char t[] = {'\x82', '\0', 'b', '\0'};
  EXPECT_EQ(StrCaseCmp(s, t), 0);
  EXPECT_EQ(StrnCaseCmp(s, t, 4), 0);
  EXPECT_EQ(sign(StrCaseCmp(s, kFullA.c_str())), -1);  // a lone lead against a character

  // The same on blocks that end right after the NUL.
  auto block = exact("ab\x82");
  strupper(block.get());
  EXPECT_STREQ(block.get(), "AB\x82");
  EXPECT_EQ(StrCaseCmp(exact("\x82").get(), exact("\x82").get()), 0);
}

TEST_F(ShiftJisRulesTest, CaseConversionChangesFullWidthLettersOnly) {
  struct Case {
    std::string input, upper, lower;
  };
  const std::vector<Case> cases = {
      {"abC" + kFullSmallA + kKana + kKanji1, "ABC" + kFullA + kKana + kKanji1,
       "abc" + kFullSmallA + kKana + kKanji1},
      {kFullA + kFullSmallZ, kFullA + "\x82\x79", kFullSmallA + kFullSmallZ},
      {"\x82\x5f", "\x82\x5f", "\x82\x5f"},  // just below the capitals
      {"\x82\x9b", "\x82\x9b", "\x82\x9b"},  // just past the small letters
  };
  for (const auto &c : cases) {
    std::string upper = c.input;
    strupper(upper.data());
    EXPECT_EQ(upper, c.upper);
    std::string lower = c.input;
    strlower(lower.data());
    EXPECT_EQ(lower, c.lower);
  }
}

TEST_F(ShiftJisRulesTest, FullWidthLettersCountAsLowerCaseOnly) {
  EXPECT_TRUE(strhaslower(kFullA.c_str()));
  EXPECT_FALSE(strhasupper(kFullA.c_str()));
  EXPECT_TRUE(strhaslower(kFullSmallA.c_str()));
  EXPECT_FALSE(strhaslower((kKanji1 + kKana).c_str()));
  EXPECT_FALSE(strhasupper((kKanji1 + kKana).c_str()));
  EXPECT_TRUE(strhasupper((kKanji1 + "Q").c_str()));
  EXPECT_TRUE(strhaslower((kKana + "q").c_str()));
}

TEST_F(ShiftJisRulesTest, CountsPassOverDoubleByteCharacters) {
  // 0x5C is a trail byte inside the kanji 0x95 0x5C and a backslash after it.
  const std::string text = "\x95\x5c\\" + kKana + "\\";
  EXPECT_EQ(count_chars(text.c_str(), '\\'), 2u);
  EXPECT_EQ(count_chars(text.c_str(), '\xb1'), 1u);  // half-width katakana are counted
  EXPECT_TRUE(str_is_all(("\x95\x5c\\" + std::string("\\")).c_str(), '\\'));
  EXPECT_FALSE(str_is_all(text.c_str(), '\\'));
}

TEST_F(CaseTest, CaseConversionAndPredicates) {
  char text[] = "Mixed Case 123 \xe9";
  strupper(text);
  EXPECT_STREQ(text, "MIXED CASE 123 \xe9");
  strlower(text);
  EXPECT_STREQ(text, "mixed case 123 \xe9");
  EXPECT_FALSE(strhasupper(text));
  EXPECT_TRUE(strhaslower(text));
  EXPECT_FALSE(strhaslower("ABC 1"));
  EXPECT_TRUE(strhasupper("abC"));

  EXPECT_TRUE(strisnormal("lower"));
  EXPECT_FALSE(strisnormal("Lower"));
  char name[] = "FileName";
  strnorm(name);
  EXPECT_STREQ(name, "filename");

  case_default = 1;
  EXPECT_TRUE(strisnormal("UPPER"));
  EXPECT_FALSE(strisnormal("UPPEr"));
  strnorm(name);
  EXPECT_STREQ(name, "FILENAME");
}

TEST_F(CharacterWalkTest, WalkPassesOverDoubleByteCharacters) {
  // 0xB0 is a lead byte: its trail bytes 'a' and '\\' are never looked at.
  char text[] =
      "a\xb0"
      "a\\b\xb0\\";
  strupper(text);
  EXPECT_STREQ(text,
               "A\xb0"
               "a\\B\xb0\\");
  strlower(text);
  EXPECT_STREQ(text,
               "a\xb0"
               "a\\b\xb0\\");
  string_replace(text, '\\', '/');
  EXPECT_STREQ(text,
               "a\xb0"
               "a/b\xb0\\");
  EXPECT_EQ(count_chars(text, 'a'), 1u);
  EXPECT_EQ(str_charnum(text), 5u);
  EXPECT_FALSE(
      strhasupper("\xb0"
                  "A"));
  EXPECT_FALSE(
      strhaslower("\xb0"
                  "a"));
  EXPECT_TRUE(
      str_is_all("\xb0"
                 "xy\xb0"
                 "z",
                 'y'));

  // A lead byte right before the NUL ends the walk.
  char lone[] = {'a', '\xb0', '\0', 'b', '\0'};
  strupper(lone);
  EXPECT_EQ(std::string(lone, 5), std::string("A\xb0\0b\0", 5));
  EXPECT_EQ(str_charnum(lone), 2u);
  auto block = exact("ab\xb0");
  strupper(block.get());
  string_replace(block.get(), 'B', 'b');
  EXPECT_STREQ(block.get(), "Ab\xb0");
}

TEST_F(CaseTest, CountsAndSkips) {
  EXPECT_EQ(count_chars("a.b.c", '.'), 2u);
  EXPECT_EQ(count_chars("", '.'), 0u);
  EXPECT_TRUE(str_is_all("////", '/'));
  EXPECT_FALSE(str_is_all("//a/", '/'));
  EXPECT_FALSE(str_is_all("", '/'));
  EXPECT_FALSE(str_is_all(nullptr, '/'));
  EXPECT_EQ(str_charnum("\xb0"
                        "abc"),
            4u);

  char text[] = "one\0two\0three";
  char replaced[] = "a-b-c";
  string_replace(replaced, '-', '+');
  EXPECT_STREQ(replaced, "a+b+c");
  EXPECT_EQ(skip_string(text, 0), text);
  EXPECT_EQ(skip_string(text, 1), text + 4);
  EXPECT_EQ(skip_string(text, 2), text + 8);
}

TEST_F(CaseTest, TrimString) {
  struct Case {
    std::string input;
    const char *front, *back;
    std::string expected;
    bool removed;
  };
  const std::vector<Case> cases = {
      {"..name..", ".", ".", "name", true},
      {"..name..", "", "", "..name..", false},
      {"..name..", nullptr, nullptr, "..name..", false},
      {"xyxyabcxy", "xy", "xy", "abc", true},
      {"abc", "abcd", "abcd", "abc", false},
      {"abab", "ab", nullptr, "", true},
      {"name.", nullptr, ".", "name", true},
      {"/", "/", "/", "", true},
  };
  for (const auto &c : cases) {
    std::string text = c.input;
    EXPECT_EQ(trim_string(text.data(), c.front, c.back), c.removed) << c.input;
    EXPECT_STREQ(text.c_str(), c.expected.c_str()) << c.input;
  }
}

TEST_F(CharacterWalkTest, TrimStringCutsOnlyWholeCharacters) {
  // "\xb0\\" is one character whose trail byte is a backslash: no trailing backslash here.
  char kanji_end[] = "dir\xb0\\";
  EXPECT_FALSE(trim_string(kanji_end, nullptr, "\\"));
  EXPECT_STREQ(kanji_end, "dir\xb0\\");
  char slashes[] = "dir\xb0\\\\\\";
  EXPECT_TRUE(trim_string(slashes, nullptr, "\\"));
  EXPECT_STREQ(slashes, "dir\xb0\\");
  char doubled[] = "a\xb1\xb2\xb1\xb2";
  EXPECT_TRUE(trim_string(doubled, nullptr, "\xb1\xb2"));
  EXPECT_STREQ(doubled, "a");
}

TEST_F(CaseTest, StrhexToStr) {
  struct Case {
    std::string hex;
    size_t len;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"0x4142", 6, "AB"}, {"41G2", 4, "A"}, {"0X41ab", 6, "A\xab"},
      {"4142", 3, "AB"},                      // the second digit of the last pair lies at index len
      {"4142", 2, "A"},    {"414", 10, "A"},  // odd length: the NUL is never a digit
      {"4", 10, ""},       {"", 10, ""},     {"41 42", 5, "A"},
      {"0x0x41", 6, "A"},
  };
  for (const auto &c : cases) {
    char out[16] = {};
    auto text = exact(c.hex);
    const size_t stored = strhex_to_str(out, c.len, text.get());
    EXPECT_EQ(std::string(out, stored), c.bytes) << c.hex << " " << c.len;
  }
}

TEST_F(CaseTest, InList) {
  const char *list = "alice, bob;carol:dave\teve\nfrank\rgina";
  for (const char *name : {"alice", "bob", "carol", "dave", "eve", "frank", "gina"}) {
    EXPECT_TRUE(in_list(name, list, 1)) << name;
  }
  EXPECT_TRUE(in_list("BOB", list, 0));
  EXPECT_FALSE(in_list("BOB", list, 1));
  EXPECT_FALSE(in_list("bo", list, 0));
  EXPECT_FALSE(in_list("bob", nullptr, 0));
  EXPECT_FALSE(in_list(nullptr, list, 0));
  EXPECT_FALSE(in_list("", "", 0));
  EXPECT_TRUE(in_list("two words", "\"two words\", x", 1));
}

TEST_F(CaseTest, StringSubEscapesDangerousBytes) {
  pstring text = "cmd %u end %u";
  EXPECT_TRUE(string_sub(text, "%u", "a;b$c`d\"e'f%g\rh\ni", sizeof(text)));
  EXPECT_STREQ(text, "cmd a_b_c_d_e_f_g_h_i end a_b_c_d_e_f_g_h_i");

  pstring all = "cmd %u end %u";
  EXPECT_TRUE(all_string_sub(all, "%u", "a;b$c", sizeof(all)));
  EXPECT_STREQ(all, "cmd a;b$c end a;b$c");
}

TEST_F(CaseTest, StringSubEdgeCases) {
  struct Case {
    std::string input;
    const char *pattern, *insert;
    std::string expected;
    bool found;
  };
  const std::vector<Case> cases = {
      {"%u%u", "%u", "%u%u", "_u_u_u_u", true},  // inserts are never searched again
      {"aaa", "a", "", "", true},
      {"abc", "x", "y", "abc", false},
      {"abc", "", "y", "abc", false},
      {"abc", nullptr, "y", "abc", false},
      {"abc", "b", nullptr, "abc", false},
      {"ab", "abc", "x", "ab", false},
      {"x.y.z", ".", "::", "x::y::z", true},
  };
  for (const auto &c : cases) {
    pstring text;
    safe_strcpy(text, c.input.c_str(), sizeof(text) - 1);
    EXPECT_EQ(string_sub(text, c.pattern, c.insert, sizeof(text)), c.found) << c.input;
    EXPECT_STREQ(text, c.expected.c_str()) << c.input;
  }
  pstring all = "%u%u";
  EXPECT_TRUE(all_string_sub(all, "%u", "%u%u", 0));
  EXPECT_STREQ(all, "%u%u%u%u");
  EXPECT_FALSE(string_sub(nullptr, "a", "b", 0));
  EXPECT_FALSE(all_string_sub(all, "", "b", 0));
}

TEST_F(CaseTest, StringSubRefusesToOverflow) {
  zelko_test::LogCapture log(0);
  pstring text;
  std::string long_text(1018, 'x');
  long_text += "%u";
  safe_strcpy(text, long_text.c_str(), sizeof(text) - 1);
  EXPECT_TRUE(pstring_sub(text, "%u", "abcdef"));
  EXPECT_EQ(std::string(text), long_text);

  fstring name = "a%ub%uc";
  EXPECT_TRUE(string_sub(name, "%u", std::string(118, 'y').c_str(), 128));
  EXPECT_EQ(std::string(name), "a" + std::string(118, 'y') + "b%uc");

  pstring all = "%u%u";
  EXPECT_TRUE(all_string_sub(all, "%u", "abcd", 7));
  EXPECT_STREQ(all, "abcd%u");
  EXPECT_EQ(log.bodies(),
            "ERROR: string overflow by 0 in string_sub(%u, 1024)\n"
            "ERROR: string overflow by 111 in string_sub(%u, 128)\n"
            "ERROR: string overflow by 1 in all_string_sub(%u, 7)\n");
}

TEST_F(CaseTest, FstringSubUsesTheFstringSize) {
  zelko_test::LogCapture log(0);
  fstring name;
  safe_strcpy(name, (std::string(124, 'n') + "%u").c_str(), sizeof(name) - 1);
  EXPECT_TRUE(fstring_sub(name, "%u", "ab"));  // 126 characters fit in 128 bytes
  EXPECT_TRUE(fstring_sub(name, "ab", "abc"));
  EXPECT_TRUE(fstring_sub(name, "abc", "abcd"));  // 128 characters do not
  EXPECT_EQ(std::string(name), std::string(124, 'n') + "abc");
  EXPECT_EQ(log.bodies(), "ERROR: string overflow by 0 in string_sub(abc, 128)\n");
}

TEST_F(CaseTest, SplitAtLastComponent) {
  struct Case {
    std::string path;
    char separator;
    std::string front, back;
  };
  const std::vector<Case> cases = {
      {"\\dir\\sub\\file.txt", '\\', "\\dir\\sub", "file.txt"},
      {"/a/b/", '/', "/a/b", ""},
      {"file", '/', "file", ""},
      {"/", '/', "", ""},
      {"a/b", '\0', "a/b", ""},
  };
  for (const auto &c : cases) {
    pstring path;
    safe_strcpy(path, c.path.c_str(), sizeof(path) - 1);
    pstring front = "old";
    pstring back = "old";
    split_at_last_component(path, front, c.separator, back);
    EXPECT_EQ(std::string(path), c.path);
    EXPECT_EQ(std::string(front), c.front) << c.path;
    EXPECT_EQ(std::string(back), c.back) << c.path;
    split_at_last_component(path, nullptr, c.separator, nullptr);
    EXPECT_EQ(std::string(path), c.path);
  }
}

// With the double-byte searches installed, the editors never take a trail byte for a separator
// or a pattern: 0x5C is the trail byte of 0xB0 0x5C (code page 936) and of 0x95 0x5C (932).
TEST_F(CaseTest, EditorsUseTheSwitchedSearches) {
  initialize_multibyte_vectors(936);
  pstring path = "dir\\na\xb0\\me";
  pstring front, back;
  split_at_last_component(path, front, '\\', back);
  EXPECT_STREQ(front, "dir");
  EXPECT_STREQ(back, "na\xb0\\me");

  initialize_multibyte_vectors(932);
  pstring name = "\x95\\\\x\\";
  EXPECT_TRUE(all_string_sub(name, "\\", "/", sizeof(name)));
  EXPECT_STREQ(name, "\x95\\/x/");
  EXPECT_TRUE(in_list("\x95\\", "a,\x95\\,b", 0));
  initialize_multibyte_vectors(0);
}

TEST_F(CaseTest, OctalStringAndTruncate) {
  EXPECT_STREQ(octal_string(0755), "0755");
  EXPECT_STREQ(octal_string(0), "00");
  EXPECT_STREQ(octal_string(-1), "-1");
  const char *first = octal_string(1);
  octal_string(2);
  EXPECT_STREQ(first, "02");  // one static buffer

  char text[] = "abcdef";
  EXPECT_EQ(string_truncate(text, 10), text);
  EXPECT_STREQ(text, "abcdef");
  string_truncate(text, 3);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(string_truncate(nullptr, 3), nullptr);
}

TEST_F(CaseTest, AlphaStrcpy) {
  char dest[16];
  EXPECT_STREQ(alpha_strcpy(dest, "a b-cd", 5), "a_b_");
  EXPECT_STREQ(alpha_strcpy(dest, "Name_1.txt", sizeof(dest)), "Name_1_txt");
  EXPECT_STREQ(alpha_strcpy(dest, nullptr, sizeof(dest)), "");
  dest[0] = 'z';
  EXPECT_EQ(alpha_strcpy(dest, "abc", 0), dest);
  EXPECT_EQ(dest[0], 'z');

  zelko_test::LogCapture log(0);
  EXPECT_EQ(alpha_strcpy(nullptr, "abc", 4), nullptr);
  EXPECT_EQ(log.bodies(), "ERROR: NULL dest in alpha_strcpy\n");
}

}  // namespace
