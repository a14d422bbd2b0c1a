// The services: names compared ignoring case and blanks, creation from a template, reuse of
// removed slots, lookups that prefer the highest number, the checks of a finished service,
// the automatic services, removal, numbers that name no service; the dumps with their saved
// defaults; the server type bits.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "lib/failing_malloc.h"
#include "lib/util_str_internal.h"
#include "param/config_support.h"
#include "param/loadparm_load.h"
#include "support/capture.h"
#include "support/user_db.h"
#include "zelko/charset.h"
#include "zelko/loadparm.h"
#include "zelko/util_str.h"

namespace {

using zelko::parameters::add_a_service;
using zelko::parameters::getservicebyname;
using zelko::parameters::Globals;
using zelko::parameters::parm_table;
using zelko::parameters::sDefault;
using zelko::parameters::service_ok;
using zelko::parameters::service_settings;
using zelko::parameters::ServicePtrs;
using zelko::parameters::strwicmp;
using zelko_test::LogCapture;
using zelko_test::UserDatabase;

[[maybe_unused]] const auto *const kUserDatabase =
    ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);

// The settings as a first load leaves them before reading a file.
class Services : public ::testing::Test {
 protected:
  // Every test starts from the settings a first load sets up. The table-driven tests call
  // reset_library_state and then SetUp again, so each case gets an empty table and its first
  // service lands in slot 0.
  void SetUp() override {
    zelko::parameters::init_globals();
    zelko::parameters::init_locals();
  }

  // Dereferences the slot without any check, so snum must name a slot that has a record. Removed
  // slots keep theirs: the kill test still reads ServicePtrs[3] after releasing it.
  static service_settings &service(int snum) { return *ServicePtrs[snum]; }

  // Uses sDefault as the template. The result is the new slot, the slot of an existing service
  // whose name matches ignoring case and blanks, or -1 when the array could not grow.
  static int add(const char *name) { return add_a_service(sDefault, name); }
};

// Walks the table up to the entry with a null name and matches exactly, case included. On a miss
// it records a non-fatal failure and returns entry 0, so the caller still gets a usable reference.
parm_entry &entry_named(const char *name) {
  for (int i = 0; parm_table[i].name != nullptr; i++)
    if (std::string(parm_table[i].name) == name) return parm_table[i];
  ADD_FAILURE() << "no entry " << name;
  return parm_table[0];
}

// Captures what lp_dump_one writes for a single service. A number that names no service yields an
// empty string.
std::string dump_of(int snum) {
  return zelko_test::written_text([snum](FILE *f) { lp_dump_one(f, 0, snum); });
}

// ---- Names. ----

TEST(ServiceNames, ComparedIgnoringCaseAndBlanks) {
  struct Case {
    const char *a;
    const char *b;
    bool equal;
  };
  // Spaces and tabs are dropped before comparing, so "" equals "   ". A prefix is never equal in
  // either order, and punctuation is compared as it is, so '-' and '_' differ.
  const Case cases[] = {
      {"Home Dirs", "homedirs", true},
      {"HOME DIRS", "home dirs", true},
      {" home\tdirs ", "HOMEDIRS", true},
      {"homes", "home", false},
      {"home", "homes", false},
      {"", "   ", true},
      {"a-b", "A_B", false},
  };
  // Only whether the result is zero is checked here, not its sign.
  for (const Case &c : cases)
    EXPECT_EQ(strwicmp(c.a, c.b) == 0, c.equal) << '"' << c.a << "\" \"" << c.b << '"';
  // Null equals null and sorts before any string; a string sorts after null.
  EXPECT_EQ(strwicmp(nullptr, nullptr), 0);
  EXPECT_LT(strwicmp(nullptr, "a"), 0);
  EXPECT_GT(strwicmp("a", nullptr), 0);
}

// ---- Creating services. ----

TEST_F(Services, ANewServiceCopiesItsTemplateAndANameFindsTheExistingOne) {
  // The template is given a path and a writable flag first, so the copy can show it inherited
  // both.
  const int base = add("base");
  string_set(&service(base).path, "/srv/base");
  service(base).read_only = false;
  const int copy = lp_add_service("copy", base);
  ASSERT_GE(copy, 0);
  EXPECT_NE(copy, base);
  EXPECT_STREQ(lp_pathname(copy), "/srv/base");
  EXPECT_FALSE(lp_readonly(copy));
  EXPECT_STREQ(lp_servicename(copy), "copy");
  // Compares the pointers, not the text: the copy owns a separate allocation.
  EXPECT_NE(service(copy).path, service(base).path) << "strings are copies of their own";

  // The same name, ignoring case and blanks, is the existing service, left as it is.
  string_set(&service(copy).comment, "kept");
  // "C O P Y" loses its blanks and case and so matches "copy". The kept comment shows the existing
  // record was not copied again from the template.
  EXPECT_EQ(add("C O P Y"), copy);
  EXPECT_EQ(lp_add_service("COPY", base), copy);
  EXPECT_STREQ(lp_comment(copy), "kept");
  EXPECT_EQ(lp_numservices(), 2);
}

TEST_F(Services, ARemovedSlotIsReusedByTheNextNewService) {
  // These fill slots 0 to 3.
  for (const char *name : {"s0", "s1", "s2", "s3"})
    add(name);
  // Slot 2 is freed before slot 1, yet new1 gets 1. The lowest free slot is taken, not the one
  // freed last.
  lp_remove_service(2);
  lp_remove_service(1);
  EXPECT_FALSE(lp_snum_ok(2));
  // A removed service is found by neither lookup.
  EXPECT_EQ(lp_servicenumber("s2"), -1);
  EXPECT_EQ(getservicebyname("s2", nullptr), -1);
  EXPECT_EQ(add("new1"), 1) << "the lowest free slot first";
  EXPECT_EQ(add("new2"), 2);
  // Slots 1 and 2 are filled again, so the next new service goes past the end to slot 4 and the
  // count grows from 4 to 5.
  EXPECT_EQ(add("new4"), 4);
  EXPECT_EQ(lp_numservices(), 5);
  EXPECT_STREQ(lp_servicename(2), "new2");
  EXPECT_EQ(getservicebyname("NEW2", nullptr), 2);
}

TEST_F(Services, ManyServicesAreEachFoundByName) {
  constexpr int kCount = 1000;
  // ASSERT stops at the first mismatch, since every later number would be off as well.
  for (int i = 0; i < kCount; i++)
    ASSERT_EQ(add(("share " + std::to_string(i)).c_str()), i);
  // Samples every 37th number: 0, 37, ..., 999. The getservicebyname key has no blank because that
  // lookup ignores blanks. lp_servicenumber gets "Share i" with its blank because it counts them.
  for (int i = 0; i < kCount; i += 37) {
    const std::string name = "SHARE" + std::to_string(i);
    EXPECT_EQ(getservicebyname(name.c_str(), nullptr), i);
    EXPECT_EQ(lp_servicenumber(("Share " + std::to_string(i)).c_str()), i);
  }
  // One past the last number, so no service has this name.
  EXPECT_EQ(getservicebyname("share 1000", nullptr), -1);
}

TEST_F(Services, LookupsPreferTheHighestNumberAndFollowTheCaseMap) {
  // Two names that become equal when the case map pairs 0xe0 with 0xc0.
  const int low = add("x\xe0");
  const int high = add("x\xc0");
  // Before the case map is changed the two names differ, so each lookup finds the service of its
  // own name.
  EXPECT_EQ(getservicebyname("x\xe0", nullptr), low);
  EXPECT_EQ(lp_servicenumber("x\xe0"), low);
  // After this call both names match "x\xe0", and both lookups must pick the higher number.
  add_char_string("0xe0:0xc0");
  EXPECT_EQ(getservicebyname("x\xe0", nullptr), high);
  EXPECT_EQ(lp_servicenumber("x\xe0"), high);
  // A third name matching both returns the highest existing number instead of adding a service.
  EXPECT_EQ(add("X\xe0"), high) << "a new section goes on with the highest";
}

TEST_F(Services, ServiceNumberComparesNamesWithTheirBlanks) {
  // lp_servicenumber ignores case but not blanks; getservicebyname ignores both.
  const int snum = add("my share");
  EXPECT_EQ(lp_servicenumber("MY SHARE"), snum);
  EXPECT_EQ(lp_servicenumber("myshare"), -1) << "blanks count";
  EXPECT_EQ(getservicebyname("myshare", nullptr), snum) << "blanks do not";
  LogCapture log;
  EXPECT_EQ(lp_servicenumber("nowhere"), -1);
  // A miss in lp_servicenumber is logged with the name that was asked for.
  EXPECT_NE(log.bodies().find("lp_servicenumber: couldn't find nowhere\n"), std::string::npos);
}

TEST_F(Services, GetservicebynameCopiesTheServiceFound) {
  const int snum = add("source");
  string_set(&service(snum).comment, "from source");
  // The destination must be initialised before the lookup copies into it, and freed afterwards.
  service_settings copy;
  zelko::parameters::init_service(copy);
  EXPECT_EQ(getservicebyname("SOURCE", &copy), snum);
  EXPECT_STREQ(copy.comment, "from source");
  // The copy receives a copy map as well as the values.
  ASSERT_NE(copy.copy_allowed, nullptr);
  zelko::parameters::free_service(&copy);
}

// A whole copy takes every per-service value, as a copy that may take each one does: plain
// values as they are, strings as copies of their own (upper-case strings upper-cased), and the
// copy map.
TEST_F(Services, AWholeCopyTakesEveryValueAsAFieldByFieldCopyDoes) {
  service_settings source;
  zelko::parameters::init_service(source);
  // Gives each per-service value a number of its own taken from its table index, so that a field
  // copied from the wrong place would show. For example, index 12 gets "value 12", the char 'm' or
  // the int 1012. Buffer strings and separators are left untouched, and every other kind is
  // written as an int.
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.storage == nullptr || entry.scope != PARM_SCOPE_LOCAL) continue;
    void *field = zelko::parameters::field_in(source, entry);
    switch (entry.kind) {
      case PARM_STRING:
      case PARM_UPPER_STRING:
        string_set(static_cast<char **>(field), ("value " + std::to_string(i)).c_str());
        break;
      case PARM_CHAR:
        *static_cast<char *>(field) = static_cast<char>('a' + i % 26);
        break;
      case PARM_BUFFER_STRING:
      case PARM_UPPER_BUFFER_STRING:
      case PARM_SEPARATOR:
        break;
      default:
        *static_cast<int *>(field) = 1000 + i;
        break;
    }
  }
  // Changes the source's copy map so that the comparison at the end can show the map was carried
  // over.
  zelko::parameters::forbid_copy(source.copy_allowed, 3, 9);
  // A map with every bit set lets the field-by-field copy take each value.
  std::vector<unsigned char> every_slot(zelko::parameters::kCopyMapBytes, 0xff);
  service_settings whole;
  service_settings by_field;
  zelko::parameters::init_service(whole);
  zelko::parameters::init_service(by_field);
  // A null map asks for the whole copy; the next call copies field by field under the full map.
  zelko::parameters::copy_service(whole, source, nullptr);
  zelko::parameters::copy_service(by_field, source, every_slot.data());
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.storage == nullptr || entry.scope != PARM_SCOPE_LOCAL) continue;
    // Buffer strings were never filled, so they are not compared.
    if (entry.kind == PARM_BUFFER_STRING || entry.kind == PARM_UPPER_BUFFER_STRING) continue;
    const void *copied = zelko::parameters::field_in(std::as_const(whole), entry);
    EXPECT_TRUE(zelko::parameters::equal_parameter(
        entry.kind, copied, zelko::parameters::field_in(std::as_const(by_field), entry)))
        << entry.name;
    EXPECT_TRUE(zelko::parameters::equal_parameter(
        entry.kind, copied, zelko::parameters::field_in(std::as_const(source), entry)))
        << entry.name;
    if (entry.kind == PARM_STRING || entry.kind == PARM_UPPER_STRING) {
      const char *text = *static_cast<char *const *>(copied);
      // Equal text at different addresses means the string was copied, not shared.
      EXPECT_NE(text, *static_cast<char *const *>(
                          zelko::parameters::field_in(std::as_const(source), entry)))
          << entry.name << ": a copy of its own";
      if (entry.kind == PARM_UPPER_STRING) {
        // An upper-case string reads back upper-cased, e.g. "value 12" as "VALUE 12".
        EXPECT_STREQ(text, ("VALUE " + std::to_string(i)).c_str());
      }
    }
  }
  ASSERT_NE(whole.copy_allowed, nullptr);
  EXPECT_EQ(std::memcmp(whole.copy_allowed, source.copy_allowed, zelko::parameters::kCopyMapBytes),
            0);
  // init_service allocated all three records, so each one is freed.
  zelko::parameters::free_service(&source);
  zelko::parameters::free_service(&whole);
  zelko::parameters::free_service(&by_field);
}

// The default service's default texts are shared with every new service rather than copied;
// a service that sets one gets its own text, and the default and the other services keep
// theirs. Removing and resetting services never frees a shared text.
TEST_F(Services, DefaultTextsAreSharedUntilAServiceSetsItsOwn) {
  ASSERT_STREQ(sDefault.print_command, "lpr -r -P%p %s");
  // The starting default text must be shared for the pointer checks below to mean anything.
  ASSERT_TRUE(zelko::strings::is_shared_text(sDefault.print_command));
  const int first = add("first");
  const int second = add("second");
  // Equal pointers, not just equal text, show the new services share the default's text.
  EXPECT_EQ(service(first).print_command, sDefault.print_command);
  EXPECT_EQ(service(second).fstype, sDefault.fstype);
  // Setting the value on one service gives it its own text. The default and the second service
  // still hold the original.
  ASSERT_TRUE(lp_do_parameter(first, "print command", "lp %s"));
  EXPECT_STREQ(service(first).print_command, "lp %s");
  EXPECT_STREQ(service(second).print_command, "lpr -r -P%p %s");
  EXPECT_STREQ(sDefault.print_command, "lpr -r -P%p %s");
  lp_remove_service(second);
  // The slot freed by the removal is reused, and the new record shares the default's text again.
  EXPECT_EQ(add("third"), second);  // the removed slot, its strings released, again
  EXPECT_EQ(service(second).print_command, sDefault.print_command);
  // After a full reset and reinit, the default text still reads correctly, so neither the removal
  // nor the reset freed the shared text.
  zelko::parameters::reset();
  zelko::parameters::init_globals();
  zelko::parameters::init_locals();
  EXPECT_STREQ(sDefault.print_command, "lpr -r -P%p %s");
}

TEST_F(Services, WhenMemoryRunsOutNoServiceIsAddedAndTheOthersStay) {
  // Without control of the allocator, no allocation can be made to fail.
  if (!failing_malloc::kCanFailMalloc) GTEST_SKIP() << "the sanitizer owns the allocator";
  for (int i = 0; i < 16; i++)
    add(("s" + std::to_string(i)).c_str());
  // The next allocation fails. With 16 services the array has to grow, so the add cannot succeed.
  failing_malloc::fail_after(0);  // the array of services is full: it must grow
  const int result = add("one more");
  failing_malloc::reset();
  // The failed add returns -1 and leaves both the count and the existing services unchanged.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(lp_numservices(), 16);
  EXPECT_STREQ(lp_servicename(15), "s15");
  // Once allocation works again, the same name is added at slot 16.
  EXPECT_EQ(add("one more"), 16);
}

TEST_F(Services, ResetNumberOfServicesStartsAgainAtZero) {
  add("first");
  add("second");
  // Only the count is reset. The old records stay, but lookups no longer reach them.
  lp_resetnumservices();
  EXPECT_EQ(lp_numservices(), 0);
  EXPECT_EQ(lp_servicenumber("first"), -1);
  EXPECT_EQ(add("again"), 0);
  // "second" gets slot 1 rather than matching its old record.
  EXPECT_EQ(add("second"), 1) << "the old records are not services any more";
  EXPECT_EQ(lp_numservices(), 2);
}

// ---- The checks of a finished service. ----

TEST_F(Services, ServiceOkChecksNamePrintersAndPath) {
  zelko_test::TempDir tmp;
  // Pointing TMPDIR at a temporary directory gives a path-less share a directory to fall back on.
  const zelko_test::ScopedEnv tmpdir("TMPDIR", tmp.path());
  const std::string no_path = "No path in service share - using " + tmp.path() + "\n";
  struct Case {
    const char *name;  // null: a service without a name
    bool printable;
    const char *path;
    bool ok;
    const char *message;  // expected in the log; null: none at level 0
    const char *path_after;
    bool printable_after;
  };
  // A share with an empty path gets the temporary directory and a message, while "homes" keeps its
  // empty path silently. A printers service is made printable with a warning, whatever the case of
  // its name. A nameless service fails with an internal-error message.
  const Case cases[] = {
      {"share", false, "/srv", true, nullptr, "/srv", false},
      {"share", false, "", true, no_path.c_str(), tmp.path().c_str(), false},
      {"homes", false, "", true, nullptr, "", false},
      {"Printers", false, "/spool", true, "WARNING: [Printers] service MUST be printable!\n",
       "/spool", true},
      {"printers", true, "/spool", true, nullptr, "/spool", true},
      {nullptr, false, "/srv", false,
       "The following message indicates an internal error:\nNo service name in service entry.\n",
       "/srv", false},
  };
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    SetUp();
    // Captures at level 0; a case with no message expects nothing at all at that level.
    LogCapture log(0);
    const int snum = add(c.name);
    // The path and the print flag are set after the add, so only service_ok can change them.
    string_set(&service(snum).path, c.path);
    service(snum).print_ok = c.printable;
    const std::string what = c.name != nullptr ? c.name : "(no name)";
    EXPECT_EQ(service_ok(snum), c.ok) << what;
    const std::string messages = log.bodies();
    if (c.message != nullptr) {
      EXPECT_NE(messages.find(c.message), std::string::npos) << what << ": " << messages;
    } else {
      EXPECT_EQ(messages, "") << what;
    }
    EXPECT_STREQ(service(snum).path, c.path_after) << what;
    EXPECT_EQ(service(snum).print_ok != 0, c.printable_after) << what;
  }
}

TEST_F(Services, AnUnavailableServiceIsNotedAtLevelOne) {
  const int snum = add("off");
  string_set(&service(snum).path, "/srv");
  // An unavailable service still passes service_ok but is noted in the level 1 log, and lp_snum_ok
  // then refuses it.
  service(snum).available = false;
  LogCapture log(1);
  EXPECT_TRUE(service_ok(snum));
  EXPECT_NE(log.bodies().find("NOTE: Service off is flagged unavailable.\n"), std::string::npos);
  EXPECT_FALSE(lp_snum_ok(snum));
}

// ---- Automatic services. ----

TEST_F(Services, AHomeServiceTakesTheHomeDirectoryUnlessItHasAPathOfItsOwn) {
  const int homes = add("homes");
  // The template has an empty comment and is not browseable. The home gets a generated comment and
  // takes browseable from the default service.
  string_set(&service(homes).comment, "");
  service(homes).browseable = false;  // the template's; the home takes the default's
  sDefault.available = true;
  LogCapture log(3);
  // Adds a service named after the user, with the given home directory as its path, and logs it at
  // level 3.
  ASSERT_TRUE(lp_add_home("alice", homes, "/home/alice"));
  const int alice = lp_servicenumber("alice");
  ASSERT_GE(alice, 0);
  EXPECT_STREQ(lp_pathname(alice), "/home/alice");
  EXPECT_STREQ(lp_comment(alice), "Home directory of alice");
  EXPECT_TRUE(lp_browseable(alice));
  EXPECT_NE(log.bodies().find("adding home directory alice at /home/alice\n"), std::string::npos);

  // An existing service keeps a path of its own and its comment.
  string_set(&service(alice).path, "/elsewhere");
  string_set(&service(alice).comment, "mine");
  // The name matches the existing service regardless of case. Its own path and comment survive the
  // new home directory.
  ASSERT_TRUE(lp_add_home("ALICE", homes, "/home/alice2"));
  EXPECT_STREQ(lp_pathname(alice), "/elsewhere");
  EXPECT_STREQ(lp_comment(alice), "mine");
  // ... but a path equal to the default service's is replaced.
  string_set(&sDefault.path, "/default");
  // This path equals the default's when case is ignored, so lp_add_home replaces it.
  string_set(&service(alice).path, "/DEFAULT");
  ASSERT_TRUE(lp_add_home("alice", homes, "/home/alice3"));
  EXPECT_STREQ(lp_pathname(alice), "/home/alice3");
  // Only homes and alice exist; the repeated adds reused alice.
  EXPECT_EQ(lp_numservices(), 2);
}

TEST_F(Services, TheIpcService) {
  // The %h escape lets the later check show that the comment stores the server string unexpanded.
  string_set(&Globals.server_string, "Files on %h");
  sDefault.browseable = false;
  {
    // TMPDIR is changed only around the add. The path still reads /var/tmp afterwards, so it was
    // copied when the service was created.
    const zelko_test::ScopedEnv tmpdir("TMPDIR", "/var/tmp");
    ASSERT_TRUE(zelko::parameters::lp_add_ipc());
  }
  const int snum = lp_servicenumber("ipc$");
  ASSERT_GE(snum, 0);
  EXPECT_STREQ(lp_pathname(snum), "/var/tmp");
  EXPECT_STREQ(service(snum).comment, "IPC Service (Files on %h)") << "the escapes stay stored";
  EXPECT_STREQ(lp_fstype(snum), "IPC");
  EXPECT_STREQ(lp_username(snum), "");
  EXPECT_FALSE(lp_status(snum));
  EXPECT_EQ(lp_max_connections(snum), 0);
  EXPECT_TRUE(lp_snum_ok(snum));
  EXPECT_TRUE(lp_readonly(snum));
  EXPECT_FALSE(lp_guest_only(snum));
  EXPECT_TRUE(lp_guest_ok(snum));
  EXPECT_FALSE(lp_print_ok(snum));
  // Browseable follows the default service, which was set to false above.
  EXPECT_FALSE(lp_browseable(snum));
}

TEST_F(Services, PrinterServicesComeFromThePrintersService) {
  lp_add_one_printer("laser", "the laser");
  // With no [printers] service there is no template, so nothing is added.
  EXPECT_EQ(lp_numservices(), 0) << "no [printers] service to add it from";

  const int printers = add("printers");
  // Unavailable and oplocks on in the template. The printer inherits availability but has oplocks
  // forced off, together with printing on, read-only off and share modes off.
  service(printers).available = false;
  service(printers).oplocks = true;
  lp_add_one_printer("laser", "the laser");
  const int laser = lp_servicenumber("laser");
  ASSERT_GE(laser, 0);
  EXPECT_STREQ(lp_printername(laser), "laser");
  EXPECT_STREQ(lp_comment(laser), "the laser");
  EXPECT_TRUE(lp_print_ok(laser));
  EXPECT_FALSE(lp_readonly(laser));
  EXPECT_FALSE(lp_share_modes(laser));
  EXPECT_FALSE(lp_oplocks(laser));
  EXPECT_FALSE(lp_snum_ok(laser)) << "available stays as in the template";

  lp_add_one_printer("LASER", "another");
  // A case-insensitive name match leaves the existing printer untouched.
  EXPECT_STREQ(lp_comment(laser), "the laser") << "an existing printer is left alone";
  ASSERT_TRUE(lp_add_printer("ink", printers));
  EXPECT_STREQ(lp_comment(lp_servicenumber("ink")), "From Printcap");
}

TEST_F(Services, AutoServicesAddHomesForUsersWithAHomeDirectory) {
  // A user database with alice, carol and dave, and no bob.
  UserDatabase::set(
      "alice:x:1001:100::/home/alice:/bin/false\n"
      "carol:x:1003:100::/home/carol:/bin/false\n"
      "dave:x:1004:100::/home/dave:/bin/false\n",
      "");
  // The list mixes commas, blanks, semicolons, colons and, later, a tab, all of which separate
  // names here. Without a [homes] template nothing is added.
  zelko::parameters::lp_add_auto_services("alice, bob;carol:dave");
  EXPECT_EQ(lp_numservices(), 0) << "no [homes] service";

  const int homes = add("homes");
  const int carol = add("carol");
  string_set(&service(carol).path, "/srv/carol");
  zelko::parameters::lp_add_auto_services("alice, bob;carol\tdave");
  const int alice = lp_servicenumber("alice");
  ASSERT_GE(alice, 0);
  EXPECT_STREQ(lp_pathname(alice), "/home/alice");
  EXPECT_EQ(lp_servicenumber("bob"), -1) << "no such user";
  // Carol already names a service, so her home is not applied and her path stays.
  EXPECT_STREQ(lp_pathname(carol), "/srv/carol") << "a service of that name exists";
  EXPECT_GE(lp_servicenumber("dave"), 0);
  // homes, carol, alice and dave; bob has no user entry.
  EXPECT_EQ(lp_numservices(), 4);
  EXPECT_EQ(homes, 0);
  zelko::parameters::lp_add_auto_services(nullptr);
  // Empties the user database so the users do not carry over into later tests.
  UserDatabase::set("", "");
}

// ---- Removing services. ----

TEST_F(Services, KillUnusedRemovesWhatTheTestDoesNotKeep) {
  for (const char *name : {"keep0", "drop1", "keep2", "drop3"})
    add(name);
  // The callback keeps even slot numbers by returning 1 and removes the odd ones.
  lp_killunused([](int snum) { return snum % 2 == 0 ? 1 : 0; });
  EXPECT_TRUE(lp_snum_ok(0));
  EXPECT_FALSE(lp_snum_ok(1));
  EXPECT_TRUE(lp_snum_ok(2));
  // A removed slot has its name released to null.
  EXPECT_EQ(ServicePtrs[3]->service_name, nullptr) << "released";
  // The lowest freed slot, 1, is reused first.
  EXPECT_EQ(add("new"), 1);
  // A null callback removes every service, as the loop below confirms.
  lp_killunused(nullptr);
  for (int i = 0; i < lp_numservices(); i++)
    EXPECT_FALSE(lp_snum_ok(i)) << i;
  EXPECT_EQ(lp_servicenumber("keep0"), -1);
}

// ---- Numbers that name no service. ----

TEST_F(Services, ANumberThatNamesNoServiceIsRefusedEverywhere) {
  const int live = add("live");
  const int removed = add("removed");
  string_set(&service(live).path, "/srv/live");
  lp_remove_service(removed);
  // The numbers cover negative values, a removed slot, a number past the count and a very large
  // number.
  for (const int bad : {-1, -2, removed, 7, 1 << 30}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(lp_add_service("x", bad), -1);
    EXPECT_FALSE(lp_add_home("x", bad, "/home/x"));
    EXPECT_FALSE(lp_add_printer("x", bad));
    EXPECT_FALSE(lp_snum_ok(bad));
    EXPECT_FALSE(service_ok(bad));
    EXPECT_EQ(dump_of(bad), "");
    EXPECT_TRUE(lp_is_default(bad, &entry_named("path")));
    // For a bad number the given pointer comes back unchanged, i.e. the default service's field.
    EXPECT_EQ(lp_local_ptr(bad, &sDefault.path), &sDefault.path);
    EXPECT_STREQ(volume_label(bad), "");
    lp_remove_service(bad);
    // Only numbers other than -1 are walked, because -1 walks the global view.
    if (bad != -1) {  // -1 is the global view of the table walk
      int cursor = 0;
      int count = 0;
      while (parm_entry *entry = lp_next_parameter(bad, &cursor, 0))
        count += entry->scope != PARM_SCOPE_SEPARATOR;
      EXPECT_EQ(count, 0) << "the default service differs from nothing";
    }
    // lp_do_parameter with -1 sets globals, so only the other numbers are expected to be refused.
    if (bad >= 0) {
      EXPECT_FALSE(lp_do_parameter(bad, "comment", "x"));
    }
  }
  EXPECT_EQ(lp_numservices(), 2) << "nothing was added";
  EXPECT_STREQ(lp_pathname(live), "/srv/live");
}

// ---- Dumps. ----

TEST_F(Services, EachKindIsPrintedInItsOwnForm) {
  struct Case {
    const char *parameter;
    const char *value;
    const char *printed;
  };
  // Booleans print as Yes or No, masks in octal, choices by their listed names. "read only = yes"
  // prints as "writeable = No" because both names share one storage, printed under its first name.
  const Case cases[] = {
      {"browseable", "no", "No"},         {"guest ok", "yes", "Yes"},
      {"writeable", "yes", "Yes"},        {"read only", "yes", "No"},  // as "writeable"
      {"max connections", "-7", "-7"},    {"mangling char", "#", "#"},
      {"create mask", "0640", "0640"},    {"security mask", "-1", "-1"},
      {"printing", "LPRNG", "lprng"},     {"comment", "a  b", "a  b"},
      {"default case", "upper", "upper"}, {"set directory", "yes", "Yes"},
  };
  for (const Case &c : cases) {
    zelko_test::reset_library_state();
    SetUp();
    const int snum = add("s");
    lp_do_parameter(snum, c.parameter, c.value);
    // Printed under the first name of its storage, as the dumps print it.
    const int index = static_cast<int>(&entry_named(c.parameter) - parm_table);
    const parm_entry &entry = parm_table[zelko::parameters::run_of(index).first];
    const std::string printed = zelko_test::written_text([&](FILE *f) {
      zelko::parameters::print_parameter(entry, lp_local_ptr(snum, entry.storage), f);
    });
    EXPECT_EQ(printed, c.printed) << c.parameter << " = " << c.value;
  }
  // Global kinds: a choice prints its first name, buffers and numbers as they are.
  lp_do_parameter(-1, "protocol", "core+");
  lp_do_parameter(-1, "socket options", "SO_KEEPALIVE");
  lp_do_parameter(-1, "lm announce", "true");
  const std::string dump = zelko_test::dump_everything();
  // "max xmit" is never set here, so its line shows the dump includes untouched values too.
  for (const char *line : {"\tprotocol = COREPLUS\n", "\tsocket options = SO_KEEPALIVE\n",
                           "\tlm announce = True\n", "\tmax xmit = 65535\n"})
    EXPECT_NE(dump.find(line), std::string::npos) << line;
}

TEST_F(Services, AServiceDumpShowsWhatDiffersFromTheDefaultServiceOnce) {
  const int snum = add("data");
  // Besides a changed value, this exercises an alias, a value equal to the default, a deprecated
  // name and the actions "include" and "copy". Of these, only the alias and the plain changed
  // values are printed.
  lp_do_parameter(snum, "directory", "/srv/data");        // printed under "path"
  lp_do_parameter(snum, "read only", "no");               // printed as "writeable"
  lp_do_parameter(snum, "comment", "");                   // equal to the default's empty comment
  lp_do_parameter(snum, "alternate permissions", "yes");  // deprecated: never printed
  lp_do_parameter(snum, "create mode", "0600");
  lp_do_parameter(snum, "include", "/nonexistent/x.conf");  // an action, not a value
  lp_do_parameter(snum, "copy", "nothing");
  EXPECT_EQ(dump_of(snum),
            "\n[data]\n"
            "\tpath = /srv/data\n"
            "\twriteable = Yes\n"
            "\tcreate mask = 0600\n");
  EXPECT_TRUE(lp_is_default(snum, &entry_named("comment")));
  EXPECT_FALSE(lp_is_default(snum, &entry_named("path")));
  // workgroup is a global entry, and for a per-service check it counts as not default.
  EXPECT_FALSE(lp_is_default(snum, &entry_named("workgroup"))) << "not a per-service entry";
}

TEST_F(Services, SavedDefaultsAreLeftOutUntilADumpShowsThem) {
  // Saves the current values as defaults, so the dump below leaves out anything still equal to
  // them.
  zelko::parameters::lp_save_defaults();
  lp_do_parameter(-1, "workgroup", "office");
  lp_do_parameter(-1, "guest ok", "yes");
  const std::string without = zelko_test::dump_without_defaults();
  EXPECT_EQ(without,
            "# Global parameters\n[global]\n"
            "\tworkgroup = OFFICE\n"
            "\tguest ok = Yes\n");
  EXPECT_TRUE(
      zelko::parameters::is_default(static_cast<int>(&entry_named("printcap name") - parm_table)));
  const std::string with = zelko_test::dump_everything();
  EXPECT_NE(with.find("\tprintcap name = /etc/printcap\n"), std::string::npos);
  // After a dump of everything, the saved defaults are printed in later dumps too.
  EXPECT_EQ(zelko_test::dump_without_defaults(), with) << "shown for good";
}

TEST_F(Services, AResetLeavesNoSavedTextBehind) {
  zelko::parameters::lp_save_defaults();
  zelko_test::reset_library_state();
  // A reset releases every saved default text.
  for (int i = 0; parm_table[i].name != nullptr; i++)
    EXPECT_EQ(parm_table[i].saved_default.string, nullptr) << parm_table[i].name;
  SetUp();
  // With nothing saved since the reset, the second save has nothing to release.
  zelko::parameters::lp_save_defaults();  // releases what it saved before: nothing
  zelko_test::reset_library_state();
}

TEST_F(Services, DumpCountsAtMostTheServices) {
  add("one");
  const std::string dump =
      zelko_test::written_text([](FILE *f) { lp_dump(f, 1, 5); });  // more than there are
  size_t sections = 0;
  // Counts each "\n[" that opens a section, the first being the one before [global].
  for (size_t at = dump.find("\n["); at != std::string::npos; at = dump.find("\n[", at + 1))
    sections++;
  EXPECT_EQ(sections, 2u) << "[global] and [one]";
}

// ---- The server type. ----

TEST_F(Services, ServerTypeFollowsAnnounceAsAndTimeServer) {
  struct Case {
    const char *announce_as;
    bool time_server;
    uint32_t type;
  };
  const Case cases[] = {
      {"NT", false, 0xA03 | 0x8000 | 0x1000}, {"NT Server", true, 0xA03 | 0x9000 | 0x20},
      {"NT Workstation", true, 0x1A23},       {"win95", false, 0xA03 | 0x400000},
      {"WfW", false, 0xA03 | 0x2000},
  };
  // Before any load the announce type is zero.
  EXPECT_EQ(lp_default_server_announce(), 0u) << "before the first load";
  for (const Case &c : cases) {
    lp_do_parameter(-1, "announce as", c.announce_as);
    lp_do_parameter(-1, "time server", c.time_server ? "yes" : "no");
    // The type is recomputed only by this call, after both parameters are set.
    zelko::parameters::set_default_server_announce_type();
    EXPECT_EQ(lp_default_server_announce(), c.type) << c.announce_as;
  }
}

}  // namespace
