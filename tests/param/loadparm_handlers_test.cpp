// The special handlers through loaded configurations: the coding system switches the
// conversion pair, the character set the translation tables (for the client code page given
// before or after it), "valid chars" the client code page's case maps and multibyte rules,
// "netbios name" this host's name; "source environment" from a file (owner and permissions
// checked) and from a program behind the guarded pipe.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "param/config_support.h"
#include "param/loadparm_load.h"
#include "support/capture.h"
#include "zelko/charcnv.h"
#include "zelko/charset.h"
#include "zelko/chartables.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/paths.h"
#include "zelko/util.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::ScopedEnv;

class Handlers : public ::testing::Test {
 protected:
  void SetUp() override {
    charset_initialise();
    zelko_set_codepage_dir(ZELKO_BUILD_CODEPAGE_DIR);
  }
  void TearDown() override { zelko_set_codepage_dir(nullptr); }

  zelko_test::ConfigFiles files;
};

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// The translation of every host byte from 0x80 on.
std::array<unsigned char, 128> unix_to_dos_table() {
  std::array<unsigned char, 128> table{};
  for (int b = 0x80; b < 0x100; b++) {
    char s[2] = {static_cast<char>(b), '\0'};
    table[static_cast<size_t>(b - 0x80)] = static_cast<unsigned char>(unix2dos_format(s, 1)[0]);
  }
  return table;
}

TEST_F(Handlers, CodingSystemSwitchesTheConversionOfLaterValues) {
  ASSERT_TRUE(
      files.load("coding system = hex\n"
                 "[share]\n"
                 "path = /srv\n"
                 "comment = caf:e9\n"));
  EXPECT_STREQ(lp_comment(lp_servicenumber("share")), "caf\xe9");
  // A new load starts from the single-byte translation again, although the setting keeps its
  // text; the dump then names a coding system that is not in force, so this state is not
  // read back the same.
  const std::string second = files.write("second.conf", "comment = caf:e9\n");
  ASSERT_TRUE(lp_load(second.c_str(), 0, 0, 0));
  EXPECT_STREQ(lp_comment(-1), "caf:e9");
  // A value read before the coding system is not converted either (nor read back the same:
  // the dump writes the coding system first).
  zelko_test::reset_library_state();
  const std::string late = files.write("late.conf", "comment = caf:e9\ncoding system = hex\n");
  ASSERT_TRUE(lp_load(late.c_str(), 0, 0, 0));
  EXPECT_STREQ(lp_comment(-1), "caf:e9");
}

TEST_F(Handlers, CharacterSetFollowsTheClientCodePageInEitherOrder) {
  interpret_character_set("iso8859-1", 437);
  const auto for_437 = unix_to_dos_table();
  zelko_test::reset_library_state();
  SetUp();
  interpret_character_set("iso8859-1", 850);
  const auto for_850 = unix_to_dos_table();
  ASSERT_NE(for_437, for_850) << "the two code pages must tell the orders apart";

  for (const char *text : {"client code page = 437\ncharacter set = iso8859-1\n",
                           "character set = iso8859-1\nclient code page = 437\n"}) {
    zelko_test::reset_library_state();
    SetUp();
    ASSERT_TRUE(files.load(text));
    EXPECT_EQ(unix_to_dos_table(), for_437) << text;
    EXPECT_STREQ(zelko::parameters::Globals.character_set, "ISO8859-1");
  }
  // A code page given with no character set yet changes no tables.
  zelko_test::reset_library_state();
  SetUp();
  ASSERT_TRUE(files.load("client code page = 437\n"));
  const auto table = unix_to_dos_table();
  for (size_t i = 0; i < table.size(); i++)
    EXPECT_EQ(table[i], 0x80 + i) << "still the identity";
}

TEST_F(Handlers, ValidCharsApplyTheClientCodePageFirst) {
  ASSERT_TRUE(
      files.load("client code page = 932\n"
                 "valid chars = 0xe0:0xc0\n"));
  EXPECT_TRUE(global_is_multibyte_codepage) << "the Shift-JIS rules are in force";
  ASSERT_NE(doscp_to_ucs2, nullptr);
  EXPECT_EQ(doscp_to_ucs2[0x82A0], 0x3042) << "the DOS Unicode map of code page 932";
  EXPECT_EQ(upper_char_map[0xe0], 0xc0);
  EXPECT_EQ(lower_char_map[0xc0], 0xe0);
  EXPECT_TRUE(dos_char_map[0xe0]);
}

TEST_F(Handlers, CharacterSetLoadsTheHostUnicodeMap) {
  ASSERT_TRUE(files.load("character set = iso8859-2\n"));
  ASSERT_NE(unixcp_to_ucs2, nullptr);
  EXPECT_EQ(unixcp_to_ucs2[0xA3], 0x0141) << "L with stroke in ISO8859-2";
}

TEST_F(Handlers, NetbiosNameIsExpandedAndUpperCased) {
  const ScopedEnv site("ZELKO_TEST_SITE", "north");
  LogCapture log(4);
  ASSERT_TRUE(files.load("netbios name = files-%$(ZELKO_TEST_SITE)\n"));
  EXPECT_STREQ(global_myname, "FILES-NORTH");
  EXPECT_TRUE(contains(log.bodies(), "handle_netbios_name: set global_myname to: FILES-NORTH\n"));
}

// ---- The source environment. ----

class SourceEnvironment : public Handlers {
 protected:
  void TearDown() override {
    for (const char *name : {"ZELKO_ENV_A", "ZELKO_ENV_B", "ZELKO_ENV_C", "ZELKO_ENV_PIPE"})
      unsetenv(name);
    Handlers::TearDown();
  }

  // A file of environment lines with the given mode; owned by whoever runs the test.
  std::string env_file(const std::string &text, mode_t mode) {
    const std::string path = files.write("env", text);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }
};

TEST_F(SourceEnvironment, AFileOwnedByRootAndNotWritableByOthers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file owned by root";
  const std::string path = env_file("ZELKO_ENV_A=1\nZELKO_ENV_B\n\nZELKO_ENV_C=3", 0644);
  LogCapture log(4);
  ASSERT_TRUE(files.load("source environment = " + path + "\n"));
  EXPECT_STREQ(std::getenv("ZELKO_ENV_A"), "1");
  EXPECT_EQ(std::getenv("ZELKO_ENV_B"), nullptr);
  EXPECT_EQ(std::getenv("ZELKO_ENV_C"), nullptr) << "a last line without a line feed is not used";
  const std::string messages = log.bodies();
  EXPECT_TRUE(contains(messages, "source_env: missing '=': ZELKO_ENV_B\n"));
  EXPECT_TRUE(contains(messages, "source_env: getting var ZELKO_ENV_A = 1\n"));
  EXPECT_STREQ(lp_source_environment(), path.c_str());
}

TEST_F(SourceEnvironment, UnsafeFilesAreRefused) {
  struct Case {
    const char *what;
    mode_t mode;
    bool other_owner;  // chown to another user (as root only)
  };
  const Case cases[] = {
      {"writable by others", 0666, false},
      {"owned by an ordinary user", 0644, true},
  };
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    const std::string path = env_file("ZELKO_ENV_A=1\n", c.mode);
    // Run by an ordinary user, the file is that user's already.
    if (c.other_owner && geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    LogCapture log(0);
    ASSERT_TRUE(files.load("source environment = " + path + "\n")) << c.what;
    EXPECT_EQ(std::getenv("ZELKO_ENV_A"), nullptr) << c.what;
    EXPECT_TRUE(contains(log.bodies(), "handle_source_env: unsafe to source env file " + path +
                                           ". Not owned by root or world writable\n"))
        << c.what;
  }
  LogCapture log(0);
  ASSERT_TRUE(files.load("source environment = " + files.file("none") + "\n"));
  EXPECT_TRUE(contains(log.bodies(), "handle_source_env: Failed to open file " +
                                         files.file("none") + ", Error was "));
}

TEST_F(SourceEnvironment, AProgramBehindTheGuardedPipe) {
  LogCapture log(4);
  ASSERT_TRUE(files.load("source environment = |/bin/echo ZELKO_ENV_PIPE=from-echo\n"));
  EXPECT_STREQ(std::getenv("ZELKO_ENV_PIPE"), "from-echo");
  EXPECT_TRUE(contains(log.bodies(), "handle_source_env: source env from pipe\n"));
}

TEST_F(SourceEnvironment, AProgramWritableByOthersIsNotRun) {
  const std::string mark = files.file("ran");
  const std::string program =
      files.write("program", "#!/bin/sh\necho ZELKO_ENV_PIPE=ran\ntouch " + mark + "\n");
  ASSERT_EQ(chmod(program.c_str(), 0777), 0);
  LogCapture log(0);
  ASSERT_TRUE(files.load("source environment = |" + program + "\n"));
  EXPECT_EQ(std::getenv("ZELKO_ENV_PIPE"), nullptr);
  EXPECT_FALSE(zelko_test::file_exists(mark));
  EXPECT_TRUE(contains(log.bodies(), "handle_source_env: Failed to popen " + program +
                                         ". Error was Permission denied\n"));
}

}  // namespace
