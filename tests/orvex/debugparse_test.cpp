// The log header parser: the token of every character of a header line written by the debug
// log, message lines, the reset on line ends and end of input, the display names, and the
// dbg_test command on a log that the debug log itself wrote, and the README's example of it.

#include "zelko/debugparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

namespace {

// One character per token letter: n null, i ignore, h header, t time stamp, l level,
// s source file, f function, # line number, m message.
std::string classify(const std::string &text) {
  static const char letters[] = "nihtlsf#me";
  dbg_token state = dbg_tok_null;
  std::string out;
  for (unsigned char c : text) {
    const dbg_token token = dbg_char2token(&state, c);
    out += static_cast<unsigned>(token) < 10 ? letters[token] : '?';
  }
  return out;
}

TEST(DebugParse, HeaderLineOfTheDebugLog) {
  // Each case: pieces of text with the token letter that every character of the piece gets.
  using Pieces = std::vector<std::pair<std::string, char>>;
  const Pieces cases[] = {
      {{"[", 'h'},
       {"2024/01/02 03:04:05", 't'},
       {", ", 'i'},
       {"2", 'l'},
       {"] ", 'i'},
       {"lib/x.cpp", 's'},
       {":", 'i'},
       {"fn", 'f'},
       {"(", 'i'},
       {"12", '#'},
       {")", 'i'},
       {"\n", 'n'}},
      // pid and user text inside the brackets belong to the level; blanks there are ignored.
      {{"[", 'h'},
       {"2024/01/02 03:04:05", 't'},
       {", ", 'i'},
       {"0,", 'l'},
       {" ", 'i'},
       {"pid=77", 'l'},
       {"] ", 'i'},
       {"a", 's'},
       {":", 'i'},
       {"b", 'f'},
       {"(", 'i'},
       {"1", '#'},
       {")", 'i'},
       {"\n", 'n'}},
      // A "]" inside the time stamp is part of it.
      {{"[", 'h'},
       {"a]b", 't'},
       {", ", 'i'},
       {"1", 'l'},
       {"] ", 'i'},
       {"s", 's'},
       {":", 'i'},
       {"f", 'f'},
       {"(", 'i'},
       {"9", '#'},
       {")", 'i'},
       {"\n", 'n'}},
      // Lines that do not start with "[" are message text to their end.
      {{"  body [x, 1] s:f(2)", 'm'}, {"\n", 'n'}, {"[", 'h'}, {"t", 't'}},
      // After the ")" the line is back at its start; what follows is message text.
      {{"[", 'h'},
       {"t", 't'},
       {", ", 'i'},
       {"3", 'l'},
       {"] ", 'i'},
       {"s", 's'},
       {":", 'i'},
       {"f", 'f'},
       {"(", 'i'},
       {"4", '#'},
       {")", 'i'},
       {" tail", 'm'}},
      // A tab in the header is ignored; a NUL ends the line.
      {{"[", 'h'}, {"t", 't'}, {",\t", 'i'}, {"1", 'l'}, {std::string(1, '\0'), 'n'}, {"zz", 'm'}},
  };
  for (const Pieces &pieces : cases) {
    std::string text, want;
    for (const auto &[piece, letter] : pieces) {
      text += piece;
      want += std::string(piece.size(), letter);
    }
    EXPECT_EQ(classify(text), want) << text;
  }
}

TEST(DebugParse, EndOfInputResets) {
  dbg_token state = dbg_tok_null;
  dbg_char2token(&state, '[');
  dbg_char2token(&state, 'x');
  EXPECT_EQ(state, dbg_tok_timestamp);
  EXPECT_EQ(dbg_char2token(&state, EOF), dbg_tok_eof);
  EXPECT_EQ(state, dbg_tok_null);
  EXPECT_EQ(dbg_char2token(&state, '['), dbg_tok_header);  // parsing restarts
  state = dbg_tok_message;
  EXPECT_EQ(dbg_char2token(&state, '\n'), dbg_tok_null);
  EXPECT_EQ(state, dbg_tok_null);
  // Characters above 127 are ordinary characters.
  EXPECT_EQ(dbg_char2token(&state, 0xE9), dbg_tok_message);
}

TEST(DebugParse, DisplayNames) {
  const char *names[] = {"null",        "ignore",   "header",      "time stamp", "level",
                         "source file", "function", "line number", "message",    "[EOF]"};
  for (int i = 0; i < 10; i++)
    EXPECT_STREQ(dbg_token2string(static_cast<dbg_token>(i)), names[i]);
  EXPECT_STREQ(dbg_token2string(static_cast<dbg_token>(42)), "<unknown>");
  EXPECT_STREQ(dbg_token2string(static_cast<dbg_token>(0x7FFFFFFF)), "<unknown>");
}

// Runs the dbg_test command with input on its standard input.
zelko_test::RunResult run_dbg_test(const std::string &input) {
  zelko_test::TempDir dir;
  const std::string in = dir.file("log");
  zelko_test::write_file(in, input);
  return zelko_test::run(
      {"/bin/sh", "-c", "exec \"$0\" < \"$1\"", ZELKO_BINARY_DIR "/dbg_test", in});
}

TEST(DebugParse, CommandPrintsTheFields) {
  const zelko_test::RunResult r = run_dbg_test(
      "[2024/01/02 03:04:05, 2] lib/x.cpp:fn(12)\n"
      "  first line\n"
      "  second line\n"
      "[2024/01/02 03:04:06, 0] orvex/y.cpp:other(7)\n"
      "  last\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "\n[00001]  time stamp: 2024/01/02 03:04:05"
            "\n[00001]       level: 2"
            "\n[00001] source file: lib/x.cpp"
            "\n[00001]    function: fn"
            "\n[00001] line number: 12"
            "\n[00002]     message:   first line"
            "\n[00003]     message:   second line\n"
            "\n[00004]  time stamp: 2024/01/02 03:04:06"
            "\n[00004]       level: 0"
            "\n[00004] source file: orvex/y.cpp"
            "\n[00004]    function: other"
            "\n[00004] line number: 7"
            "\n[00005]     message:   last"
            "\n");
  EXPECT_EQ(run_dbg_test("").out, "\n");
  // Lines longer than the read buffer are read in pieces, invisibly.
  const std::string long_line(300, 'q');
  EXPECT_EQ(run_dbg_test(long_line + "\n").out, "\n[00001]     message: " + long_line + "\n");
  const zelko_test::RunResult usage = zelko_test::run({ZELKO_BINARY_DIR "/dbg_test", "extra"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_NE(usage.err.find("Usage:"), std::string::npos);
}

TEST(DebugParse, CommandReadsARealLog) {
  std::string log_text;
  int line = 0;
  {
    zelko_test::LogCapture log(3);
    line = __LINE__ + 1;
    DEBUG(3, ("hello from the test\n"));
    log_text = log.text();
  }
  const zelko_test::RunResult r = run_dbg_test(log_text);
  EXPECT_EQ(r.status, 0);
  const std::string at = "\n[00001] ";
  EXPECT_NE(r.out.find(at + "      level: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(at + "source file: tests/orvex/debugparse_test.cpp\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(at + "   function: TestBody\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(at + "line number: " + std::to_string(line) + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n[00002]     message:   hello from the test\n"), std::string::npos)
      << r.out;
}

// The README shows dbg_test reading a server's log. The example must be what the command prints
// for the log that the library writes for the two messages it shows, empty lines and levels
// included; only the time stamps and line numbers may differ.
TEST(DebugParse, ReadmeExampleIsWhatTheCommandPrints) {
  const std::string readme = zelko_test::read_file(ZELKO_SOURCE_DIR "/README.md");
  const std::string prompt = "$ dbg_test < /usr/local/zelko/var/server.log\n";
  const size_t start = readme.find(prompt);
  ASSERT_NE(start, std::string::npos) << "no dbg_test example in the README";
  const size_t end = readme.find("```", start);
  ASSERT_NE(end, std::string::npos);
  const std::string example = readme.substr(start + prompt.size(), end - start - prompt.size());

  const char *codepage_dir = "/usr/local/zelko/lib/codepages";
  if (zelko_test::file_exists(std::string(codepage_dir) + "/unicode_map.1252"))
    GTEST_SKIP() << "a map of code page 1252 is installed here";
  std::string log_text;
  {
    zelko_test::LogCapture log(0);
    char name[4];
    safe_strcpy(name, "abcdefghijklmno", sizeof(name) - 1);
    zelko_set_codepage_dir(codepage_dir);
    load_unicode_map("1252", &doscp_to_ucs2, &ucs2_to_doscp);
    log_text = log.text();
  }
  const zelko_test::RunResult r = run_dbg_test(log_text);
  ASSERT_EQ(r.status, 0);
  auto steady = [](const std::string &text) {
    const std::regex stamp("(time stamp: ).*");
    const std::regex line("(line number: )[0-9]+");
    return std::regex_replace(std::regex_replace(text, stamp, "$1T"), line, "$1N");
  };
  EXPECT_EQ(steady(r.out), steady(example));
}

}  // namespace
