// unix_mask_match against the C library's fnmatch(3), flags 0 or FNM_CASEFOLD, in the C locale.
//
// The two agree on patterns of plain letters, '?' and '*' where every '*' is followed by a
// letter and that letter by a different letter (or the end), the pattern does not end in '?',
// and the name does not end in '.'. A generated table of all such patterns up to four
// characters against all names up to five characters checks that agreement. Outside it the
// rule sets differ, each difference named in the table that follows.

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/session_internal.h"
#include "lib/util_path_internal.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/util_path.h"

namespace {

bool is_letter(char c) {
  return c == 'a' || c == 'b' || c == '.';
}

// True for a pattern inside the domain where both rule sets agree (see above).
bool in_agreeing_domain(const std::string &p) {
  if (!p.empty() && p.back() == '?') return false;
  for (size_t k = 0; k < p.size(); k++) {
    if (p[k] != '*') continue;
    if (k + 1 == p.size()) continue;
    if (!is_letter(p[k + 1])) return false;
    if (k + 2 < p.size() && (!is_letter(p[k + 2]) || p[k + 2] == p[k + 1])) return false;
  }
  return true;
}

// Every text of up to max_len characters from the alphabet.
std::vector<std::string> all_texts(const std::string &alphabet, size_t max_len) {
  std::vector<std::string> texts = {""};
  for (size_t from = 0; from < texts.size(); from++) {
    if (texts[from].size() == max_len) continue;
    for (char c : alphabet)
      texts.push_back(texts[from] + c);
  }
  return texts;
}

class FnmatchOracle : public ::testing::Test {
 protected:
  void SetUp() override {
    zelko::paths::reset();
    zelko::session::reset();
    charset_initialise();
    initialize_multibyte_vectors(850);
  }
};

TEST_F(FnmatchOracle, AgreesOnTheGeneratedTable) {
  std::vector<std::string> patterns;
  for (const std::string &p : all_texts("ab.?*", 5)) {
    if (in_agreeing_domain(p)) patterns.push_back(p);
  }
  std::vector<std::string> names;
  for (const std::string &n : all_texts("abA.", 5)) {
    if (n.empty() || n.back() != '.') names.push_back(n);
  }
  ASSERT_GT(patterns.size(), 1500u);
  ASSERT_GT(names.size(), 1000u);

  int disagreements = 0;
  for (const std::string &p : patterns) {
    for (const std::string &n : names) {
      for (int case_sig = 0; case_sig <= 1; case_sig++) {
        const int expected = fnmatch(p.c_str(), n.c_str(), case_sig ? 0 : FNM_CASEFOLD) == 0;
        const int got = unix_mask_match(n.c_str(), p.c_str(), case_sig);
        if (got != expected && ++disagreements <= 20) {
          ADD_FAILURE() << "name [" << n << "] pattern [" << p << "] case_sig " << case_sig << ": "
                        << got << ", fnmatch " << expected;
        }
      }
    }
  }
  EXPECT_EQ(disagreements, 0);
}

TEST_F(FnmatchOracle, NamedDifferences) {
  struct Case {
    const char *difference;
    std::string name;
    const char *pattern;
    int ours;
    int fnmatch_says;
  };
  const Case cases[] = {
      {"a trailing '?' may match nothing", "abc", "a?c?", 1, 0},
      {"a trailing '?' may match nothing", "ab", "ab??", 1, 0},
      {"an unmatched rest of \".\" matches", "a.", "a", 1, 0},
      {"an unmatched rest of \".\" matches", "ba.", "*a", 1, 0},
      {"'?' or '*' after '*' is dropped", "", "*?", 1, 0},
      {"the star lines its letter up with the end of a run", "aa", "*a*a", 0, 1},
      {"the star lines its letter up with the end of a run", "aab", "*a?b", 0, 1},
      {"equal letters after the star count against one run", "abaa", "*aa", 0, 1},
      {"the pattern stays advanced after a failed try", "aaxab", "*aab", 1, 0},
      {"brackets are plain characters", "a", "[ab]", 0, 1},
      {"brackets are plain characters", "[ab]", "[ab]", 1, 0},
      {"a backslash is a plain character", "a\\bc", "a\\*", 1, 0},
      {"only the first 127 characters count", std::string(127, 'x') + "ab", "*b", 0, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(unix_mask_match(c.name.c_str(), c.pattern, 1), c.ours) << c.difference;
    EXPECT_EQ(fnmatch(c.pattern, c.name.c_str(), 0) == 0, c.fnmatch_says) << c.difference;
  }
}

}  // namespace
