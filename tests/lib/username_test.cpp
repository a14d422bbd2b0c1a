// Users and groups against a password and group database of the test's own: the case variants
// of the password lookup, the username map file, user lists with group items, the conversions
// between names and ids, and the reader of continued lines.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/username_internal.h"
#include "support/capture.h"
#include "support/user_db.h"
#include "zelko/username.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::UserDatabase;

[[maybe_unused]] const auto *const kUserDatabase =
    ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);

// A passwd(5) line.
std::string pw(const std::string &name, unsigned uid, unsigned gid = 100,
               const std::string &home = "") {
  return name + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) +
         "::" + (home.empty() ? "/home/" + name : home) + ":/bin/false\n";
}

// A group(5) line.
std::string gr(const std::string &name, unsigned gid, const std::string &members = "") {
  return name + ":x:" + std::to_string(gid) + ":" + members + "\n";
}

void set_level(int level) {
  zelko::users::Settings settings = zelko::users::settings();
  settings.username_level = level;
  zelko::users::set_settings(settings);
}

void set_map(const std::string &path) {
  zelko::users::Settings settings = zelko::users::settings();
  settings.username_map = path;
  zelko::users::set_settings(settings);
}

class Users : public ::testing::Test {
 protected:
  void SetUp() override {
    zelko::users::reset();
    UserDatabase::set("", "");
  }
};

// ---------------------------------------------------------------------------------------------
// Get_Pwnam

TEST_F(Users, GetPwnamFindsTheCaseVariants) {
  struct Case {
    const char *stored;  // the one account in the database
    const char *asked;
    const char *found;  // the name left in the buffer with change allowed; null: not found
  };
  const Case cases[] = {
      {"fred", "fred", "fred"},  // as given
      {"fred", "FRED", "fred"},  // lower case
      {"fred", "Fred", "fred"},
      {"FRED", "fred", "FRED"},  // upper case
      {"Fred", "FRED", "Fred"},  // first letter capital
      {"Fred", "fRED", "Fred"},
      {"freD", "FRED", "freD"},  // last letter capital
      {"F", "f", "F"},           // one letter: upper case, never "first letter" lower
      {"f", "F", "f"},
      {"frEd", "FRED", nullptr},  // a capital inside needs "username level"
      {"fred", "fredd", nullptr},
      {"fred", "", nullptr},
  };
  for (const Case &c : cases) {
    UserDatabase::set(pw(c.stored, 1000), "");
    fstring buffer;
    safe_strcpy(buffer, c.asked, sizeof(buffer) - 1);
    const passwd *found = Get_Pwnam(buffer, 1);
    if (c.found == nullptr) {
      EXPECT_EQ(found, nullptr) << c.stored << " asked as " << c.asked;
      EXPECT_STREQ(buffer, c.asked) << "a failed lookup restores the name";
    } else {
      ASSERT_NE(found, nullptr) << c.stored << " asked as " << c.asked;
      EXPECT_STREQ(found->pw_name, c.stored);
      EXPECT_EQ(found->pw_uid, 1000u);
      EXPECT_STREQ(buffer, c.found) << c.stored << " asked as " << c.asked;
    }
  }
}

TEST_F(Users, GetPwnamWithoutChangeNeverWritesTheName) {
  UserDatabase::set(pw("fred", 1000), "");
  char name[] = "FRED";
  const passwd *found = Get_Pwnam(name, 0);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found->pw_name, "fred");
  EXPECT_STREQ(name, "FRED");
  // The text may be read-only when no change is allowed.
  static const char kConstant[] = "NOBODY";
  EXPECT_EQ(Get_Pwnam(const_cast<char *>(kConstant), 0), nullptr);
  EXPECT_EQ(Get_Pwnam(nullptr, 1), nullptr);
}

TEST_F(Users, CombinationSearchUpperCasesUpToTheLevelAmongTheFirstEightLetters) {
  struct Case {
    const char *stored;
    const char *asked;
    int level;
    bool found;
  };
  const Case cases[] = {
      {"frEd", "FRED", 1, true},
      {"frED", "FRED", 1, false},
      {"frED", "FRED", 2, true},
      {"FrED", "fred", 2, false},  // three capitals
      {"FrED", "fred", 3, true},
      {"abcdefgHij", "ABCDEFGHIJ", 1, true},   // eighth letter
      {"abcdefghIj", "ABCDEFGHIJ", 9, false},  // ninth letter: never varied
      {"a1B2c", "A1B2C", 1, true},             // digits are passed over
      {"frEd", "FRED", 0, false},
      {"fReD", "FRED", 1000000, true},  // a level past every position
  };
  for (const Case &c : cases) {
    UserDatabase::set(pw(c.stored, 1000), "");
    set_level(c.level);
    fstring buffer;
    safe_strcpy(buffer, c.asked, sizeof(buffer) - 1);
    const passwd *found = Get_Pwnam(buffer, 1);
    EXPECT_EQ(found != nullptr, c.found)
        << c.stored << " asked as " << c.asked << ", level " << c.level;
    EXPECT_STREQ(buffer, c.found ? c.stored : c.asked);
  }
}

TEST_F(Users, GetPwnamLooksUpOnlyTheFirst127Characters) {
  const std::string stored(127, 'u');
  UserDatabase::set(pw(stored, 1000), "");
  std::string asked(200, 'u');
  const passwd *found = Get_Pwnam(asked.data(), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->pw_name, stored);
  EXPECT_EQ(asked, std::string(200, 'u'));
}

TEST_F(Users, HomeDirectory) {
  UserDatabase::set(pw("fred", 1000, 100, "/srv/home/fred"), "");
  EXPECT_STREQ(get_user_home_dir("FRED"), "/srv/home/fred");
  EXPECT_EQ(get_user_home_dir("alice"), nullptr);
  EXPECT_EQ(get_user_home_dir(""), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Names and ids

TEST_F(Users, NameToIdTakesOnlyAWholeNumberAsANumber) {
  UserDatabase::set(
      pw("fred", 1000) + pw("0day", 1234) + pw("0", 77) + pw("12abc", 4321) + pw("0x", 555),
      gr("staff", 3000) + gr("0day", 3001) + gr("0", 3002));
  struct Case {
    const char *text;
    long long uid;  // -1: none
    long long gid;
  };
  const Case cases[] = {
      {"0", 0, 0},  // a number, even though an account has that name
      {"1000", 1000, 1000},
      {"0x10", 16, 16},
      {"010", 8, 8},
      {"4294967294", 4294967294LL, 4294967294LL},
      {"4294967295", -1, -1},  // the "none" value itself
      {"99999999999999999999", -1, -1},
      {"0day", 1234, 3001},  // leading digits make no number
      {"12abc", 4321, -1},
      {"0x", 555, -1},
      {"08", -1, -1},  // no octal digit: a name, and there is none
      {"fred", 1000, -1},
      {"staff", -1, 3000},
      {"-5", -1, -1},
      {" 5", -1, -1},
      {"", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(nametouid(c.text), static_cast<uid_t>(c.uid)) << c.text;
    EXPECT_EQ(nametogid(c.text), static_cast<gid_t>(c.gid)) << c.text;
  }
  EXPECT_EQ(nametouid(nullptr), static_cast<uid_t>(-1));
  EXPECT_EQ(nametogid(nullptr), static_cast<gid_t>(-1));
}

TEST_F(Users, IdToNameFallsBackToTheNumber) {
  const std::string long_name(60, 'n');
  UserDatabase::set(pw("fred", 1000) + pw(long_name, 1001),
                    gr("staff", 3000) + gr(long_name, 3001));
  EXPECT_STREQ(uidtoname(1000), "fred");
  EXPECT_EQ(std::string(uidtoname(1001)), long_name);  // not cut to the 40-byte buffer
  EXPECT_STREQ(uidtoname(4242), "4242");
  EXPECT_STREQ(uidtoname(static_cast<uid_t>(-2)), "-2");
  EXPECT_STREQ(gidtoname(3000), "staff");
  EXPECT_EQ(std::string(gidtoname(3001)), long_name);
  EXPECT_STREQ(gidtoname(4242), "4242");
}

TEST(InGroup, ComparesTheCurrentGroupAndTheList) {
  const gid_t groups[] = {10, 20, 30};
  struct Case {
    gid_t group;
    gid_t current;
    int ngroups;
    const gid_t *list;
    int expected;
  };
  const Case cases[] = {
      {5, 5, 0, nullptr, 1}, {5, 6, 0, nullptr, 0}, {20, 6, 0, groups, 0},  {20, 6, 3, groups, 1},
      {30, 6, 2, groups, 0}, {30, 6, 3, groups, 1}, {10, 6, -1, groups, 0}, {6, 6, 3, groups, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(in_group(c.group, c.current, c.ngroups, c.list), c.expected)
        << c.group << " current " << c.current << " of " << c.ngroups;
  }
}

// ---------------------------------------------------------------------------------------------
// User lists

TEST_F(Users, UserInListMatchesNamesAndGroups) {
  UserDatabase::set(
      pw("fred", 1000, 100) + pw("bob", 1001, 2000) + pw("alice", 1002, 100),
      gr("users", 100) + gr("staff", 3000, "fred,carol") + gr("devs", 2000) + gr("empty", 3001));
  struct Case {
    const char *user;
    const char *list;
    int expected;
  };
  const Case cases[] = {
      {"fred", "fred", 1},
      {"FRED", "alice fred", 1},
      {"dave", "alice, bob;carol:dave", 1},
      {"dave", "alice\tbob\r\ndave", 1},
      {"fred", "alice bob", 0},
      {"fred", "", 0},
      // Members.
      {"fred", "@staff", 1},
      {"fred", "+staff", 1},
      {"fred", "+&staff", 1},
      {"fred", "&+staff", 1},
      {"FRED", "+staff", 1},
      {"carol", "+staff", 1},  // a member without an account
      {"alice", "+staff", 0},
      {"fred", "&staff", 0},  // a netgroup only, and there is none
      // Primary groups.
      {"bob", "+devs", 1},
      {"BOB", "@devs", 1},
      {"alice", "+users", 1},
      {"fred", "+devs", 0},
      {"fred", "+empty", 0},
      {"fred", "+nosuchgroup", 0},
      {"fred", "@nosuchgroup", 0},
      {"fred", "alice +devs @staff", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(user_in_list(c.user, c.list), c.expected) << c.user << " in " << c.list;
  }
  EXPECT_EQ(user_in_list(nullptr, "fred"), 0);
  EXPECT_EQ(user_in_list("fred", nullptr), 0);
}

TEST_F(Users, InvalidUsersGroupDoesNotFailOpen) {
  // "invalid users = @badgroup" must catch every member however the client spells the name.
  UserDatabase::set(pw("mallory", 1005, 666) + pw("eve", 1006, 100),
                    gr("badgroup", 666, "eve") + gr("users", 100));
  for (const char *user : {"mallory", "MALLORY", "eve", "Eve"}) {
    EXPECT_EQ(user_in_list(user, "@badgroup"), 1) << user;
  }
}

// ---------------------------------------------------------------------------------------------
// The username map

class UsernameMap : public Users {
 protected:
  void SetUp() override {
    Users::SetUp();
    set_map(dir_.file("users.map"));
  }
  void write_map(const std::string &text) { zelko_test::write_file(dir_.file("users.map"), text); }
  void remove_map() { std::remove(dir_.file("users.map").c_str()); }
  const std::string map_path() { return dir_.file("users.map"); }

  // Maps name through the file; returns the result and the name afterwards.
  static std::pair<int, std::string> map(const std::string &name) {
    fstring buffer;
    safe_strcpy(buffer, name.c_str(), sizeof(buffer) - 1);
    const int mapped = map_username(buffer);
    return {mapped, buffer};
  }

  TempDir dir_;
};

TEST_F(UsernameMap, MapsNamesByTheFileSyntax) {
  struct Case {
    const char *map;
    const char *user;
    int mapped;
    const char *result;
  };
  const Case cases[] = {
      {"root = admin administrator\n", "admin", 1, "root"},
      {"root = admin administrator\n", "ADMIN", 1, "root"},
      {"root = admin administrator\n", "administrator", 1, "root"},
      {"root = admin administrator\n", "bob", 0, "bob"},
      {"root = admin,administrator;x:y\n", "y", 1, "root"},
      {"root = admin\n!nobody = *\nlast = *\n", "joe", 1, "nobody"},
      {"root = admin\n!nobody = *\nlast = *\n", "admin", 1, "nobody"},  // admin, root, nobody
      {"root = admin\nnobody = *\nlast = *\n", "joe", 1, "last"},
      {"  !\t nobody  = joe\nlast = *\n", "joe", 1, "nobody"},
      {"#root = admin\n", "admin", 0, "admin"},
      {";root = admin\n", "admin", 0, "admin"},
      {"! #root = admin\n", "admin", 0, "admin"},
      {"root admin\n", "admin", 0, "admin"},  // no "="
      {" = admin\n", "admin", 0, "admin"},    // no Unix name
      {"root extra = admin\n", "admin", 1, "root"},
      {"root = bob \\\n   admin\n", "admin", 1, "root"},  // continued line
      {"root = admin\r\n", "admin", 1, "root"},
      {"b = a\nc = b\n", "a", 1, "c"},  // later lines see the name mapped so far
      {"c = b\nb = a\n", "a", 1, "b"},
      {"staffer = @staff\n", "fred", 1, "staffer"},
      {"staffer = +staff\n", "alice", 0, "alice"},
      {"", "admin", 0, "admin"},
  };
  UserDatabase::set(pw("fred", 1000), gr("staff", 3000, "fred"));
  for (const Case &c : cases) {
    zelko::users::reset();
    set_map(map_path());
    write_map(c.map);
    const auto [mapped, result] = map(c.user);
    EXPECT_EQ(mapped, c.mapped) << c.user << " through\n" << c.map;
    EXPECT_EQ(result, c.result) << c.user << " through\n" << c.map;
  }
}

TEST_F(UsernameMap, UnixNameIsCutTo127Characters) {
  write_map(std::string(200, 'r') + " = admin\n");
  EXPECT_EQ(map("admin"), std::make_pair(1, std::string(127, 'r')));
}

TEST_F(UsernameMap, LogsEachMappingAndTheScan) {
  LogCapture log(4);
  write_map("root = admin\n");
  EXPECT_EQ(map("admin").first, 1);
  EXPECT_EQ(log.bodies(), "Scanning username map " + map_path() + "\nMapped user admin to root\n");
}

TEST_F(UsernameMap, RemembersTheLastAnswer) {
  write_map("root = admin\n!nobody = joe\n");
  // A name no line maps is answered from the cache, without the file.
  EXPECT_EQ(map("bob"), std::make_pair(0, std::string("bob")));
  remove_map();
  EXPECT_EQ(map("bob"), std::make_pair(0, std::string("bob")));
  EXPECT_EQ(map("BOB"), std::make_pair(0, std::string("BOB")));

  // A name mapped by a final line: its result comes from the cache.
  write_map("root = admin\n!nobody = joe\n");
  EXPECT_EQ(map("joe"), std::make_pair(1, std::string("nobody")));
  remove_map();
  LogCapture cached(3);
  EXPECT_EQ(map("JOE"), std::make_pair(1, std::string("nobody")));
  EXPECT_EQ(cached.bodies(), "Mapped user JOE to nobody\n");
  // The result itself maps no further.
  EXPECT_EQ(map("nobody"), std::make_pair(0, std::string("nobody")));

  // After a scan the final name is remembered for both sides: the original name is scanned
  // again.
  write_map("root = admin\n");
  EXPECT_EQ(map("admin"), std::make_pair(1, std::string("root")));
  EXPECT_EQ(map("root"), std::make_pair(0, std::string("root")));
  remove_map();
  LogCapture missing(0);
  EXPECT_EQ(map("admin"), std::make_pair(0, std::string("admin")));
  EXPECT_EQ(missing.bodies(), "can't open username map " + map_path() + "\n");
}

TEST_F(UsernameMap, NothingToDoWithoutAMapOrAName) {
  LogCapture log(10);
  write_map("root = *\n");
  EXPECT_EQ(map(""), std::make_pair(0, std::string("")));
  char *null_name = nullptr;
  EXPECT_EQ(map_username(null_name), 0);
  set_map("");
  EXPECT_EQ(map("admin"), std::make_pair(0, std::string("admin")));
  EXPECT_EQ(log.bodies(), "");
}

TEST_F(UsernameMap, UnopenableMapIsLoggedAndMapsNothing) {
  LogCapture log(0);
  EXPECT_EQ(map("admin"), std::make_pair(0, std::string("admin")));
  EXPECT_EQ(log.bodies(), "can't open username map " + map_path() + "\n");
}

// ---------------------------------------------------------------------------------------------
// fgets_slash

// Every line fgets_slash gives for text, read with a buffer of maxlen bytes (or a growing one).
std::vector<std::string> read_lines(const std::string &text, int maxlen, bool own_buffer) {
  FILE *f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  std::vector<std::string> lines;
  std::vector<char> buffer(maxlen > 0 ? maxlen : 1, 'Z');
  for (;;) {
    char *line = fgets_slash(own_buffer ? nullptr : buffer.data(), maxlen, f);
    if (line == nullptr) break;
    lines.emplace_back(line);
    if (own_buffer) std::free(line);
  }
  std::fclose(f);
  return lines;
}

TEST(FgetsSlash, ReadsLogicalLines) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char *text;
    int maxlen;
    Lines lines;
  };
  const Case cases[] = {
      {"a\nb\n", 100, {"a", "b"}},
      {"a\nb", 100, {"a", "b"}},
      {"", 100, {}},
      {"\n\nc\n", 100, {"", "", "c"}},
      {"x\r\ny\r\n", 100, {"x", "y"}},
      {"root = a \\\n   b\n", 100, {"root = a b"}},  // joined, leading spaces dropped
      {"a\\\n\\\nb\n", 100, {"ab"}},
      {"a \\  \nb\n", 100, {"a b"}},   // trailing spaces go before the backslash test
      {"   lead\n", 100, {"lead"}},    // leading spaces dropped
      {"\tlead\n", 100, {"\tlead"}},   // but not tabs
      {"trail   \n", 100, {"trail"}},  // trailing spaces removed
      {"trail\t\n", 100, {"trail\t"}},
      {"a  b\n", 100, {"a  b"}},
      {"last\\", 100, {"last\\"}},  // a backslash at the end of the file stays
      {"abcdefg\n", 4, {"abc", "def", "g"}},
      {"abc\n", 4, {"abc", ""}},  // the rest of the line, empty, comes next
      {"ab\n", 2, {"a", "b", ""}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(read_lines(c.text, c.maxlen, false), c.lines) << c.text << " in " << c.maxlen;
  }
  // A growing buffer reads every line whole, whatever maxlen says.
  for (const Case &c : cases) {
    Lines whole = read_lines(c.text, 100, false);
    EXPECT_EQ(read_lines(c.text, c.maxlen, true), whole) << c.text;
  }
}

TEST(FgetsSlash, GrowingBufferHoldsLongLines) {
  const std::string long_line(5000, 'x');
  const std::string text = long_line + " \\\n" + long_line + "\nshort\n";
  EXPECT_EQ(read_lines(text, 8, true),
            (std::vector<std::string>{long_line + " " + long_line, "short"}));
}

TEST(FgetsSlash, RefusesSmallLimitsAndFinishedStreams) {
  FILE *f = std::tmpfile();
  std::fputs("abc\n", f);
  std::rewind(f);
  char buffer[8] = "keep";
  EXPECT_EQ(fgets_slash(buffer, 1, f), nullptr);
  EXPECT_EQ(fgets_slash(buffer, 0, f), nullptr);
  EXPECT_EQ(fgets_slash(nullptr, 1, f), nullptr);
  EXPECT_EQ(fgets_slash(nullptr, -5, f), nullptr);
  EXPECT_STREQ(fgets_slash(buffer, sizeof(buffer), f), "abc");
  EXPECT_EQ(fgets_slash(buffer, sizeof(buffer), f), nullptr);  // reaches the end
  EXPECT_EQ(fgets_slash(buffer, sizeof(buffer), f), nullptr);  // already at the end
  EXPECT_EQ(fgets_slash(nullptr, 100, f), nullptr);
  std::fclose(f);
}

}  // namespace
