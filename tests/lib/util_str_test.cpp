// Bounded copies, the token scanner, heap strings and the memory helpers.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/util_str_internal.h"
#include "support/capture.h"
#include "zelko/slprintf.h"
#include "zelko/util.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::LogCapture;

// Each case first fills a 32-byte buffer with 'Z'. That lets the check on buf[limit + 1] catch any
// write past the limit characters plus their terminator, since the limit counts characters, not
// bytes.
TEST(SafeStrcpy, CopiesAndReportsOverflow) {
  struct Case {
    const char *src;
    size_t limit;
    const char *expected;
    const char *message;  // the log body, or "" for none
  };
  // The first source has 30 characters and a limit of 19, so 19 characters are kept and the log
  // reports overflow by 30 - 19 = 11. The 19-character source fits exactly and logs nothing, and a
  // limit of 0 keeps nothing and reports 1.
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123", 19, "abcdefghijklmnopqrs",
       "ERROR: string overflow by 11 in safe_strcpy [abcdefghijklmnopqrstuvwxyz0123]\n"},
      {"exactly19characters", 19, "exactly19characters", ""},
      {"", 5, "", ""},
      {"x", 0, "", "ERROR: string overflow by 1 in safe_strcpy [x]\n"},
  };
  for (const Case &c : cases) {
    // A fresh capture inside the loop means each case's log bodies are compared alone, with
    // nothing left from earlier cases.
    LogCapture log(0);
    char buf[32];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(safe_strcpy(buf, c.src, c.limit), buf);
    EXPECT_STREQ(buf, c.expected) << c.src;
    // With a limit of 0 this checks buf[1], so the terminator at buf[0] must be the only byte
    // written.
    EXPECT_EQ(buf[c.limit + 1], 'Z') << "wrote past limit + 1 bytes for " << c.src;
    EXPECT_EQ(log.bodies(), c.message);
  }
}

// An 80-character source with a limit of 3 overflows by 80 - 3 = 77, but the quoted source in the
// message stops after 50 characters.
TEST(SafeStrcpy, OverflowMessageShowsAtMostFiftyCharacters) {
  LogCapture log(0);
  const std::string src(80, 'q');
  char buf[4];
  safe_strcpy(buf, src.c_str(), 3);
  EXPECT_EQ(log.bodies(),
            "ERROR: string overflow by 77 in safe_strcpy [" + std::string(50, 'q') + "]\n");
}

// A null dest is returned as null and logged. A null source empties dest rather than leaving
// "keep" in place.
TEST(SafeStrcpy, NullArguments) {
  LogCapture log(0);
  EXPECT_EQ(safe_strcpy(nullptr, "a", 5), nullptr);
  EXPECT_EQ(log.bodies(), "ERROR: NULL dest in safe_strcpy\n");
  char buf[8] = "keep";
  EXPECT_EQ(safe_strcpy(buf, nullptr, 7), buf);
  EXPECT_STREQ(buf, "");
}

// text() is checked instead of bodies() because the source path and function name sit in the
// message header, not its body.
TEST(SafeStrcpy, HeaderNamesSourceFileAndFunction) {
  LogCapture log(0);
  char buf[2];
  safe_strcpy(buf, "abc", 1);
  const std::string text = log.text();
  EXPECT_NE(text.find(", 0] lib/util_str.cpp:safe_strcpy("), std::string::npos) << text;
}

// The limit bounds the whole result, including what dest already holds. "hello" plus "world" at 8
// keeps 3 more characters and overflows by 10 - 8 = 2. At 3, dest is already longer, so nothing is
// appended and the overflow is 5 + 5 - 3 = 7.
TEST(SafeStrcat, AppendsWithinLimit) {
  struct Case {
    const char *dest;
    const char *src;
    size_t limit;
    const char *expected;
    const char *message;
  };
  const Case cases[] = {
      {"hello", "world", 8, "hellowor", "ERROR: string overflow by 2 in safe_strcat [world]\n"},
      {"hello", "world", 10, "helloworld", ""},
      {"hello", "world", 3, "hello", "ERROR: string overflow by 7 in safe_strcat [world]\n"},
      {"", "ab", 2, "ab", ""},
  };
  for (const Case &c : cases) {
    LogCapture log(0);
    char buf[32];
    std::memset(buf, 'Z', sizeof(buf));
    std::strcpy(buf, c.dest);
    EXPECT_EQ(safe_strcat(buf, c.src, c.limit), buf);
    EXPECT_STREQ(buf, c.expected);
    EXPECT_EQ(log.bodies(), c.message);
  }
}

// Unlike safe_strcpy, a null source leaves dest as it was.
TEST(SafeStrcat, NullArguments) {
  LogCapture log(0);
  EXPECT_EQ(safe_strcat(nullptr, "a", 5), nullptr);
  EXPECT_EQ(log.bodies(), "ERROR: NULL dest in safe_strcat\n");
  char buf[8] = "keep";
  EXPECT_EQ(safe_strcat(buf, nullptr, 7), buf);
  EXPECT_STREQ(buf, "keep");
}

// A count of 0 or a null source yields an empty string, and a null dest is returned as null.
TEST(StrnCpy, CopiesAtMostCount) {
  char buf[16];
  EXPECT_STREQ(StrnCpy(buf, "abcdef", 3), "abc");
  EXPECT_STREQ(StrnCpy(buf, "ab", 10), "ab");
  EXPECT_STREQ(StrnCpy(buf, "abc", 0), "");
  EXPECT_STREQ(StrnCpy(buf, nullptr, 3), "");
  EXPECT_EQ(StrnCpy(nullptr, "abc", 3), nullptr);
}

// The return value points at the separator inside src, here src + 4. With a count of 2 only "us"
// is copied, yet the same separator position comes back. A missing separator returns null, leaves
// dest untouched and logs one message.
TEST(Strncpyn, CopiesUpToSeparator) {
  LogCapture log(5);
  const char *src = "user:rest";
  char buf[16];
  EXPECT_EQ(strncpyn(buf, src, 10, ':'), src + 4);
  EXPECT_STREQ(buf, "user");
  EXPECT_EQ(strncpyn(buf, src, 2, ':'), src + 4);
  EXPECT_STREQ(buf, "us");
  std::strcpy(buf, "untouched");
  EXPECT_EQ(strncpyn(buf, src, 10, '/'), nullptr);
  EXPECT_STREQ(buf, "untouched");
  EXPECT_EQ(log.bodies(), "strncpyn: separator character (/) not found\n");
}

// With the default separators (nullptr), leading blanks are skipped. After the last token the
// cursor rests on the terminator, and a further call fails without moving it.
TEST(NextToken, ScansTokensAndMovesCursor) {
  char text[] = "  alpha beta";
  char *cursor = text;
  char token[32];
  ASSERT_TRUE(next_token(&cursor, token, nullptr, sizeof(token)));
  EXPECT_STREQ(token, "alpha");
  ASSERT_TRUE(next_token(&cursor, token, nullptr, sizeof(token)));
  EXPECT_STREQ(token, "beta");
  EXPECT_EQ(cursor, text + std::strlen(text));
  EXPECT_FALSE(next_token(&cursor, token, nullptr, sizeof(token)));
  EXPECT_EQ(cursor, text + std::strlen(text));
}

// Quotes are removed and make separators inside them part of the token. Quoted pieces join their
// neighbours, so a"b c"d gives "ab cd". An unclosed quote runs to the end, and "" yields an empty
// token that still counts as found.
TEST(NextToken, QuotesGroupSeparatorsAndAreDropped) {
  struct Case {
    const char *text;
    const char *first;
    const char *second;  // null: no second token
  };
  const Case cases[] = {
      {"\"x y\" z", "x y", "z"},     {"\"0x41\"\t65", "0x41", "65"},
      {"a\"b c\"d e", "ab cd", "e"}, {"\"unclosed quote runs", "unclosed quote runs", nullptr},
      {"\"\" next", "", "next"},
  };
  for (const Case &c : cases) {
    // Each case copies its text into a std::string so the cursor, a char *, points into writable
    // storage.
    std::string text = c.text;
    char *cursor = text.data();
    char token[32];
    ASSERT_TRUE(next_token(&cursor, token, nullptr, sizeof(token))) << c.text;
    EXPECT_STREQ(token, c.first) << c.text;
    if (c.second == nullptr) {
      EXPECT_FALSE(next_token(&cursor, token, nullptr, sizeof(token))) << c.text;
    } else {
      ASSERT_TRUE(next_token(&cursor, token, nullptr, sizeof(token))) << c.text;
      EXPECT_STREQ(token, c.second) << c.text;
    }
  }
}

// A size of 4 holds 3 characters plus the terminator. The 'd' that did not fit is consumed and
// lost, so the next token starts at 'e'.
TEST(NextToken, SmallBufferConsumesTheCharacterThatDidNotFit) {
  char text[] = "abcdefg";
  char *cursor = text;
  char token[8];
  ASSERT_TRUE(next_token(&cursor, token, nullptr, 4));
  EXPECT_STREQ(token, "abc");
  ASSERT_TRUE(next_token(&cursor, token, nullptr, 4));
  EXPECT_STREQ(token, "efg");
  EXPECT_FALSE(next_token(&cursor, token, nullptr, 4));
}

TEST(NextToken, SizesBelowTheMinimum) {
  char text[] = "abc";
  char *cursor = text;
  char token[2] = {'Z', 'Z'};
  // Size 0: no room even for the terminator, nothing is written or consumed.
  EXPECT_FALSE(next_token(&cursor, token, nullptr, 0));
  EXPECT_EQ(token[0], 'Z');
  EXPECT_EQ(cursor, text);
  // Size 1: only the terminator fits; one character is consumed.
  ASSERT_TRUE(next_token(&cursor, token, nullptr, 1));
  EXPECT_EQ(token[0], '\0');
  // token[1] still being 'Z' shows that only the terminator was written.
  EXPECT_EQ(token[1], 'Z');
  EXPECT_EQ(cursor, text + 1);
}

// A null cursor resumes from where the previous call stopped. The doubled comma produces no empty
// token, so "three" directly follows "two".
TEST(NextToken, NullCursorContinuesWhereTheLastCallStopped) {
  char text[] = "one,two,,three";
  char *cursor = text;
  char token[16];
  ASSERT_TRUE(next_token(&cursor, token, ",", sizeof(token)));
  EXPECT_STREQ(token, "one");
  ASSERT_TRUE(next_token(nullptr, token, ",", sizeof(token)));
  EXPECT_STREQ(token, "two");
  ASSERT_TRUE(next_token(nullptr, token, ",", sizeof(token)));
  EXPECT_STREQ(token, "three");
  EXPECT_FALSE(next_token(nullptr, token, ",", sizeof(token)));
  // set_first_token moves the shared cursor.
  char other[] = "x y";
  set_first_token(other);
  ASSERT_TRUE(next_token(nullptr, token, nullptr, sizeof(token)));
  EXPECT_STREQ(token, "x");
}

// With an empty separator set nothing separates, so the blank and the tab stay inside the single
// token.
TEST(NextToken, EmptySeparatorSetMakesOneToken) {
  char text[] = "a b\tc";
  char *cursor = text;
  char token[16];
  ASSERT_TRUE(next_token(&cursor, token, "", sizeof(token)));
  EXPECT_STREQ(token, "a b\tc");
}

// The text set by set_first_token is split in place. The returned array is freed with std::free,
// while its entries point into text itself.
TEST(Toktocliplist, SplitsInPlace) {
  char text[] = "  one two\t three  ";
  set_first_token(text);
  int count = -1;
  char **tokens = toktocliplist(&count, nullptr);
  ASSERT_NE(tokens, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(tokens[0], "one");
  EXPECT_STREQ(tokens[1], "two");
  EXPECT_STREQ(tokens[2], "three");
  // Two leading blanks put the first entry at text + 2.
  EXPECT_EQ(tokens[0], text + 2);  // the first entry skips the leading separators
  std::free(tokens);
}

// A null text and a text made only of separators both return null. count keeps its earlier value
// of 7 in both cases.
TEST(Toktocliplist, NothingToSplit) {
  int count = 7;
  set_first_token(nullptr);
  EXPECT_EQ(toktocliplist(&count, nullptr), nullptr);
  char blanks[] = " \t ";
  set_first_token(blanks);
  EXPECT_EQ(toktocliplist(&count, nullptr), nullptr);
  EXPECT_EQ(count, 7);
}

// Empty fields between adjacent colons produce no entries, so "a:b::c" gives three tokens.
TEST(Toktocliplist, OwnSeparators) {
  char text[] = "a:b::c";
  set_first_token(text);
  int count = 0;
  char **tokens = toktocliplist(&count, ":");
  ASSERT_NE(tokens, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_STREQ(tokens[0], "a");
  EXPECT_STREQ(tokens[1], "b");
  EXPECT_STREQ(tokens[2], "c");
  std::free(tokens);
}

// An empty or null source gives the same pointer for both strings. string_free only nulls the
// caller's pointer here, and calling it again on a null pointer is accepted.
TEST(HeapStrings, EmptyStringsShareOneBlock) {
  char *a = nullptr;
  char *b = nullptr;
  ASSERT_TRUE(string_set(&a, ""));
  ASSERT_TRUE(string_set(&b, nullptr));
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a, "");
  string_free(&a);  // never frees the shared block: b stays valid
  EXPECT_EQ(a, nullptr);
  EXPECT_STREQ(b, "");
  string_free(&b);
  string_free(&b);
  EXPECT_EQ(b, nullptr);
}

// A shared text is made once for each text, and string_free leaves it as it leaves the empty
// block; a string that held it takes a block of its own when set again.
TEST(HeapStrings, SharedTextsAreNeverFreed) {
  const char *nobody = zelko::strings::shared_text("nobody");
  ASSERT_NE(nobody, nullptr);
  EXPECT_EQ(zelko::strings::shared_text("nobody"), nobody);
  // Different texts get different entries.
  EXPECT_NE(zelko::strings::shared_text("NTFS"), nobody);
  EXPECT_TRUE(zelko::strings::is_shared_text(nobody));
  char *a = const_cast<char *>(nobody);
  char *b = const_cast<char *>(nobody);
  string_free(&a);  // would crash or be reported if it freed the text
  EXPECT_EQ(a, nullptr);
  ASSERT_TRUE(string_set(&b, "guest"));
  EXPECT_NE(b, nobody);
  EXPECT_FALSE(zelko::strings::is_shared_text(b));
  EXPECT_STREQ(nobody, "nobody");
  string_free(&b);
  // Heap strings of their own, and texts that only look alike, are not shared ones.
  char *own = nullptr;
  ASSERT_TRUE(string_set(&own, "nobody"));
  EXPECT_FALSE(zelko::strings::is_shared_text(own));
  string_free(&own);
  // When the store is full, nothing more is shared; what was shared stays.
  const std::string large(5000, 'x');
  // A 5000-character text cannot be stored, so shared_text returns null. The earlier entry for
  // "nobody" is still returned unchanged.
  EXPECT_EQ(zelko::strings::shared_text(large.c_str()), nullptr);
  EXPECT_EQ(zelko::strings::shared_text("nobody"), nobody);
}

// A 5000-character value is copied in full and logs nothing, and the earlier "first" block is
// replaced.
TEST(HeapStrings, SetReplacesAndKeepsLongSourcesWhole) {
  char *s = nullptr;
  ASSERT_TRUE(string_set(&s, "first"));
  EXPECT_STREQ(s, "first");
  // A long setting such as a host deny list must not lose its tail.
  const std::string long_value(5000, 'h');
  LogCapture log(0);
  ASSERT_TRUE(string_set(&s, long_value.c_str()));
  EXPECT_EQ(std::string(s), long_value);
  EXPECT_EQ(log.bodies(), "");
  string_free(&s);
}

// "hello" at a limit of 15 returns its length, 5. On a cut, at most limit - 1 characters are kept:
// 14 of the 40-character text, and "abcde" loses its final 'e'. The byte at index limit is also
// set to NUL. A 14-character text still fits and returns 14.
TEST(Slprintf, ReturnsLengthOrMinusOne) {
  struct Case {
    const char *text;
    int limit;
    int result;
    const char *stored;
  };
  const Case cases[] = {
      {"hello", 15, 5, "hello"},
      {"0123456789012345678901234567890123456789", 15, -1, "01234567890123"},
      // A text of exactly limit characters loses its last character: reported as cut.
      {"0123456789abcde", 15, -1, "0123456789abcd"},
      {"0123456789abcd", 15, 14, "0123456789abcd"},
      {"", 15, 0, ""},
      {"x", 0, -1, ""},
  };
  for (const Case &c : cases) {
    char buf[16];
    std::memset(buf, 'Z', sizeof(buf));
    EXPECT_EQ(slprintf(buf, c.limit, "%s", c.text), c.result) << c.text;
    EXPECT_STREQ(buf, c.stored) << c.text;
    if (c.result < 0) {
      EXPECT_EQ(buf[c.limit], '\0') << c.text;
    }
  }
}

// A negative limit returns -1 and leaves even the first byte untouched.
TEST(Slprintf, NegativeLimitWritesNothing) {
  char buf[4] = {'Z', 'Z', 'Z', 'Z'};
  EXPECT_EQ(slprintf(buf, -1, "%s", "abc"), -1);
  EXPECT_EQ(buf[0], 'Z');
}

// A null block is allocated fresh, and growing to 4096 keeps the first four bytes. A size of 0
// returns null and logs. The test never frees p afterwards, relying on that zero-size call to
// release it.
TEST(Realloc, GrowsFreesAndReports) {
  LogCapture log(5);
  auto *p = static_cast<char *>(Realloc(nullptr, 4));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  p = static_cast<char *>(Realloc(p, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  EXPECT_EQ(Realloc(p, 0), nullptr);
  EXPECT_EQ(log.bodies(), "Realloc asked for 0 bytes\n");
}

// 1 << 62 bytes cannot be allocated. The failed call returns null while p keeps its contents and
// stays owned by the caller, who frees it with std::free.
TEST(Realloc, FailureKeepsTheOldBlock) {
  LogCapture log(0);
  auto *p = static_cast<char *>(Realloc(nullptr, 8));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "kept", 5);
  // No allocator can satisfy this; the old block must survive.
  const size_t huge = static_cast<size_t>(1) << 62;
  EXPECT_EQ(Realloc(p, huge), nullptr);
  EXPECT_STREQ(p, "kept");
  EXPECT_NE(log.bodies().find("Memory allocation error: failed to expand to "), std::string::npos);
  std::free(p);
}

// The data holds an embedded NUL, so the memcmp shows memdup copies all five bytes by count rather
// than stopping like a string copy. zero_free also accepts a null pointer.
TEST(Memdup, CopiesAndZeroFreeClears) {
  const char data[] = {'s', 'e', 'c', 0, 'r'};
  auto *copy = static_cast<char *>(memdup(data, sizeof(data)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, data, sizeof(data)), 0);
  zero_free(copy, sizeof(data));
  zero_free(nullptr, 10);
}

// The overflow below writes a log message, and errno set to EPIPE beforehand must come out
// unchanged.
TEST(ErrnoPreserved, LoggingLeavesErrnoAlone) {
  LogCapture log(0);
  char buf[2];
  errno = EPIPE;
  safe_strcpy(buf, "overflowing", 1);
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
