// The configuration reader: a table of configuration texts with the exact handler calls and
// messages each gives, the failures to open, handlers that refuse, the growth of the line
// buffer, continuations under double-byte code pages, and readings nested in a handler.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "param/params_internal.h"
#include "support/capture.h"
#include "zelko/kanji.h"
#include "zelko/params.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::write_file;
using namespace std::string_literals;

// One message of the log: its level and its text, lines joined with line feeds.
struct Message {
  int level;
  std::string text;
  bool operator==(const Message &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Message &m) {
  std::string shown;
  for (const char c : m.text) {
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else {
      shown += c;
    }
  }
  return out << "{" << m.level << ", \"" << shown << "\"}";
}

// Splits a captured log into messages: a header line "[<stamp>, <level>] <where>" starts one,
// each body line after it (indented by two spaces) adds a line.
std::vector<Message> messages_of(const std::string &log) {
  static const std::regex header(R"(\[[^\]]*, (\d+)\] .*)");
  std::vector<Message> messages;
  std::istringstream in(log);
  std::string line;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, header)) {
      messages.push_back({std::stoi(m[1]), ""});
    } else if (!messages.empty()) {
      messages.back().text += line.substr(line.rfind("  ", 0) == 0 ? 2 : 0) + "\n";
    }
  }
  return messages;
}

// What the handlers saw: "[name]" for a section, "name=value" for a parameter.
std::vector<std::string> calls;
// The index of the call whose handler refuses; -1: none does.
int refuse_at = -1;

int record_section(char *name) {
  calls.push_back("[" + std::string(name) + "]");
  return static_cast<int>(calls.size()) - 1 != refuse_at;
}

int record_parameter(char *name, char *value) {
  calls.push_back(std::string(name) + "=" + value);
  return static_cast<int>(calls.size()) - 1 != refuse_at;
}

const std::string kFailed = "params:pm_process() - Failed.  Error returned from params:parse().\n";

std::string processing(const std::string &path) {
  return "params:pm_process() - Processing configuration file \"" + path + "\"\n";
}

class ConfReader : public ::testing::Test {
 protected:
  void SetUp() override {
    zelko::confreader::reset();
    calls.clear();
    refuse_at = -1;
  }
  void TearDown() override {
    initialize_multibyte_vectors(850);
    zelko::confreader::reset();
  }

  // Writes text to a file and reads it with the recording handlers. messages holds what
  // followed the "Processing" message, which must come first.
  bool read(const std::string &text) {
    const std::string path = dir_.file("zelko.conf");
    write_file(path, text);
    LogCapture log(10);
    const bool result = pm_process(path.c_str(), record_section, record_parameter) != 0;
    messages = messages_of(log.text());
    EXPECT_FALSE(messages.empty());
    if (!messages.empty()) {
      EXPECT_EQ(messages.front(), (Message{3, processing(path)}));
      messages.erase(messages.begin());
    }
    EXPECT_EQ(zelko::confreader::buffer_size(), 0u) << "the line buffer outlived the reading";
    return result;
  }

  TempDir dir_;
  std::vector<Message> messages;
};

struct TextCase {
  const char *what;
  std::string text;
  std::vector<std::string> calls;
  std::vector<Message> messages;
  bool result;
};

const std::string kSection = "params:Section() - ";
const std::string kParameter = "params:Parameter() - ";

const TextCase kTextCases[] = {
    {"sections and parameters in file order",
     "[global]\n  workgroup = HOME\n\n[homes]\nread only = no\n",
     {"[global]", "workgroup=HOME", "[homes]", "read only=no"},
     {},
     true},
    {"an empty file", "", {}, {}, true},
    {"blank lines only", "\n  \n\t\n\n", {}, {}, true},

    // Section lines.
    {"blanks around and inside a section name", "[ my   share ]\n", {"[my share]"}, {}, true},
    {"tabs count as blanks", "[\tmy\t \tshare\t]\n", {"[my share]"}, {}, true},
    {"text after the closing bracket is ignored",
     "[global] more words\nx = 1\n",
     {"[global]", "x=1"},
     {},
     true},
    {"brackets and equals signs inside a section name", "[a[b = c]\n", {"[a[b = c]"}, {}, true},
    {"a section name keeps its case", "[GloBal]\n", {"[GloBal]"}, {}, true},
    {"blanks only between the brackets",
     "x = 1\n[   ]\ny = 2\n",
     {"x=1"},
     {{0, kSection + "Empty section name in configuration file.\n"}, {0, kFailed}},
     false},
    {"nothing between the brackets",
     "[]\n",
     {},
     {{0, kSection + "Empty section name in configuration file.\n"}, {0, kFailed}},
     false},
    {"a line feed inside a section name",
     "[abc\ndef]\n",
     {},
     {{0, kSection + "Badly formed line in configuration file: abc\n"}, {0, kFailed}},
     false},
    {"a section name continued after a blank", "[my \\\n  share]\n", {"[my share]"}, {}, true},
    {"a section name continued without a blank", "[my\\\nshare]\n", {"[myshare]"}, {}, true},
    {"a blank after a continuation that emptied the name stays",
     "[\\\n share]\n",
     {"[ share]"},
     {},
     true},
    {"a section line ended by the file",
     "[glob al",
     {},
     {{0, kSection + "Unexpected EOF in the configuration file: glob al\n"}, {0, kFailed}},
     false},
    {"a section line ended by a NUL",
     "[glo\0bal]\n"s,
     {},
     {{0, kSection + "Unexpected EOF in the configuration file: glo\n"}, {0, kFailed}},
     false},
    {"a section name continued into the end of the file",
     "[a\\\n",
     {},
     {{0, kSection + "Unexpected EOF in the configuration file: a\n"}, {0, kFailed}},
     false},
    {"a carriage return after the bracket",
     "[global]\r\nname = v\r\n",
     {"[global]", "name=v"},
     {},
     true},
    {"a carriage return inside the brackets stays", "[a\r]\n", {"[a\r]"}, {}, true},

    // Parameter lines.
    {"blanks around a name and a value",
     "name   =   some  value   \n",
     {"name=some  value"},
     {},
     true},
    {"blanks inside a name become one", "  my   name = v\n", {"my name=v"}, {}, true},
    {"tabs around and inside a value", "\ta\t=\tb\tc\t\n", {"a=b\tc"}, {}, true},
    {"comment characters inside a value",
     "a = x ; note\nb = #1\n",
     {"a=x ; note", "b=#1"},
     {},
     true},
    {"equals signs and brackets inside a value",
     "a = b = c\nd = [x]\n",
     {"a=b = c", "d=[x]"},
     {},
     true},
    {"an empty value", "a =\nb =   \n", {"a=", "b="}, {}, true},
    {"comment lines", "; one\n# two\n   ; three\n\t# four\nx = 1\n", {"x=1"}, {}, true},
    {"no name before the equals sign",
     "x = 1\n= v\ny = 2\n",
     {"x=1"},
     {{0, kParameter + "Invalid parameter name in config. file.\n"}, {0, kFailed}},
     false},
    {"only blanks before the equals sign",
     "   = v\n",
     {},
     {{0, kParameter + "Invalid parameter name in config. file.\n"}, {0, kFailed}},
     false},
    {"a word without an equals sign",
     "word\nx = 1\n",
     {"x=1"},
     {{1, kParameter + "Ignoring badly formed line in configuration file: word\n"}},
     true},
    {"words without an equals sign",
     "two  words \nx = 1\n",
     {"x=1"},
     {{1, kParameter + "Ignoring badly formed line in configuration file: two words\n"}},
     true},
    {"other control characters are no blanks", "\fa = 1\n\vb = 2\n", {"\fa=1", "\vb=2"}, {}, true},

    // Continuations.
    {"a value continued after a blank", "path = /a/b \\\nc/d\n", {"path=/a/b c/d"}, {}, true},
    {"blanks that begin a continued line stay", "x = a\\\n   b\n", {"x=a   b"}, {}, true},
    {"blanks after the backslash", "x = a\\  \t\nb\n", {"x=ab"}, {}, true},
    {"a value continued by an empty line", "x = a \\\n\ny = 2\n", {"x=a ", "y=2"}, {}, true},
    {"a value that begins with a continuation", "x = \\\n  b\n", {"x=  b"}, {}, true},
    {"a backslash before the end of the file", "x = a\\", {"x=a\\"}, {}, true},
    {"a continuation back over an earlier backslash", "x = \\ \\\n \nz\n", {"x=z"}, {}, true},
    {"a name continued", "long \\\nname = 1\n", {"long name=1"}, {}, true},
    {"a name continued straight into the equals sign", "a\\\n= 1\n", {"a=1"}, {}, true},
    {"a backslash at the start of a line", "\\ name = v\n\\\\x = 1\n", {"name=v", "x=1"}, {}, true},
    {"a name continued into the end of the file",
     "long \\",
     {},
     {{1, kParameter + "Unexpected end-of-file at: long \\\n"}},
     true},

    // Line ends.
    {"carriage returns vanish from values", "a = b\rc\r\nd = e\r\n", {"a=bc", "d=e"}, {}, true},
    {"a word and a carriage return",
     "word\r\nx = 1\r\n",
     {"x=1"},
     {{1, kParameter + "Ignoring badly formed line in configuration file: word\r\n"}},
     true},
    {"an empty line of a carriage return",
     "\r\nx = 1\n",
     {"x=1"},
     {{1, kParameter + "Ignoring badly formed line in configuration file: \r\n"}},
     true},
    {"a last line without a line feed", "name = v", {"name=v"}, {}, true},
    {"a last word without a line feed",
     "x = 1\nname",
     {"x=1"},
     {{1, kParameter + "Unexpected end-of-file at: name\n"}},
     true},

    // NUL bytes.
    {"a NUL at the start of a line ends the text", "a = 1\n\0b = 2\n"s, {"a=1"}, {}, true},
    {"a NUL inside a comment ends the text", "; x\0y = 1\nb = 2\n"s, {}, {}, true},
    {"a NUL inside a value ends the value", "a = 1\0b = 2\n"s, {"a=1", "b=2"}, {}, true},
    {"a NUL inside a name drops the name",
     "ab\0c = 1\n"s,
     {"c=1"},
     {{1, kParameter + "Unexpected end-of-file at: ab\n"}},
     true},
    {"a NUL after a section line", "[s] x\0b = c\n"s, {"[s]", "b=c"}, {}, true},
};

TEST_F(ConfReader, TextsGiveTheirCallsAndMessages) {
  for (const TextCase &c : kTextCases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    EXPECT_EQ(read(c.text), c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(messages, c.messages);
  }
}

// A refusal stops the reading at once: no later line is read, and only the "Failed." message
// is written.
TEST_F(ConfReader, RefusingHandlerStopsTheReading) {
  const std::string text = "[a]\nx = 1\n[b]\ny = 2\n";
  const std::vector<std::string> all = {"[a]", "x=1", "[b]", "y=2"};
  for (int refused = 0; refused < static_cast<int>(all.size()); refused++) {
    SCOPED_TRACE(refused);
    calls.clear();
    refuse_at = refused;
    EXPECT_FALSE(read(text));
    EXPECT_EQ(calls, std::vector<std::string>(all.begin(), all.begin() + refused + 1));
    EXPECT_EQ(messages, (std::vector<Message>{{0, kFailed}}));
  }
}

TEST_F(ConfReader, FilesThatCannotBeReadAreLoggedAtTheClientsLevel) {
  const std::string missing = dir_.file("missing.conf");
  const std::string open_failure = "params:OpenConfFile() - Unable to open configuration file \"";
  struct Case {
    const char *file_name;
    std::string message;
  };
  const Case cases[] = {
      {nullptr, "params:OpenConfFile() - No configuration filename specified.\n"},
      {"", "params:OpenConfFile() - No configuration filename specified.\n"},
      {missing.c_str(), open_failure + missing + "\":\n\tNo such file or directory\n"},
      {dir_.path().c_str(), open_failure + dir_.path() + "\":\n\tIs a directory\n"},
  };
  for (const int client : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.message);
      in_client = client;
      LogCapture log(10);
      EXPECT_EQ(pm_process(c.file_name, record_section, record_parameter), 0);
      EXPECT_EQ(messages_of(log.text()), (std::vector<Message>{{client, c.message}}));
    }
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(ConfReader, ResetClearsTheClientFlag) {
  in_client = 1;
  zelko::confreader::reset();
  EXPECT_EQ(in_client, 0);
}

// The size of the line buffer while a handler runs, with the text it was given.
size_t seen_buffer_size = 0;
std::string seen_text;

int note_section(char *name) {
  seen_buffer_size = zelko::confreader::buffer_size();
  seen_text = name;
  return 1;
}

int note_parameter(char *name, char *value) {
  seen_buffer_size = zelko::confreader::buffer_size();
  seen_text = std::string(name) + "=" + value;
  return 1;
}

// The buffer grows by 1024 bytes just before a character is handled at an index greater
// than its size less two. Section names start at index 0; in "n = value" the value starts at
// index 2, after the name and its NUL.
TEST_F(ConfReader, LineBufferGrowsInStepsOf1024) {
  const auto run = [](size_t count, char c) { return std::string(count, c); };
  struct Case {
    std::string text;
    std::string seen;  // what the handler was given
    size_t size;       // the buffer's size during the handler call
  };
  const Case cases[] = {
      // The ']' after 1022 characters is handled at index 1022.
      {"[" + run(1022, 's') + "]\n", run(1022, 's'), 1024},
      {"[" + run(1023, 's') + "]\n", run(1023, 's'), 2048},
      // The '=' after a name of 1022 characters is handled at index 1022; the name's NUL and
      // the empty value's NUL fill the buffer.
      {run(1022, 'n') + "=", run(1022, 'n') + "=", 1024},
      {run(1023, 'n') + "=", run(1023, 'n') + "=", 2048},
      // The line feed after a value of L characters is handled at index L + 2.
      {"n = " + run(1020, 'v') + "\n", "n=" + run(1020, 'v'), 1024},
      {"n = " + run(1021, 'v') + "\n", "n=" + run(1021, 'v'), 2048},
      {"n = " + run(2044, 'v') + "\n", "n=" + run(2044, 'v'), 2048},
      {"n = " + run(2045, 'v') + "\n", "n=" + run(2045, 'v'), 3072},
      {"n = " + run(5000, 'v') + "\n", "n=" + run(5000, 'v'), 5120},
      // Without a line feed the last character handled is the value's own, at index L + 1,
      // and the terminating NUL lands in the buffer's last byte.
      {"n = " + run(1021, 'v'), "n=" + run(1021, 'v'), 1024},
      // Blanks before a backslash stay in the value, and so do those that begin the next
      // line: the final line feed is handled at index 4004.
      {"n = v" + run(2000, ' ') + "\\\n" + run(2000, ' ') + "w\n", "n=v" + run(4000, ' ') + "w",
       4096},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.size());
    LogCapture log(0);
    const std::string path = dir_.file("grow.conf");
    write_file(path, c.text);
    seen_text.clear();
    EXPECT_EQ(pm_process(path.c_str(), note_section, note_parameter), 1);
    EXPECT_EQ(seen_text, c.seen);
    EXPECT_EQ(seen_buffer_size, c.size);
    EXPECT_EQ(zelko::confreader::buffer_size(), 0u);
  }
}

TEST_F(ConfReader, LongValueFromContinuationLinesIsDeliveredWhole) {
  std::string text = "long = ";
  std::string value;
  for (int i = 0; i < 600; i++) {
    text += "0123456789\\\n";
    value += "0123456789";
  }
  text += "end\nnext = 1\n";
  EXPECT_TRUE(read(text));
  EXPECT_EQ(calls, (std::vector<std::string>{"long=" + value + "end", "next=1"}));
}

TEST_F(ConfReader, LongLineWithoutEqualsSignIsDropped) {
  EXPECT_TRUE(read(std::string(3000, 'w') + "\nx = 1\n"));
  EXPECT_EQ(calls, (std::vector<std::string>{"x=1"}));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].level, 1);
}

struct MultibyteCase {
  int codepage;
  std::string text;
  std::vector<std::string> calls;
  std::vector<Message> messages;
  bool result;
};

// Under a double-byte code page a backslash continues a line only when it is a character of
// its own: not the second byte of a double-byte character. A Shift-JIS half-width katakana is
// a one-byte character of its own.
TEST_F(ConfReader, ContinuationUnderDoubleByteCodePages) {
  const std::string dropped_b =
      kParameter + "Ignoring badly formed line in configuration file: b\n";
  const MultibyteCase cases[] = {
      {850,
       "a = x\x81\\\nb\n",
       {"a=x\x81"
        "b"},
       {},
       true},
      {932, "a = x\x81\\\nb\n", {"a=x\x81\\"}, {{1, dropped_b}}, true},
      {932,
       "a = \x81\x40\\\nb\n",
       {"a=\x81\x40"
        "b"},
       {},
       true},
      {932,
       "a = \xb1\\\nb\n",
       {"a=\xb1"
        "b"},
       {},
       true},
      {936, "a = \xa1\\\nb\n", {"a=\xa1\\"}, {{1, dropped_b}}, true},
      {949, "a = \x81\\\nb\n", {"a=\x81\\"}, {{1, dropped_b}}, true},
      {950, "a = \xa1\\\nb\n", {"a=\xa1\\"}, {{1, dropped_b}}, true},
      {950,
       "a = \xa1\\\\\nb\n",
       {"a=\xa1\\"
        "b"},
       {},
       true},
      // A lead byte in the name: the value still starts on a character of its own.
      {932, "n\x81 = \\\nb\n", {"n\x81=b"}, {}, true},
      {932,
       "n\x81\\\nx = 1\n",
       {"x=1"},
       {{1, kParameter + "Ignoring badly formed line in configuration file: n\x81\\\n"}},
       true},
      {932,
       "[x\x81\\\ny]\n",
       {},
       {{0, kSection + "Badly formed line in configuration file: x\x81\\\n"}, {0, kFailed}},
       false},
      {932, "[x\x81\x40\\\ny]\n", {"[x\x81\x40y]"}, {}, true},
      // Back over blanks to a backslash found in an earlier continuation: first a character
      // of its own, then the second byte of a double-byte character.
      {932, "x = \x81\x40\\ \\\n \nz\n", {"x=\x81\x40z"}, {}, true},
      {850, "x = \x81\\ \\\n \nz\n", {"x=\x81z"}, {}, true},
      {932,
       "x = \x81\\ \\\n \nz\n",
       {"x=\x81\\ "},
       {{1, kParameter + "Ignoring badly formed line in configuration file: z\n"}},
       true},
  };
  for (const MultibyteCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.codepage << " " << c.text);
    initialize_multibyte_vectors(c.codepage);
    calls.clear();
    EXPECT_EQ(read(c.text), c.result);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(messages, c.messages);
  }
}

// A value continued over many short lines under a double-byte code page, with characters of
// both widths: every continuation decides on the whole text before it.
TEST_F(ConfReader, ManyContinuationsUnderShiftJis) {
  initialize_multibyte_vectors(932);
  std::string text = "v = ";
  std::string value;
  for (int i = 0; i < 2000; i++) {
    const std::string piece = i % 3 == 0 ? "\x81\x40" : i % 3 == 1 ? "\xb1" : "a ";
    text += piece + "\\\n";
    value += piece;
  }
  text += "\x83\\\nb\n";  // the last backslash is a trail byte: the value ends there
  EXPECT_TRUE(read(text));
  EXPECT_EQ(calls, (std::vector<std::string>{"v=" + value + "\x83\\"}));
  EXPECT_EQ(messages,
            (std::vector<Message>{
                {1, kParameter + "Ignoring badly formed line in configuration file: b\n"}}));
}

// Handlers that read another file from inside the reading, as an include does.
std::string include_dir;
std::vector<std::string> include_results;
size_t buffer_size_after_include = 0;

int including_parameter(char *name, char *value) {
  calls.push_back(std::string(name) + "=" + value);
  if (std::strcmp(name, "include") == 0) {
    const std::string path = include_dir + "/" + value;  // copied before the buffer is reused
    include_results.push_back(
        pm_process(path.c_str(), record_section, including_parameter) ? "true" : "false");
    buffer_size_after_include = zelko::confreader::buffer_size();
  }
  return 1;
}

TEST_F(ConfReader, NestedReadingSharesTheBufferAndTheOuterFileGoesOn) {
  include_dir = dir_.path();
  include_results.clear();
  const std::string long_value(3000, 'v');
  write_file(dir_.file("inner.conf"), "y = " + long_value + "\n[b]\n");
  write_file(dir_.file("broken.conf"), "z = 1\n[unclosed");
  write_file(dir_.file("outer.conf"),
             "[a]\ninclude = inner.conf\nx = 1\ninclude = missing.conf\n"
             "include = broken.conf\nw = 2\n");
  LogCapture log(0);
  EXPECT_EQ(pm_process(dir_.file("outer.conf").c_str(), record_section, including_parameter), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"[a]", "include=inner.conf", "y=" + long_value, "[b]",
                                             "x=1", "include=missing.conf", "include=broken.conf",
                                             "z=1", "w=2"}));
  EXPECT_EQ(include_results, (std::vector<std::string>{"true", "false", "false"}));
  EXPECT_EQ(buffer_size_after_include, 3072u) << "a nested reading released or shrank the buffer";
  EXPECT_EQ(zelko::confreader::buffer_size(), 0u);
  const std::vector<Message> logged = messages_of(log.text());
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_NE(logged[0].text.find("missing.conf"), std::string::npos);
  EXPECT_EQ(logged[1], (Message{0,
                                "params:Section() - Unexpected EOF in the configuration file: "
                                "unclosed\n"}));
  EXPECT_EQ(logged[2], (Message{0, kFailed}));
}

int throwing_section(char *) {
  throw std::runtime_error("handler failure");
}

TEST_F(ConfReader, ExceptionFromHandlerStopsTheReadingAtTheBoundary) {
  LogCapture log(0);
  const std::string path = dir_.file("throw.conf");
  write_file(path, "[a]\n");
  EXPECT_EQ(pm_process(path.c_str(), throwing_section, record_parameter), 0);
  EXPECT_EQ(zelko::confreader::buffer_size(), 0u);
}

}  // namespace
