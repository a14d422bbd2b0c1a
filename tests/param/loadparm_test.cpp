// The settings accessors: each reads its own parameter, globally or per service with the
// default service behind it; their unloaded values; the string results with their pool; the
// accessors with rules of their own; the print commands of each printing style; the table
// walk for listings; and the records handed to the facilities below.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "lib/child.h"
#include "lib/failing_malloc.h"
#include "lib/username_internal.h"
#include "param/loadparm_internal.h"
#include "param/services.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/fault.h"
#include "zelko/loadparm.h"
#include "zelko/session.h"
#include "zelko/util_str.h"

namespace {

using zelko::parameters::Globals;
using zelko::parameters::parm_table;
using zelko::parameters::sDefault;
using zelko::parameters::service_settings;
using zelko_test::add_service;

// An accessor's result: a number (characters by their code) or a text ("(null)" for null).
using Value = std::variant<long, std::string>;
// A null text becomes "(null)", so a null result can never equal an empty one.
Value v(const char *s) {
  return std::string(s != nullptr ? s : "(null)");
}
Value v(int n) {
  return static_cast<long>(n);
}
// Characters become their code, so lp_magicchar compares as a number.
Value v(char c) {
  return static_cast<long>(c);
}

std::string show(const Value &value) {
  if (std::holds_alternative<long>(value)) return std::to_string(std::get<long>(value));
  return '"' + std::get<std::string>(value) + '"';
}

// One accessor under test: its printable name, the parameter it reads, whether it takes a service
// number, its value before any load, and a function that calls it.
struct Accessor {
  const char *name;
  // Null only for lp_servicename, which reads no table parameter and is skipped where parameters
  // are written.
  const char *parameter;  // the parameter it reads; null for the service name
  bool per_service;
  Value unloaded;  // its value before any configuration is loaded
  // Receives the service number; global accessors ignore it.
  Value (*read)(int snum);
};

// Global string accessors read nothing before a load and return "".
#define GLOBAL_STRING(fn, parameter)                       \
  {                                                        \
#fn, parameter, false, "", [](int) { return v(fn()); } \
  }
// Global number accessors return 0 before a load.
#define GLOBAL_NUMBER(fn, parameter)                       \
  {                                                        \
#fn, parameter, false, 0L, [](int) { return v(fn()); } \
  }
// Per-service accessors get the snum given to read. The unloaded value is the default service's
// value before any load, and that is "" for every string even though the storage is still null.
#define SERVICE(fn, parameter, unloaded)                                 \
  {                                                                      \
#fn, parameter, true, unloaded, [](int snum) { return v(fn(snum)); } \
  }

// Every accessor of the four families, with the parameter it reads and, per service, the
// default service's value before any load (strings are absent until then).
const std::vector<Accessor> &accessors() {
  using namespace zelko::parameters;
  // Built once and kept for the whole run. Two accessors, lp_wins_support and
  // lp_we_are_a_wins_server, read the same parameter. The underscore accessors give the raw mask
  // values, not the falling-back ones tested elsewhere.
  static const std::vector<Accessor> list = {
      GLOBAL_STRING(lp_logfile, "log file"),
      GLOBAL_STRING(lp_cmdshim, "cmdshim"),
      GLOBAL_STRING(lp_configfile, "config file"),
      GLOBAL_STRING(lp_smb_passwd_file, "smb passwd file"),
      GLOBAL_STRING(lp_serverstring, "server string"),
      GLOBAL_STRING(lp_printcapname, "printcap name"),
      GLOBAL_STRING(lp_lockdir, "lock directory"),
      GLOBAL_STRING(lp_rootdir, "root directory"),
      GLOBAL_STRING(lp_source_environment, "source environment"),
      GLOBAL_STRING(lp_defaultservice, "default service"),
      GLOBAL_STRING(lp_msg_command, "message command"),
      GLOBAL_STRING(lp_dfree_command, "dfree command"),
      GLOBAL_STRING(lp_hosts_equiv, "hosts equiv"),
      GLOBAL_STRING(lp_auto_services, "auto services"),
      GLOBAL_STRING(lp_passwd_program, "passwd program"),
      GLOBAL_STRING(lp_passwd_chat, "passwd chat"),
      GLOBAL_STRING(lp_passwordserver, "password server"),
      GLOBAL_STRING(lp_name_resolve_order, "name resolve order"),
      GLOBAL_STRING(lp_workgroup, "workgroup"),
      GLOBAL_STRING(lp_username_map, "username map"),
      GLOBAL_STRING(lp_logon_script, "logon script"),
      GLOBAL_STRING(lp_logon_path, "logon path"),
      GLOBAL_STRING(lp_logon_drive, "logon drive"),
      GLOBAL_STRING(lp_logon_home, "logon home"),
      GLOBAL_STRING(lp_remote_announce, "remote announce"),
      GLOBAL_STRING(lp_remote_browse_sync, "remote browse sync"),
      GLOBAL_STRING(lp_wins_server, "wins server"),
      GLOBAL_STRING(lp_interfaces, "interfaces"),
      GLOBAL_STRING(lp_socket_address, "socket address"),
      GLOBAL_STRING(lp_nis_home_map_name, "homedir map"),
      GLOBAL_STRING(lp_announce_version, "announce version"),
      GLOBAL_STRING(lp_netbios_aliases, "netbios aliases"),
      GLOBAL_STRING(lp_driverfile, "printer driver file"),
      GLOBAL_STRING(lp_panic_action, "panic action"),
      GLOBAL_STRING(lp_adduser_script, "add user script"),
      GLOBAL_STRING(lp_deluser_script, "delete user script"),
      GLOBAL_STRING(lp_wins_hook, "wins hook"),
      GLOBAL_STRING(lp_domain_groups, "domain groups"),
      GLOBAL_STRING(lp_domain_admin_group, "domain admin group"),
      GLOBAL_STRING(lp_domain_guest_group, "domain guest group"),
      GLOBAL_STRING(lp_domain_admin_users, "domain admin users"),
      GLOBAL_STRING(lp_domain_guest_users, "domain guest users"),

      GLOBAL_NUMBER(lp_dns_proxy, "dns proxy"),
      GLOBAL_NUMBER(lp_wins_support, "wins support"),
      GLOBAL_NUMBER(lp_we_are_a_wins_server, "wins support"),
      GLOBAL_NUMBER(lp_wins_proxy, "wins proxy"),
      GLOBAL_NUMBER(lp_local_master, "local master"),
      GLOBAL_NUMBER(lp_domain_master, "domain master"),
      GLOBAL_NUMBER(lp_domain_logons, "domain logons"),
      GLOBAL_NUMBER(lp_preferred_master, "preferred master"),
      GLOBAL_NUMBER(lp_load_printers, "load printers"),
      GLOBAL_NUMBER(lp_use_rhosts, "use rhosts"),
      GLOBAL_NUMBER(lp_readprediction, "read prediction"),
      GLOBAL_NUMBER(lp_readbmpx, "read bmpx"),
      GLOBAL_NUMBER(lp_readraw, "read raw"),
      GLOBAL_NUMBER(lp_writeraw, "write raw"),
      GLOBAL_NUMBER(lp_null_passwords, "null passwords"),
      GLOBAL_NUMBER(lp_strip_dot, "strip dot"),
      GLOBAL_NUMBER(lp_encrypted_passwords, "encrypt passwords"),
      GLOBAL_NUMBER(lp_update_encrypted, "update encrypted"),
      GLOBAL_NUMBER(lp_syslog_only, "syslog only"),
      GLOBAL_NUMBER(lp_timestamp_logs, "debug timestamp"),
      GLOBAL_NUMBER(lp_debug_hires_timestamp, "debug hires timestamp"),
      GLOBAL_NUMBER(lp_debug_pid, "debug pid"),
      GLOBAL_NUMBER(lp_debug_uid, "debug uid"),
      GLOBAL_NUMBER(lp_browse_list, "browse list"),
      GLOBAL_NUMBER(lp_unix_realname, "unix realname"),
      GLOBAL_NUMBER(lp_nis_home_map, "NIS homedir"),
      GLOBAL_NUMBER(lp_time_server, "time server"),
      GLOBAL_NUMBER(lp_bind_interfaces_only, "bind interfaces only"),
      GLOBAL_NUMBER(lp_unix_password_sync, "unix password sync"),
      GLOBAL_NUMBER(lp_passwd_chat_debug, "passwd chat debug"),
      GLOBAL_NUMBER(lp_ole_locking_compat, "ole locking compatibility"),
      GLOBAL_NUMBER(lp_nt_smb_support, "nt smb support"),
      GLOBAL_NUMBER(lp_nt_pipe_support, "nt pipe support"),
      GLOBAL_NUMBER(lp_nt_acl_support, "nt acl support"),
      GLOBAL_NUMBER(lp_stat_cache, "stat cache"),
      GLOBAL_NUMBER(lp_allow_trusted_domains, "allow trusted domains"),
      GLOBAL_NUMBER(lp_restrict_anonymous, "restrict anonymous"),
      GLOBAL_NUMBER(lp_os_level, "os level"),
      GLOBAL_NUMBER(lp_max_ttl, "max ttl"),
      GLOBAL_NUMBER(lp_max_wins_ttl, "max wins ttl"),
      GLOBAL_NUMBER(lp_min_wins_ttl, "min wins ttl"),
      GLOBAL_NUMBER(lp_max_log_size, "max log size"),
      GLOBAL_NUMBER(lp_max_open_files, "max open files"),
      GLOBAL_NUMBER(lp_maxxmit, "max xmit"),
      GLOBAL_NUMBER(lp_maxmux, "max mux"),
      GLOBAL_NUMBER(lp_passwordlevel, "password level"),
      GLOBAL_NUMBER(lp_usernamelevel, "username level"),
      GLOBAL_NUMBER(lp_readsize, "read size"),
      GLOBAL_NUMBER(lp_shmem_size, "shared mem size"),
      GLOBAL_NUMBER(lp_deadtime, "deadtime"),
      GLOBAL_NUMBER(lp_maxprotocol, "protocol"),
      GLOBAL_NUMBER(lp_security, "security"),
      GLOBAL_NUMBER(lp_maxdisksize, "max disk size"),
      GLOBAL_NUMBER(lp_lpqcachetime, "lpq cache time"),
      GLOBAL_NUMBER(lp_syslog, "syslog"),
      GLOBAL_NUMBER(lp_client_code_page, "client code page"),
      GLOBAL_NUMBER(lp_announce_as, "announce as"),
      GLOBAL_NUMBER(lp_lm_announce, "lm announce"),
      GLOBAL_NUMBER(lp_lm_interval, "lm interval"),
      GLOBAL_NUMBER(lp_machine_password_timeout, "machine password timeout"),
      GLOBAL_NUMBER(lp_change_notify_timeout, "change notify timeout"),
      GLOBAL_NUMBER(lp_stat_cache_size, "stat cache size"),
      GLOBAL_NUMBER(lp_map_to_guest, "map to guest"),
      GLOBAL_NUMBER(lp_min_passwd_length, "min password length"),
      GLOBAL_NUMBER(lp_oplock_break_wait_time, "oplock break wait time"),

      SERVICE(lp_preexec, "preexec", ""),
      SERVICE(lp_postexec, "postexec", ""),
      SERVICE(lp_rootpreexec, "root preexec", ""),
      SERVICE(lp_rootpostexec, "root postexec", ""),
      SERVICE(lp_servicename, nullptr, ""),
      SERVICE(lp_pathname, "path", ""),
      SERVICE(lp_dontdescend, "dont descend", ""),
      SERVICE(lp_username, "username", ""),
      SERVICE(lp_guestaccount, "guest account", ""),
      SERVICE(lp_invalid_users, "invalid users", ""),
      SERVICE(lp_valid_users, "valid users", ""),
      SERVICE(lp_admin_users, "admin users", ""),
      SERVICE(lp_printcommand, "print command", ""),
      SERVICE(lp_lpqcommand, "lpq command", ""),
      SERVICE(lp_lprmcommand, "lprm command", ""),
      SERVICE(lp_lppausecommand, "lppause command", ""),
      SERVICE(lp_lpresumecommand, "lpresume command", ""),
      SERVICE(lp_queuepausecommand, "queuepause command", ""),
      SERVICE(lp_queueresumecommand, "queueresume command", ""),
      SERVICE(lp_printername, "printer", ""),
      SERVICE(lp_printerdriver, "printer driver", ""),
      SERVICE(lp_hostsallow, "hosts allow", ""),
      SERVICE(lp_hostsdeny, "hosts deny", ""),
      SERVICE(lp_magicscript, "magic script", ""),
      SERVICE(lp_magicoutput, "magic output", ""),
      SERVICE(lp_comment, "comment", ""),
      SERVICE(lp_force_user, "force user", ""),
      SERVICE(lp_force_group, "force group", ""),
      SERVICE(lp_readlist, "read list", ""),
      SERVICE(lp_writelist, "write list", ""),
      SERVICE(lp_fstype, "fstype", ""),
      SERVICE(lp_volume, "volume", ""),
      SERVICE(lp_mangled_map, "mangled map", ""),
      SERVICE(lp_veto_files, "veto files", ""),
      SERVICE(lp_hide_files, "hide files", ""),
      SERVICE(lp_veto_oplocks, "veto oplock files", ""),
      SERVICE(lp_driverlocation, "printer driver location", ""),

      SERVICE(lp_preexec_close, "preexec close", 0L),
      SERVICE(lp_rootpreexec_close, "root preexec close", 0L),
      SERVICE(lp_revalidate, "revalidate", 0L),
      SERVICE(lp_casesensitive, "case sensitive", 0L),
      SERVICE(lp_preservecase, "preserve case", 1L),
      SERVICE(lp_shortpreservecase, "short preserve case", 1L),
      SERVICE(lp_casemangle, "mangle case", 0L),
      SERVICE(lp_status, "status", 1L),
      SERVICE(lp_hide_dot_files, "hide dot files", 1L),
      SERVICE(lp_browseable, "browseable", 1L),
      SERVICE(lp_readonly, "read only", 1L),
      SERVICE(lp_no_set_dir, "set directory", 1L),
      SERVICE(lp_guest_ok, "guest ok", 0L),
      SERVICE(lp_guest_only, "guest only", 0L),
      SERVICE(lp_print_ok, "printable", 0L),
      SERVICE(lp_postscript, "postscript", 0L),
      SERVICE(lp_map_hidden, "map hidden", 0L),
      SERVICE(lp_map_archive, "map archive", 1L),
      SERVICE(lp_locking, "locking", 1L),
      SERVICE(lp_strict_locking, "strict locking", 0L),
      SERVICE(lp_share_modes, "share modes", 1L),
      SERVICE(lp_oplocks, "oplocks", 1L),
      SERVICE(lp_level2_oplocks, "level2 oplocks", 0L),
      SERVICE(lp_onlyuser, "only user", 0L),
      SERVICE(lp_manglednames, "mangled names", 1L),
      SERVICE(lp_widelinks, "wide links", 1L),
      SERVICE(lp_symlinks, "follow symlinks", 1L),
      SERVICE(lp_syncalways, "sync always", 0L),
      SERVICE(lp_strict_sync, "strict sync", 0L),
      SERVICE(lp_map_system, "map system", 0L),
      SERVICE(lp_delete_readonly, "delete readonly", 0L),
      SERVICE(lp_fake_oplocks, "fake oplocks", 0L),
      SERVICE(lp_recursive_veto_delete, "delete veto files", 0L),
      SERVICE(lp_dos_filetimes, "dos filetimes", 0L),
      SERVICE(lp_dos_filetime_resolution, "dos filetime resolution", 0L),
      SERVICE(lp_fake_dir_create_times, "fake directory create times", 0L),
      SERVICE(lp_blocking_locks, "blocking locks", 1L),
      SERVICE(lp_inherit_perms, "inherit permissions", 0L),
      SERVICE(lp_create_mask, "create mask", 0744L),
      SERVICE(lp_force_create_mode, "force create mode", 0L),
      SERVICE(_lp_security_mask, "security mask", -1L),
      SERVICE(_lp_force_security_mode, "force security mode", -1L),
      SERVICE(lp_dir_mask, "directory mask", 0755L),
      SERVICE(lp_force_dir_mode, "force directory mode", 0L),
      SERVICE(_lp_dir_security_mask, "directory security mask", -1L),
      SERVICE(_lp_force_dir_security_mode, "force directory security mode", -1L),
      SERVICE(lp_max_connections, "max connections", 0L),
      SERVICE(lp_defaultcase, "default case", 0L),
      SERVICE(lp_minprintspace, "min print space", 0L),
      SERVICE(lp_printing, "printing", 0L),
      SERVICE(lp_oplock_contention_limit, "oplock contention limit", 2L),
      SERVICE(lp_write_cache_size, "write cache size", 0L),
      SERVICE(lp_magicchar, "mangling char", static_cast<long>('~')),
  };
  return list;
}

// Looks up an entry by exact name. On a miss it records a failure and returns the first entry, so
// the caller still gets a reference.
parm_entry &entry_named(const char *name) {
  for (int i = 0; parm_table[i].name != nullptr; i++)
    if (std::strcmp(parm_table[i].name, name) == 0) return parm_table[i];
  ADD_FAILURE() << "no entry " << name;
  return parm_table[0];
}

// Writes a value into a field that no other write of the same test uses: numbers from seed,
// texts naming the field's parameter and the seed.
Value write_distinct(const parm_entry &entry, void *field, int seed) {
  if (zelko::parameters::is_heap_string(entry.kind)) {
    const std::string text = std::string(entry.name) + " #" + std::to_string(seed);
    string_set(static_cast<char **>(field), text.c_str());
    return text;
  }
  if (entry.kind == PARM_CHAR) {
    // A character cycles through 'A' to 'Z' by seed; seed 27 gives 'B'. Only one accessor reads a
    // character, so the repetition never collides.
    const char c = static_cast<char>('A' + seed % 26);
    *static_cast<char *>(field) = c;
    return static_cast<long>(c);
  }
  *static_cast<int *>(field) = 1000 + seed;
  return 1000L + seed;
}

TEST(Accessors, UnloadedValues) {
  // Only holds while no configuration has been loaded in this process state.
  EXPECT_FALSE(lp_loaded());
  for (const Accessor &accessor : accessors()) {
    SCOPED_TRACE(accessor.name);
    EXPECT_EQ(show(accessor.read(-1)), show(accessor.unloaded));
    if (accessor.per_service) {
      // Number 0 names no service yet, so it falls back to the default service just like -1 does.
      EXPECT_EQ(show(accessor.read(0)), show(accessor.unloaded));
    }
  }
}

// Each accessor reads its own parameter: the global value, or per service the value of the
// service and, for any number that names no service, the default service's.
TEST(Accessors, EachReadsItsOwnParameter) {
  // A global load first, then one service, so that a per-service value and the fallback value can
  // both be read.
  zelko::parameters::init_globals();
  const int snum = add_service("share");
  // Created after the setup, so that only the accessor calls below are captured.
  zelko_test::LogCapture log(10);
  // Incremented at every write, so no two writes in this test put the same value anywhere.
  int seed = 0;
  for (const Accessor &accessor : accessors()) {
    if (accessor.parameter == nullptr) continue;
    SCOPED_TRACE(accessor.name);
    const parm_entry &entry = entry_named(accessor.parameter);
    // The entry's own storage is the global field or the default service's field, depending on its
    // scope.
    const Value global_or_default = write_distinct(entry, entry.storage, seed++);
    EXPECT_EQ(show(accessor.read(-1)), show(global_or_default));
    if (!accessor.per_service) {
      EXPECT_EQ(entry.scope, PARM_SCOPE_GLOBAL);
      continue;
    }
    // Every per-service accessor must read a default-service field, never a global.
    EXPECT_EQ(entry.scope, PARM_SCOPE_LOCAL);
    // lp_local_ptr turns the default-service field address into the same field of service snum.
    const Value own = write_distinct(entry, lp_local_ptr(snum, entry.storage), seed++);
    EXPECT_EQ(show(accessor.read(snum)), show(own));
    // No service has the next number in this test, so the read falls back to the default service's
    // value.
    EXPECT_EQ(show(accessor.read(snum + 1)), show(global_or_default));
  }
  EXPECT_EQ(show(v(lp_servicename(snum))), show(v("share")));
  // A number that names no service has an empty service name.
  EXPECT_EQ(show(v(lp_servicename(-1))), show(v("")));
  EXPECT_EQ(log.text(), "") << "accessors never log";
}

// A service marked invalid falls back like a number that names no service.
TEST(Accessors, ANumberThatNamesNoValidServiceReadsTheDefaultService) {
  zelko::parameters::init_globals();
  // The default service's values must differ from the services' own, so that a fallback can be
  // told apart.
  string_set(&sDefault.path, "/default");
  sDefault.create_mask = 0700;
  const int first = add_service("first");
  const int removed = add_service("removed");
  for (int snum : {first, removed}) {
    string_set(&zelko::parameters::ServicePtrs[snum]->path, "/own");
    zelko::parameters::ServicePtrs[snum]->create_mask = 0640;
  }
  // Clearing valid leaves the service's own fields in place; only the accessors must stop reading
  // them.
  zelko::parameters::ServicePtrs[removed]->valid = false;
  struct Case {
    int snum;
    const char *path;
    int create_mask;
  };
  for (const Case &c :
       {Case{first, "/own", 0640}, Case{removed, "/default", 0700}, Case{-1, "/default", 0700},
        Case{-2, "/default", 0700}, Case{2, "/default", 0700}, Case{1000, "/default", 0700}}) {
    SCOPED_TRACE(c.snum);
    EXPECT_STREQ(lp_pathname(c.snum), c.path);
    // Numbers fall back the same way strings do.
    EXPECT_EQ(lp_create_mask(c.snum), c.create_mask);
  }
}

// A service's empty string is its own value; only an absent one falls back.
TEST(Accessors, AnEmptyServiceStringIsNotTheDefaultServicesText) {
  zelko::parameters::init_globals();
  string_set(&sDefault.comment, "default comment");
  const int snum = add_service("share");
  service_settings &service = *zelko::parameters::ServicePtrs[snum];
  string_set(&service.comment, "");
  EXPECT_STREQ(lp_comment(snum), "");
  // Freeing the service's comment makes the next read fall back.
  string_free(&service.comment);
  EXPECT_STREQ(lp_comment(snum), "default comment");
}

// The security modes default to -1, which the accessors read as "not set" and answer with the mode
// they refine: for example, security mask -1 with create mask 0600 gives 0600.
TEST(Accessors, ModesNotSetTakeTheModeTheyRefine) {
  zelko::parameters::init_globals();
  const int snum = add_service("share");
  service_settings &service = *zelko::parameters::ServicePtrs[snum];
  service.create_mask = 0600;
  service.force_create_mode = 0020;
  service.directory_mask = 0700;
  service.force_directory_mode = 0010;
  EXPECT_EQ(lp_security_mask(snum), 0600);
  EXPECT_EQ(lp_force_security_mode(snum), 0020);
  EXPECT_EQ(lp_dir_security_mask(snum), 0700);
  EXPECT_EQ(lp_force_dir_security_mode(snum), 0010);
  // Zero counts as a setting, so it is returned as it is and does not fall back.
  service.security_mask = 0;
  service.force_security_mode = 0444;
  service.directory_security_mask = 0;
  service.force_directory_security_mode = 0111;
  EXPECT_EQ(lp_security_mask(snum), 0);
  EXPECT_EQ(lp_force_security_mode(snum), 0444);
  EXPECT_EQ(lp_dir_security_mask(snum), 0);
  EXPECT_EQ(lp_force_dir_security_mode(snum), 0111);
}

TEST(Accessors, AnnounceVersionIsReadOncePerProcess) {
  struct Case {
    const char *text;
    int major;
    int minor;
  };
  // The cases show the rules: the numbers before and after the first dot are taken, a text without
  // a dot gives 4 and 2, and a part with no digits reads as 0.
  for (const Case &c : {Case{"5.0", 5, 0}, Case{"4.2", 4, 2}, Case{"7", 4, 2}, Case{"3.1.4", 3, 1},
                        Case{".9", 0, 9}, Case{"x.y", 0, 0}}) {
    SCOPED_TRACE(c.text);
    // reset clears the per-process state, so each case is parsed fresh; without it, every case
    // would see the first case's result.
    zelko::parameters::reset();
    zelko::parameters::init_globals();
    string_set(&Globals.announce_version, c.text);
    EXPECT_EQ(lp_major_announce_version(), c.major);
    EXPECT_EQ(lp_minor_announce_version(), c.minor);
    // A change after the first read has no effect, because the parsed version is kept.
    string_set(&Globals.announce_version, "9.9");
    EXPECT_EQ(lp_major_announce_version(), c.major);
    EXPECT_EQ(lp_minor_announce_version(), c.minor);
  }
}

TEST(Accessors, KernelOplocksNeedTheKernelAndTheSetting) {
  zelko::parameters::init_globals();
  // Right after init_globals the result is false, even though the kernel oplocks setting defaults
  // to yes.
  EXPECT_FALSE(lp_kernel_oplocks());
  struct Case {
    int setting;
    int flag;
    int expected;
  };
  // The result is 1 only when both the setting and the flag given to lp_set_kernel_oplocks are 1.
  for (const Case &c : {Case{1, 1, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{0, 0, 0}}) {
    Globals.kernel_oplocks = c.setting;
    lp_set_kernel_oplocks(c.flag);
    EXPECT_EQ(lp_kernel_oplocks(), c.expected) << c.setting << " " << c.flag;
  }
}

TEST(Accessors, NameResolveOrderOwnsTheTextItIsGiven) {
  zelko::parameters::init_globals();
  // The pointer is handed over, not copied: the test never frees it, because the settings own it
  // afterwards.
  char *first = strdup("wins bcast");
  lp_set_name_resolve_order(first);
  // The setter stores the given pointer itself.
  EXPECT_EQ(Globals.name_resolve_order, first);
  EXPECT_STREQ(lp_name_resolve_order(), "wins bcast");
  // Passing the pointer already held must keep it, not release it and then store the released
  // text.
  lp_set_name_resolve_order(first);  // the same text again stays
  char *second = strdup("host");
  // After this call, first must not be used again.
  lp_set_name_resolve_order(second);  // releases the first
  EXPECT_STREQ(lp_name_resolve_order(), "host");
  zelko::parameters::init_globals();  // a load releases it and gives the default
  EXPECT_STREQ(lp_name_resolve_order(), "lmhosts host wins bcast");
}

// lp_loaded reports only bLoaded; init_globals leaves that flag unset.
TEST(Accessors, LoadedOnceALoadHasRun) {
  EXPECT_FALSE(lp_loaded());
  zelko::parameters::init_globals();
  EXPECT_FALSE(lp_loaded());
  zelko::parameters::bLoaded = true;
  EXPECT_TRUE(lp_loaded());
}

// ---- String results. ----

TEST(StringResults, QuotesAtBothEndsAreRemoved) {
  zelko::parameters::init_globals();
  struct Case {
    const char *stored;
    const char *returned;
  };
  // Runs of quotes at either end are removed, each end on its own; quotes inside the text are
  // kept, and a text of only a quote becomes empty.
  for (const Case &c :
       {Case{"\"a quoted comment\"", "a quoted comment"}, Case{"\"\"twice\"\"", "twice"},
        Case{"\"front only", "front only"}, Case{"back only\"", "back only"},
        Case{"in \"the\" middle", "in \"the\" middle"}, Case{"\"", ""}, Case{"", ""}}) {
    string_set(&sDefault.comment, c.stored);
    EXPECT_STREQ(lp_comment(-1), c.returned) << c.stored;
  }
}

TEST(StringResults, EachCallGivesANewPieceOfThePoolUntilItIsFreed) {
  zelko::parameters::init_globals();
  // String results come from a pool that lp_talloc_free empties; each call returns a new piece.
  char *first = lp_workgroup();
  char *second = lp_workgroup();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  // Each piece has a pstring's room behind it, and it belongs to the caller until the free.
  std::memset(first, 'x', sizeof(pstring) - 1);
  first[sizeof(pstring) - 1] = '\0';
  EXPECT_STREQ(second, "WORKGROUP");
  lp_talloc_free();
  // A second free finds no pool and must be harmless.
  lp_talloc_free();  // a second free finds no pool
  // The next call after a free builds a new pool.
  char *fresh = lp_workgroup();
  ASSERT_NE(fresh, nullptr);
  EXPECT_STREQ(fresh, "WORKGROUP");
}

TEST(StringResults, ALongSettingIsReturnedWhole) {
  zelko::parameters::init_globals();
  // The setting is returned in full, not cut to a fixed length.
  const std::string text(3000, 'a');
  string_set(&Globals.hosts_equiv, text.c_str());
  EXPECT_EQ(lp_hosts_equiv(), text);
}

TEST(StringResults, NullWhenThePoolCannotGrow) {
  if (!failing_malloc::kCanFailMalloc) GTEST_SKIP() << "the sanitizer owns the allocator";
  zelko::parameters::init_globals();
  // Makes the next allocation fail, so the pool cannot be created and the accessor returns null.
  failing_malloc::fail_after(0);
  char *no_pool = lp_workgroup();
  failing_malloc::reset();
  EXPECT_EQ(no_pool, nullptr);
  // The same call succeeds once allocation works again, and it leaves a pool in place for the next
  // step.
  EXPECT_STREQ(lp_workgroup(), "WORKGROUP");
  // A setting too long for the pool's block needs a block of its own.
  const std::string text(9000, 'a');
  string_set(&Globals.hosts_equiv, text.c_str());
  failing_malloc::fail_after(0);
  // The pool exists now, so this failure hits the separate block that the long text needs.
  char *no_block = lp_hosts_equiv();
  failing_malloc::reset();
  EXPECT_EQ(no_block, nullptr);
  EXPECT_EQ(lp_hosts_equiv(), text);
}

// Every call expands the setting anew, so a setting holding %m follows the client.
TEST(StringResults, EscapesAreExpandedAtEachCall) {
  zelko::parameters::init_globals();
  // %m expands to the remote machine name given by set_remote_machine.
  string_set(&Globals.log_file, "/var/log/zelko/log.%m");
  set_remote_machine("PC1");
  char *first = lp_logfile();
  set_remote_machine("PC2");
  // The second call sees the new machine name, and the first result keeps its old text because it
  // is a separate piece.
  char *second = lp_logfile();
  EXPECT_STREQ(first, "/var/log/zelko/log.PC1");
  EXPECT_STREQ(second, "/var/log/zelko/log.PC2");
  set_remote_machine("../../etc/cron.d/x");
  // Each '/' in the machine name comes out as '_', so the expansion stays a single file name in
  // /var/log/zelko.
  EXPECT_STREQ(lp_logfile(), "/var/log/zelko/log..._.._etc_cron.d_x");
}

TEST(StringResults, TheLogonDefaultsNameTheServerAndTheUser) {
  zelko::parameters::init_globals();
  // The defaults expand %N to the local machine name and %U to the session user.
  set_local_machine("SERVER");
  set_sesssetup_user("alice");
  EXPECT_STREQ(lp_logon_path(), "\\\\SERVER\\alice\\profile");
  EXPECT_STREQ(lp_logon_home(), "\\\\SERVER\\alice");
}

// ---- The print commands of each printing style. ----

TEST(InitLocals, PrintCommandsOfEachStyle) {
  // sDefault.printing picks the style whose commands init_locals writes into the default service;
  // "old" marks a field that init_locals leaves untouched.
  struct Style {
    int printing;
    // print, lpq, lprm, lppause, lpresume, queuepause, queueresume; "old" when kept
    std::vector<const char *> commands;
  };
  const std::vector<const char *> bsd = {
      "lpr -r -P%p %s", "lpq -P%p", "lprm -P%p %j", "old", "old", "old", "old"};
  const std::vector<const char *> sysv = {
      "lp -c -d%p %s; rm %s",  "lpstat -o%p", "cancel %p-%j", "lp -i %p-%j -H hold",
      "lp -i %p-%j -H resume", "disable %p",  "enable %p"};
  // The styles that share bsd's commands, and the two that share sysv's, are listed with the same
  // vector. Numbers 9 and -1 lie outside the choices and change nothing.
  const std::vector<Style> styles = {
      {0, bsd},
      {1, sysv},
      {2, bsd},
      {3, sysv},
      {4, {"lp -r -P%p %s", "lpq -P%p", "lprm -P%p %j", "old", "old", "old", "old"}},
      {5, bsd},
      {6, bsd},
      {7,
       {"lp -d%p -s %s; rm %s", "qstat -l -d%p", "qstat -s -j%j -c", "qstat -s -j%j -h",
        "qstat -s -j%j -r", "old", "old"}},
      {8,
       {"/usr/bin/lp -d%p -oraw %s; rm %s", "/usr/bin/lpstat -o%p", "/usr/bin/cancel %p-%j", "old",
        "old", "/usr/bin/disable %p", "/usr/bin/enable %p"}},
      {9, {"old", "old", "old", "old", "old", "old", "old"}},
      {-1, {"old", "old", "old", "old", "old", "old", "old"}},
  };
  zelko::parameters::init_globals();
  // The seven command fields, in the same order as each style's commands.
  char **fields[] = {&sDefault.print_command,      &sDefault.lpq_command,
                     &sDefault.lprm_command,       &sDefault.lppause_command,
                     &sDefault.lpresume_command,   &sDefault.queuepause_command,
                     &sDefault.queueresume_command};
  for (const Style &style : styles) {
    SCOPED_TRACE(style.printing);
    // Every field is reset to "old" before each style, so a field the style does not write still
    // shows "old" afterwards.
    for (char **field : fields)
      string_set(field, "old");
    sDefault.printing = style.printing;
    zelko::parameters::init_locals();
    for (size_t i = 0; i < std::size(fields); i++)
      EXPECT_STREQ(*fields[i], style.commands[i]);
  }
}

// ---- The table walk for listings. ----

std::vector<std::string> walk(int snum, int all) {
  std::vector<std::string> names;
  int cursor = 0;
  while (parm_entry *entry = lp_next_parameter(snum, &cursor, all)) {
    // The cursor ends one past the entry just returned.
    EXPECT_EQ(&parm_table[cursor - 1], entry) << "the cursor points past the entry";
    names.push_back(entry->name);
  }
  // Every view runs to the terminator slot, 255, before it returns null.
  EXPECT_EQ(cursor, 255);
  return names;
}

size_t count(const std::vector<std::string> &names, const std::string &name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

TEST(NextParameter, TheGlobalViewGivesSeparatorsAndTheFirstNameOfEachStorage) {
  zelko::parameters::init_globals();
  // The global view lists default-service parameters as well as globals, together with every
  // separator.
  const std::vector<std::string> names = walk(-1, 0);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "Base Options");
  EXPECT_EQ(names[1], "coding system");
  EXPECT_EQ(names.back(), "panic action");
  for (const char *shown : {"path", "writeable", "Miscellaneous Options", "netbios name",
                            "debug level", "workgroup", "create mask"})
    EXPECT_EQ(count(names, shown), 1u) << shown;
  // Synonyms are hidden, and so is "-valid".
  for (const char *hidden :
       {"directory", "read only", "log level", "-valid", "write ok", "preload"})
    EXPECT_EQ(count(names, hidden), 0u) << hidden;
  // 13 separators, 242 parameters of which 29 are synonyms and one is "-valid".
  EXPECT_EQ(names.size(), 13u + 242u - 29u - 1u);
}

TEST(NextParameter, AServiceViewGivesItsOwnValuesOrAll) {
  zelko::parameters::init_globals();
  // init_locals runs before the service is added, so that the default service holds every default.
  zelko::parameters::init_locals();
  const int snum = add_service("share");
  service_settings &service = *zelko::parameters::ServicePtrs[snum];
  string_set(&service.path, "/srv/share");
  service.read_only = 0;
  // An empty comment equals the default's empty comment, so it must not be listed.
  string_set(&service.comment, "");  // equal to the default's empty comment
  std::vector<std::string> own = walk(snum, 0);
  // Drops the separators, whose names are the only ones here that contain "Options", plus
  // "Filename Handling".
  std::erase_if(own, [](const std::string &name) {
    return name.find("Options") != std::string::npos || name == "Filename Handling";
  });
  // read_only = 0 is listed under "writeable", the first name of that storage.
  EXPECT_EQ(own, (std::vector<std::string>{"path", "writeable"}));

  // With all set, every default-service parameter appears once, without synonyms, "-valid" or
  // globals, but still with the separators.
  const std::vector<std::string> all = walk(snum, 1);
  EXPECT_EQ(count(all, "comment"), 1u);
  EXPECT_EQ(count(all, "directory"), 0u);
  EXPECT_EQ(count(all, "-valid"), 0u);
  EXPECT_EQ(count(all, "workgroup"), 0u) << "global parameters are not a service's";
  EXPECT_EQ(count(all, "Logging Options"), 1u);
}

// A service's value is listed only when it differs as its kind compares: texts ignoring case,
// an empty text the same as an absent one.
TEST(NextParameter, AServiceValueDiffersAsItsKindCompares) {
  zelko::parameters::init_globals();
  string_set(&sDefault.path, "/srv/Share");
  // The default comment is absent, so an empty service comment is compared against null.
  string_free(&sDefault.comment);
  struct Case {
    void (*set)(service_settings &service);
    const char *listed;  // null: nothing listed
  };
  // Texts compare ignoring case, an empty text equals an absent one, and characters, masks, enums
  // and inverted booleans compare by value.
  const std::vector<Case> cases = {
      {[](service_settings &s) { string_set(&s.path, "/SRV/share"); }, nullptr},
      {[](service_settings &s) { string_set(&s.path, "/srv/share2"); }, "path"},
      {[](service_settings &s) { string_set(&s.comment, ""); }, nullptr},
      {[](service_settings &s) { string_set(&s.comment, "x"); }, "comment"},
      {[](service_settings &s) { s.mangling_char = '^'; }, "mangling char"},
      {[](service_settings &s) { s.create_mask = 0700; }, "create mask"},
      {[](service_settings &s) { s.printing = 1; }, "printing"},
      {[](service_settings &s) { s.no_set_dir = 0; }, "set directory"},
  };
  for (const Case &c : cases) {
    // A fresh state for each case; the default-service changes are made again afterwards because
    // reset clears them.
    zelko::parameters::reset();
    zelko::parameters::init_globals();
    string_set(&sDefault.path, "/srv/Share");
    string_free(&sDefault.comment);
    const int snum = add_service("share");
    c.set(*zelko::parameters::ServicePtrs[snum]);
    std::vector<std::string> listed = walk(snum, 0);
    std::erase_if(listed, [](const std::string &name) {
      return name.find("Options") != std::string::npos || name == "Filename Handling";
    });
    EXPECT_EQ(listed,
              c.listed == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.listed})
        << (c.listed ? c.listed : "(none)");
  }
}

TEST(NextParameter, LocalPtrFindsTheSameFieldInAService) {
  zelko::parameters::init_globals();
  add_service("first");
  const int snum = add_service("second");
  service_settings *service = zelko::parameters::ServicePtrs[snum];
  EXPECT_EQ(lp_local_ptr(snum, &sDefault.path), &service->path);
  EXPECT_EQ(lp_local_ptr(snum, &sDefault.mangling_char), &service->mangling_char);
  // A synonym's storage maps to the same service field as its head's.
  EXPECT_EQ(lp_local_ptr(snum, entry_named("read only").storage), &service->read_only);
}

// ---- The records of the facilities below. ----

TEST(PublishSettings, TheStringsFollowTheClientCodePage) {
  charset_initialise();
  // The two byte pairs compare equal only under the rules of code page 932.
  const std::string full_a = "\x82\x60", full_small_a = "\x82\x81";
  zelko::parameters::init_globals();  // code page 850: no Shift-JIS rules
  EXPECT_NE(StrCaseCmp(full_a.c_str(), full_small_a.c_str()), 0);
  Globals.client_code_page = 932;
  // Changing Globals alone does not switch the rules; publish_settings is what hands the code page
  // over.
  EXPECT_NE(StrCaseCmp(full_a.c_str(), full_small_a.c_str()), 0) << "not before the hand-over";
  zelko::parameters::publish_settings();
  EXPECT_EQ(StrCaseCmp(full_a.c_str(), full_small_a.c_str()), 0);
}

TEST(PublishSettings, TheUsersGetTheirLevelAndMap) {
  zelko::parameters::init_globals();
  // Before the hand-over, the users facility holds level 0 and an empty map.
  EXPECT_EQ(zelko::users::settings().username_level, 0);
  EXPECT_EQ(zelko::users::settings().username_map, "");
  Globals.username_level = 3;
  string_set(&Globals.username_map, "\"/etc/zelko/users.map\"");
  zelko::parameters::publish_settings();
  EXPECT_EQ(zelko::users::settings().username_level, 3);
  // The map is handed over without its quotes, as string results come back.
  EXPECT_EQ(zelko::users::settings().username_map, "/etc/zelko/users.map");
}

TEST(PublishSettings, TheLogWritesToTheLogFileOnceLoaded) {
  zelko_test::TempDir dir;
  const std::string path = dir.file("log.PC1");
  zelko::parameters::init_globals();
  set_remote_machine("PC1");
  // The log file name holds %m, expanded against the remote machine set just before.
  string_set(&Globals.log_file, (dir.file("log.") + "%m").c_str());
  // publish_settings hands the log file over only once a load is marked done.
  zelko::parameters::bLoaded = true;
  zelko::parameters::publish_settings();
  reopen_logs();
  DEBUG(0, ("a message for the log file\n"));
  // Flushes the buffered log so the file can be read back.
  dbgflush();
  EXPECT_NE(zelko_test::read_file(path).find("a message for the log file"), std::string::npos);
}

TEST(PublishSettings, APanicRunsThePanicActionOfTheMoment) {
  zelko_test::TempDir dir;
  const std::string mark = dir.file("ran");
  // Runs in a child because smb_panic does not return to the test.
  const int status = zelko_test::run_in_child([&] {
    zelko::parameters::init_globals();
    // Set after the hand-over, and expanded at the moment of the panic: %d is the process id.
    const std::string action = "echo %d > " + mark;
    string_set(&Globals.panic_action, action.c_str());
    smb_panic("test");
    return 0;
  });
  // The child must end as exit_code reports SIGABRT, not with the lambda's 0, so the panic never
  // returned.
  EXPECT_EQ(zelko_test::exit_code(status), -1 - SIGABRT);
  const std::string pid = zelko_test::read_file(mark);
  ASSERT_GT(pid.size(), 1u);
  // echo writes the digits followed by one newline, so the first non-digit is the last character.
  EXPECT_EQ(pid.find_first_not_of("0123456789"), pid.size() - 1) << pid;
  // The expansion must give the child's process id, not the parent's.
  EXPECT_NE(pid, std::to_string(getpid()) + "\n") << "the child's own process id";
}

}  // namespace
