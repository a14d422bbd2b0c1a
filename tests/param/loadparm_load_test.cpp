// Loading configurations: the global section and service sections, global only loads, the
// storing of each kind, parameter names ignoring case and blanks, the messages of unknown,
// deprecated and misplaced parameters, copies, includes (relative, absolute, with escapes,
// missing, looping, nested too deep), change detection, stops of the reader, loads that
// overlay earlier ones, lp_copy_service and lp_do_parameter. Every configuration loaded here
// also passes the round trip of its dump (see config_support.h).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/chartables_internal.h"
#include "param/config_support.h"
#include "param/loadparm_load.h"
#include "support/capture.h"
#include "support/user_db.h"
#include "zelko/charset.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/params.h"
#include "zelko/session.h"
#include "zelko/util.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

namespace {

using zelko::parameters::Globals;
using zelko::parameters::sDefault;
using zelko_test::LogCapture;
using zelko_test::ScopedEnv;
using zelko_test::UserDatabase;

// Registers the user database environment with gtest before any test runs; gtest owns the object,
// and the pointer is kept only so that the call happens at static initialisation.
[[maybe_unused]] const auto *const kUserDatabase =
    ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);

// Each test gets a fresh ConfigFiles, so its temporary directory lasts as long as the test, and
// every load made through it also checks the dump round trip.
class Loading : public ::testing::Test {
 protected:
  zelko_test::ConfigFiles files;
};

// A substring test, used on the captured log bodies.
bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Sets a file's modification time.
void set_mtime(const std::string &path, time_t seconds) {
  // The access and modification times are both set to the same whole second with no nanoseconds,
  // so a later write stamped with the current time always differs from it.
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The working directory changed for the lifetime of the object.
class ScopedDirectory {
 public:
  // Saves the current directory, then enters the given one; the include test needs this so that a
  // relative include name is resolved inside the temporary directory.
  explicit ScopedDirectory(const std::string &dir) {
    char here[PATH_MAX];
    EXPECT_NE(getcwd(here, sizeof(here)), nullptr);
    old_ = here;
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // Goes back to the saved directory so that later tests see the working directory they started
  // with.
  ~ScopedDirectory() { EXPECT_EQ(chdir(old_.c_str()), 0); }
  // Not copyable, so the saved directory is restored exactly once.
  ScopedDirectory(const ScopedDirectory &) = delete;
  ScopedDirectory &operator=(const ScopedDirectory &) = delete;

 private:
  std::string old_;
};

// ---- Sections. ----

// A name is found again by the words it was written in; that must follow the case map, under
// which a character the map makes NUL ends a name.
TEST(ParameterNames, WordsFoundBeforeFollowTheCaseMap) {
  // map_parameter gives the index of a known name or -1 for an unknown one.
  const int read_only = zelko::parameters::map_parameter("read only");
  ASSERT_GE(read_only, 0);
  {
    LogCapture log(0);
    // The same unknown name is looked up twice, so that a remembered miss must give the same
    // answer as the first lookup.
    EXPECT_EQ(zelko::parameters::map_parameter("read onlyq"), -1);
    EXPECT_EQ(zelko::parameters::map_parameter("read onlyq"), -1);
  }
  // With 'y' mapped to NUL, both "read onlyq" and "read only" end after "read onl" under the case
  // map, so they compare equal and the unknown name now finds the "read only" entry.
  upper_char_map[static_cast<unsigned char>('y')] = 0;
  // Tells the tables that the case maps changed; only after this can the earlier miss for "read
  // onlyq" give way to a hit.
  zelko::chartables::case_maps_changed();
  EXPECT_EQ(zelko::parameters::map_parameter("read onlyq"), read_only);
  // Restores the normal case maps, which also leaves later tests the usual tables; the name is
  // unknown again.
  charset_initialise();
  LogCapture log(0);
  EXPECT_EQ(zelko::parameters::map_parameter("read onlyq"), -1);
}

// Lines before any section header belong to the global section, and a per-service parameter there
// sets the default service (index -1), which a later service inherits.
TEST_F(Loading, LinesBeforeTheFirstSectionAreGlobal) {
  ASSERT_TRUE(
      files.load("workgroup = office\n"
                 "comment = every share\n"
                 "[share]\n"
                 "path = /srv/share\n"));
  // The workgroup is stored upper-cased.
  EXPECT_STREQ(lp_workgroup(), "OFFICE");
  EXPECT_STREQ(lp_comment(-1), "every share") << "a per-service parameter sets the default";
  const int share = lp_servicenumber("share");
  ASSERT_GE(share, 0);
  EXPECT_STREQ(lp_comment(share), "every share");
  EXPECT_STREQ(lp_pathname(share), "/srv/share");
  EXPECT_TRUE(lp_loaded());
}

// Every header that reads "global" or "globals" once case and blanks are ignored reopens the
// global section, even after a service section.
TEST_F(Loading, GlobalSectionsAreNamedIgnoringCaseAndBlanksAndContinue) {
  ASSERT_TRUE(
      files.load("[Global]\n"
                 "workgroup = first\n"
                 "[share]\n"
                 "path = /srv\n"
                 "[ glo bal ]\n"
                 "netbios aliases = alias\n"
                 "[GLOBALS]\n"
                 "os level = 33\n"));
  EXPECT_STREQ(lp_workgroup(), "FIRST");
  EXPECT_STREQ(lp_netbios_aliases(), "alias");
  EXPECT_EQ(lp_os_level(), 33);
  EXPECT_EQ(lp_servicenumber("glo bal"), -1);
  // None of the global headers made a service; IPC$ comes from the load's add_ipc argument, which
  // defaults to 1.
  EXPECT_EQ(lp_numservices(), 2) << "[share] and IPC$";
}

// A repeated section name, matched ignoring case and blanks, goes on with the existing service.
// The path is kept, the comment is overwritten, and there are three services: data, other and
// IPC$.
TEST_F(Loading, ASectionRepeatingANameGoesOnWithThatService) {
  ASSERT_TRUE(
      files.load("[data]\n"
                 "path = /srv/data\n"
                 "comment = one\n"
                 "[other]\n"
                 "path = /srv/other\n"
                 "[ DATA ]\n"
                 "comment = two\n"));
  const int data = lp_servicenumber("data");
  EXPECT_STREQ(lp_pathname(data), "/srv/data");
  EXPECT_STREQ(lp_comment(data), "two");
  EXPECT_EQ(lp_numservices(), 3);
}

// The first load makes [homes] with browseable = no. The global-only load then skips [new] and the
// [homes] comment, yet still builds alice from the user database and adds IPC$.
TEST_F(Loading, GlobalOnlySkipsServicesButAddsHomesAndIpc) {
  UserDatabase::set("alice:x:1001:100::/home/alice:/bin/false\n", "");
  ASSERT_TRUE(files.load("[homes]\nbrowseable = no\n"));
  const std::string path = files.write("global.conf",
                                       "[global]\n"
                                       "auto services = alice\n"
                                       "[new]\n"
                                       "path = /srv/new\n"
                                       "[homes]\n"
                                       "comment = changed\n");
  ASSERT_TRUE(files.load_file(path, 1));
  EXPECT_EQ(lp_servicenumber("new"), -1);
  EXPECT_STREQ(lp_comment(lp_servicenumber("homes")), "");
  const int alice = lp_servicenumber("alice");
  ASSERT_GE(alice, 0);
  EXPECT_STREQ(lp_pathname(alice), "/home/alice");
  EXPECT_FALSE(lp_browseable(alice) == 0) << "browseable comes from the default service";
  EXPECT_GE(lp_servicenumber("IPC$"), 0);
  // Empties the user database so that later tests see no users.
  UserDatabase::set("", "");
}

// ---- Values. ----

TEST_F(Loading, EachKindIsStoredAsItsParsingReadsIt) {
  // One line of configuration, the getter that reads the result back, and the value it must give.
  struct Case {
    const char *line;
    int (*read)();
    int expected;
  };
  // Worked readings from this table: "0799" is read as octal up to the first 9, giving 07. "abc"
  // for an integer gives 0. A bad enumeration such as "foo" leaves the default of 5. Blanks inside
  // "T R U E" are ignored. Only the first character of "^x" is taken.
  const Case cases[] = {
      {"protocol = lanman2", [] { return lp_maxprotocol(); }, 4},
      {"protocol = foo", [] { return lp_maxprotocol(); }, 5},  // unchanged, no message
      {"create mask = 0700", [] { return lp_create_mask(-1); }, 0700},
      {"create mask = xyz", [] { return lp_create_mask(-1); }, 0744},
      {"create mask = 0799", [] { return lp_create_mask(-1); }, 07},  // up to the first 9
      {"os level = 20abc", [] { return lp_os_level(); }, 20},
      {"max xmit = abc", [] { return lp_maxxmit(); }, 0},
      {"max xmit = -12", [] { return lp_maxxmit(); }, -12},
      {"writeable = yes", [] { return lp_readonly(-1); }, 0},
      {"writeable = maybe", [] { return lp_readonly(-1); }, 1},
      {"read only = No", [] { return lp_readonly(-1); }, 0},
      {"browseable = FALSE", [] { return lp_browseable(-1); }, 0},
      {"browseable = 0", [] { return lp_browseable(-1); }, 0},
      {"guest ok = T R U E", [] { return lp_guest_ok(-1); }, 1},
      {"security = Domain", [] { return lp_security(); }, 3},
      {"map to guest = bad user", [] { return lp_map_to_guest(); }, 1},
      {"mangling char = ^x", [] { return static_cast<int>(lp_magicchar(-1)); }, '^'},
      {"mangling char =", [] { return static_cast<int>(lp_magicchar(-1)); }, 0},
      {"set directory = yes", [] { return lp_no_set_dir(-1); }, 0},
      {"debug level = 0", [] { return DEBUGLEVEL; }, 0},
      {"keepalive = 17", [] { return keepalive; }, 17},
  };
  // Each case starts from a reset library, and the load's result is not asserted, because bad
  // values still load.
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    files.load(std::string(c.line) + "\n");
    EXPECT_EQ(c.read(), c.expected) << c.line;
  }
}

// Workgroup and netbios scope are upper-cased, while socket options are kept as written. The
// comment is stored with its quotes, and lp_comment reads it without them.
TEST_F(Loading, StringsAreConvertedAndUpperCasedByKind) {
  ASSERT_TRUE(
      files.load("workgroup = Mixed Case\n"
                 "netbios scope = scope.example\n"
                 "socket options = SO_KEEPALIVE IPTOS_LOWDELAY\n"
                 "comment = \"quoted\"\n"));
  EXPECT_STREQ(lp_workgroup(), "MIXED CASE");
  EXPECT_STREQ(global_scope, "SCOPE.EXAMPLE");
  EXPECT_STREQ(user_socket_options, "SO_KEEPALIVE IPTOS_LOWDELAY");
  EXPECT_STREQ(sDefault.comment, "\"quoted\"") << "stored as written";
  EXPECT_STREQ(lp_comment(-1), "quoted") << "read without the quotes";
}

// All four spellings reach the lock directory: case and blanks are ignored, and "lock dir" is
// accepted as a name too.
TEST_F(Loading, ParameterNamesIgnoreCaseAndBlanks) {
  for (const char *name : {"lock directory", "LOCKDIRECTORY", "Lock  Dir", "l o c k d i r"}) {
    zelko_test::reset_library_state();
    ASSERT_TRUE(files.load(std::string(name) + " = /var/run/x\n")) << name;
    EXPECT_STREQ(lp_lockdir(), "/var/run/x") << name;
  }
}

// Each case gives the messages that must all appear in the log, and optionally one text that must
// not.
TEST_F(Loading, MessagesOfUnknownDeprecatedAndMisplacedParameters) {
  struct Case {
    const char *text;
    std::vector<const char *> messages;  // in the log, each
    const char *absent;                  // not in the log; null: nothing to check
  };
  // "-valid" is only reported as ignored, never as unknown. A misplaced global and a badly formed
  // boolean are logged, yet the load still succeeds.
  const Case cases[] = {
      {"no such thing = 1\n",
       {"Unknown parameter encountered: \"no such thing\"\n",
        "Ignoring unknown parameter \"no such thing\"\n"},
       nullptr},
      {"-valid = no\n", {"Ignoring unknown parameter \"-valid\"\n"}, "Unknown parameter"},
      {"Packet Size = 9000\n", {"WARNING: The \"Packet Size\"option is deprecated\n"}, nullptr},
      {"[share]\npath = /srv\nworkgroup = elsewhere\n",
       {"Global parameter workgroup found in service section!\n"},
       nullptr},
      {"[share]\npath = /srv\nguest ok = perhaps\n",
       {"ERROR: Badly formed boolean in configuration file: \"perhaps\".\n"},
       nullptr},
  };
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    LogCapture log(3);
    EXPECT_TRUE(files.load(c.text)) << c.text;
    const std::string messages = log.bodies();
    for (const char *message : c.messages)
      EXPECT_TRUE(contains(messages, message)) << c.text << "\n" << messages;
    if (c.absent != nullptr) {
      EXPECT_FALSE(contains(messages, c.absent)) << c.text;
    }
  }
  // The state left behind is the last case's: the workgroup is at its default, and the badly
  // formed boolean left guest ok false for share.
  EXPECT_STREQ(lp_workgroup(), "WORKGROUP");
  EXPECT_FALSE(lp_guest_ok(lp_servicenumber("share")));
}

// At log level 3 a load reports each step, from initialising the globals through processing
// sections and parameters to adding IPC$.
TEST_F(Loading, ALoadLogsItsStepsAtTheirLevels) {
  LogCapture log(3);
  ASSERT_TRUE(files.load("[share]\npath = /srv\n"));
  const std::string messages = log.bodies();
  for (const char *message :
       {"Initialising global parameters\n", "Processing section \"[share]\"\n",
        "doing parameter path = /srv\n", "pm_process() returned Yes\n", "adding IPC service\n"})
    EXPECT_TRUE(contains(messages, message)) << message << "\n" << messages;
}

// ---- Copies. ----

TEST_F(Loading, CopyTakesWhatTheSectionHasNotSetItself) {
  // A copy takes only what the section has not set itself. [before] sets its path before the copy
  // and keeps it; [after] copies first and then overrides the path. Source names match ignoring
  // case. Copying itself or a missing source is logged, and the section keeps its default comment.
  LogCapture log(0);
  ASSERT_TRUE(
      files.load("[base]\n"
                 "path = /srv/base\n"
                 "comment = from base\n"
                 "browseable = no\n"
                 "[before]\n"
                 "path = /x\n"
                 "copy = BASE\n"
                 "[after]\n"
                 "copy = base\n"
                 "path = /y\n"
                 "[self]\n"
                 "path = /self\n"
                 "copy = self\n"
                 "[missing]\n"
                 "path = /m\n"
                 "copy = nowhere\n"));
  const int before = lp_servicenumber("before");
  EXPECT_STREQ(lp_pathname(before), "/x");
  EXPECT_STREQ(lp_comment(before), "from base");
  EXPECT_FALSE(lp_browseable(before));
  EXPECT_STREQ(lp_pathname(lp_servicenumber("after")), "/y");
  EXPECT_STREQ(lp_comment(lp_servicenumber("after")), "from base");
  const std::string messages = log.bodies();
  EXPECT_TRUE(contains(messages, "Can't copy service self - unable to copy self!\n"));
  EXPECT_TRUE(contains(messages, "Unable to copy service - source not found: nowhere\n"));
  EXPECT_STREQ(lp_comment(lp_servicenumber("missing")), "");
}

// A copy in [global] only logs a message; neither the default service nor the source changes.
TEST_F(Loading, ACopyInTheGlobalSectionDoesNothing) {
  LogCapture log(0);
  ASSERT_TRUE(
      files.load("[base]\n"
                 "path = /srv/base\n"
                 "comment = from base\n"
                 "[global]\n"
                 "copy = base\n"));
  EXPECT_STREQ(lp_comment(-1), "");
  EXPECT_STREQ(lp_comment(lp_servicenumber("base")), "from base");
  EXPECT_TRUE(contains(log.bodies(), "a copy outside a service section does nothing: base"));
}

// lp_copy_service with source -1 makes a service holding only default values, and with an unknown
// index such as 99 it adds nothing.
TEST_F(Loading, CopyServiceMakesANamedCopy) {
  ASSERT_TRUE(files.load("[base]\npath = /srv/base\ncomment = from base\n"));
  const int base = lp_servicenumber("base");
  lp_copy_service(base, "clone");
  const int clone = lp_servicenumber("clone");
  ASSERT_GE(clone, 0);
  EXPECT_STREQ(lp_pathname(clone), "/srv/base");
  EXPECT_STREQ(lp_comment(clone), "from base");
  lp_copy_service(-1, "empty");
  EXPECT_STREQ(lp_comment(lp_servicenumber("empty")), "") << "a section of its own only";
  const int count = lp_numservices();
  lp_copy_service(99, "never");
  EXPECT_EQ(lp_servicenumber("never"), -1);
  EXPECT_EQ(lp_numservices(), count);
  // The last section made is not checked until another one is; a path of its own keeps the
  // check (run when the dump is read) from adding one.
  lp_do_parameter(lp_servicenumber("empty"), "path", "/srv/empty");
  // The path given just above keeps the read-back check from adding one, so the dump reads back
  // the same.
  EXPECT_TRUE(zelko_test::dump_round_trips());
}

// ---- Includes. ----

TEST_F(Loading, IncludesRelativeAbsoluteAndWithEscapes) {
  // There are three forms of include: relative to the working directory, absolute, and with
  // %$(VAR) expanded from the environment.
  files.write("relative.conf", "comment = relative\n");
  const std::string absolute = files.write("absolute.conf", "os level = 65\n");
  files.write("escaped.conf", "netbios aliases = escaped\n");
  const ScopedEnv confdir("ZELKO_TEST_CONFDIR", files.path());
  const ScopedDirectory here(files.path());
  ASSERT_TRUE(
      files.load("include = relative.conf\n"
                 "include = " +
                 absolute +
                 "\n"
                 "include = %$(ZELKO_TEST_CONFDIR)/escaped.conf\n"
                 "workgroup = after\n"));
  EXPECT_STREQ(lp_comment(-1), "relative");
  EXPECT_EQ(lp_os_level(), 65);
  EXPECT_STREQ(lp_netbios_aliases(), "escaped");
  EXPECT_STREQ(lp_workgroup(), "AFTER");
  // The include setting keeps the last include, stored in its expanded form.
  EXPECT_STREQ(sDefault.include, (files.path() + "/escaped.conf").c_str())
      << "the expanded name is stored";
}

// A missing include is logged at level 2, and the lines after it are still read.
TEST_F(Loading, AMissingIncludeIsLoggedAndTheReadingGoesOn) {
  LogCapture log(2);
  const std::string missing = files.file("missing.conf");
  ASSERT_TRUE(files.load("include = " + missing + "\nworkgroup = after\n"));
  EXPECT_TRUE(contains(log.bodies(), "Can't find include file " + missing + "\n"));
  EXPECT_STREQ(lp_workgroup(), "AFTER");
}

// The [included] header inside the included file stays in force after the include returns, so the
// comment that follows goes to "included", not to "share".
TEST_F(Loading, AnIncludedSectionHeaderHoldsForTheRestOfTheIncludingFile) {
  const std::string inc = files.write("inc.conf", "[included]\npath = /srv/included\n");
  ASSERT_TRUE(
      files.load("[share]\n"
                 "path = /srv/share\n"
                 "include = " +
                 inc +
                 "\n"
                 "comment = where am I\n"));
  EXPECT_STREQ(lp_comment(lp_servicenumber("included")), "where am I");
  EXPECT_STREQ(lp_comment(lp_servicenumber("share")), "");
}

TEST_F(Loading, IncludeLoopsAreRefusedAndTheReadingGoesOn) {
  // %D in file texts and in the expected chain stands for the temporary directory.
  struct Case {
    const char *name;
    std::vector<std::pair<const char *, const char *>> files;  // name, text (%D: directory)
    const char *chain;                                         // %D: the directory
  };
  const Case cases[] = {
      {"itself",
       {{"main.conf", "include = %D/main.conf\nworkgroup = after\n"}},
       "%D/main.conf -> %D/main.conf"},
      {"through a link",
       {{"main.conf", "include = %D/link.conf\nworkgroup = after\n"}},
       "%D/main.conf -> %D/link.conf"},
      {"each other",
       {{"main.conf", "include = %D/b.conf\nworkgroup = after\n"},
        {"b.conf", "os level = 7\ninclude = %D/main.conf\nnetbios aliases = b\n"}},
       "%D/main.conf -> %D/b.conf -> %D/main.conf"},
  };
  // Replaces every %D in turn until find reports none left.
  const auto with_dir = [&](std::string text) {
    for (size_t at; (at = text.find("%D")) != std::string::npos;)
      text.replace(at, 2, files.path());
    return text;
  };
  // link.conf is a symlink to main.conf, so including it loops even though the name differs; the
  // refusal message names the link.
  ASSERT_EQ(symlink(files.file("main.conf").c_str(), files.file("link.conf").c_str()), 0);
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    for (const auto &[name, text] : c.files)
      files.write(name, with_dir(text));
    LogCapture log(0);
    EXPECT_TRUE(files.load_file(files.file("main.conf"))) << c.name;
    EXPECT_TRUE(contains(log.bodies(), "include loop refused: " + with_dir(c.chain) + "\n"))
        << c.name << "\n"
        << log.bodies();
    // In every case the line after the refused include is still read.
    EXPECT_STREQ(lp_workgroup(), "AFTER") << c.name;
  }
  // The last case: the included file goes on after its refusal.
  EXPECT_EQ(lp_os_level(), 7);
  EXPECT_STREQ(lp_netbios_aliases(), "b");
}

// The chain is main.conf, then f1 to f19; f20 is never written, but the depth limit stops the
// reading long before it.
TEST_F(Loading, IncludesNestDeeperThanSixteenFilesAreRefused) {
  // main.conf includes f1.conf, which includes f2.conf, and so on; each sets "os level".
  constexpr int kFiles = 20;
  // Writes f1 through f19, each setting its own number and including the next.
  for (int i = 1; i < kFiles; i++) {
    files.write("f" + std::to_string(i) + ".conf",
                "os level = " + std::to_string(i) +
                    "\ninclude = " + files.file("f" + std::to_string(i + 1) + ".conf") + "\n");
  }
  LogCapture log(0);
  EXPECT_TRUE(files.load("include = " + files.file("f1.conf") + "\nworkgroup = after\n"));
  // Sixteen files are read, so f15's include of f16 is the one refused and the os level stays 15.
  EXPECT_EQ(lp_os_level(), 15) << "main.conf and f1 to f15 are read: sixteen files";
  EXPECT_TRUE(contains(log.bodies(), "more than 16 files included in each other refused: "));
  EXPECT_TRUE(contains(log.bodies(), "f15.conf -> " + files.file("f16.conf") + "\n"));
  EXPECT_STREQ(lp_workgroup(), "AFTER");
}

// ---- Change detection. ----

TEST_F(Loading, AChangedConfigurationFileIsReportedOnce) {
  // Both files get an old modification time, so the rewrite below is bound to differ from the time
  // recorded at load.
  const std::string inc = files.write("inc.conf", "comment = one\n");
  const std::string main = files.write("main.conf", "include = " + inc + "\n");
  set_mtime(inc, 1000000);
  set_mtime(main, 1000000);
  ASSERT_TRUE(files.load_file(main));
  EXPECT_FALSE(lp_file_list_changed());

  zelko_test::write_file(inc, "comment = two\n");  // now, to the nanosecond
  // A change is reported once; the second query finds the new time already recorded.
  EXPECT_TRUE(lp_file_list_changed());
  EXPECT_FALSE(lp_file_list_changed()) << "each change once";
  set_mtime(main, 2000000);
  EXPECT_TRUE(lp_file_list_changed());
  EXPECT_FALSE(lp_file_list_changed());
  // A file that has vanished also counts as a change.
  ASSERT_EQ(unlink(inc.c_str()), 0);
  EXPECT_TRUE(lp_file_list_changed()) << "a file that went away";
}

// An include name containing %m is expanded again at each check, so changing the remote machine
// from pc1 to pc2 points at inc.pc2, whose different modification time is reported. Log level 6
// captures the debug messages.
TEST_F(Loading, AFileNameWithEscapesIsCheckedAsItExpandsNow) {
  const std::string pc1 = files.write("inc.pc1", "comment = pc1\n");
  const std::string pc2 = files.write("inc.pc2", "comment = pc2\n");
  set_mtime(pc1, 1000000);
  set_mtime(pc2, 2000000);
  set_remote_machine("pc1");
  LogCapture log(6);
  ASSERT_TRUE(files.load("include = " + files.path() + "/inc.%m\n"));
  EXPECT_STREQ(lp_comment(-1), "pc1");
  EXPECT_FALSE(lp_file_list_changed());
  set_remote_machine("pc2");
  EXPECT_TRUE(lp_file_list_changed());
  EXPECT_TRUE(
      contains(log.bodies(), "file " + files.path() + "/inc.%m -> " + pc2 + "  last mod_time: "));
  EXPECT_TRUE(contains(log.bodies(), "file " + pc2 + " modified: "));
}

// ---- Stops and overlays. ----

TEST_F(Loading, AStoppedReadingKeepsWhatWasReadAndFinishesTheLoad) {
  // A line with no name stops the reader. The load returns false, keeps the workgroup read before
  // the stop, never reads os level 99 (so the default 20 stays), yet still finishes: it is loaded,
  // IPC$ exists and a server announce is set.
  EXPECT_FALSE(
      files.load("workgroup = before\n"
                 "= no name\n"
                 "os level = 99\n"));
  EXPECT_STREQ(lp_workgroup(), "BEFORE");
  EXPECT_EQ(lp_os_level(), 20);
  EXPECT_TRUE(lp_loaded());
  EXPECT_GE(lp_servicenumber("IPC$"), 0);
  EXPECT_NE(lp_default_server_announce(), 0u);
  // A file that does not exist also makes the load return false.
  EXPECT_FALSE(files.load_file(files.file("does-not-exist.conf")));
}

// A second load overlays the first. Log file keeps its value, logon drive and workgroup return to
// their defaults, share keeps its comment and gains browseable = no, and the new service inherits
// the earlier default comment.
TEST_F(Loading, ALaterLoadOverlaysTheEarlierOne) {
  ASSERT_TRUE(
      files.load("log file = /var/log/zelko.%m\n"
                 "logon drive = H:\n"
                 "workgroup = first\n"
                 "comment = default one\n"
                 "[share]\n"
                 "path = /srv/share\n"
                 "comment = share one\n"));
  ASSERT_TRUE(
      files.load("[share]\n"
                 "browseable = no\n"
                 "[new]\n"
                 "path = /srv/new\n",
                 "second.conf"));
  EXPECT_STREQ(Globals.log_file, "/var/log/zelko.%m") << "not reset by a load";
  EXPECT_STREQ(lp_logon_drive(), "") << "reset by every load";
  EXPECT_STREQ(lp_workgroup(), "WORKGROUP");
  const int share = lp_servicenumber("share");
  EXPECT_STREQ(lp_comment(share), "share one");
  EXPECT_FALSE(lp_browseable(share));
  EXPECT_STREQ(lp_comment(lp_servicenumber("new")), "default one") << "the default service stays";
}

// When in a client, wins support makes the WINS server this host; in_client is cleared before the
// reset so that the second load, and later tests, run as a server.
TEST_F(Loading, AClientServingWinsLooksForItOnThisHost) {
  in_client = 1;
  ASSERT_TRUE(files.load("wins support = yes\n"));
  EXPECT_STREQ(lp_wins_server(), "127.0.0.1");
  in_client = 0;
  zelko_test::reset_library_state();
  ASSERT_TRUE(files.load("wins support = yes\n"));
  EXPECT_STREQ(lp_wins_server(), "");
}

// With save_defaults set, a dump that hides defaults lists only what the file set, and reading
// that dump back gives the same text.
TEST_F(Loading, SavedDefaultsLeaveTheDumpWithWhatTheFileSets) {
  const std::string path = files.write("main.conf",
                                       "workgroup = office\n"
                                       "[share]\n"
                                       "path = /srv/share\n");
  ASSERT_TRUE(lp_load(path.c_str(), 0, 1, 0));
  const std::string first = zelko_test::dump_without_defaults();
  EXPECT_EQ(first,
            "# Global parameters\n[global]\n"
            "\tworkgroup = OFFICE\n"
            "\n[share]\n"
            "\tpath = /srv/share\n");
  zelko_test::reset_library_state();
  ASSERT_TRUE(lp_load(files.write("dump.conf", first).c_str(), 0, 1, 0));
  EXPECT_EQ(zelko_test::dump_without_defaults(), first);
}

// lp_do_parameter returns true even for a misplaced or unknown name. Index -1 sets the default
// service and the globals; a service index refuses global parameters.
TEST_F(Loading, DoParameterSetsTheGlobalsTheDefaultServiceOrAService) {
  ASSERT_TRUE(files.load("[share]\npath = /srv\n"));
  const int share = lp_servicenumber("share");
  EXPECT_TRUE(lp_do_parameter(-1, "comment", "for all"));
  EXPECT_TRUE(lp_do_parameter(share, "comment", "for share"));
  EXPECT_TRUE(lp_do_parameter(share, "workgroup", "refused"));
  EXPECT_TRUE(lp_do_parameter(-1, "no such", "x"));
  EXPECT_STREQ(lp_comment(-1), "for all");
  EXPECT_STREQ(lp_comment(share), "for share");
  EXPECT_STREQ(lp_workgroup(), "WORKGROUP");
}

// ---- The sample configuration of the README. ----

TEST_F(Loading, TheSampleConfiguration) {
  // The sample file is read from the source tree, and its loading also passes the round trip.
  ASSERT_TRUE(files.load_file(ZELKO_SOURCE_DIR "/data/sample.conf"));
  EXPECT_STREQ(lp_workgroup(), "OFFICE");
  const int projects = lp_servicenumber("projects");
  ASSERT_GE(projects, 0);
  EXPECT_STREQ(lp_pathname(projects), "/srv/projects");
  EXPECT_FALSE(lp_readonly(projects));
  const int printers = lp_servicenumber("printers");
  ASSERT_GE(printers, 0);
  EXPECT_TRUE(lp_print_ok(printers));
}

}  // namespace
