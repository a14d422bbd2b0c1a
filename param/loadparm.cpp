// The parameter table and the settings: the global settings Globals, the default service
// sDefault, the table parm_table that names every parameter with its kind, scope, storage and
// default, their defaults (init_globals, init_locals), and the lp_ accessors. The records, the
// table rows, the defaults and the accessors are all generated from loadparm_params.def, one
// line per entry.
//
// String accessors hand out pieces of one pool (lp_string): each call copies the setting,
// trims its quotes and expands its escapes, so a setting holding %m follows the client. The
// facilities below the settings layer never call an accessor: publish_settings hands them
// records of the values instead, after init_globals and after every load.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "../lib/debug_internal.h"
#include "../lib/fault_internal.h"
#include "../lib/genrand_internal.h"
#include "../lib/username_internal.h"
#include "../lib/util_str_internal.h"
#include "loadparm_internal.h"
#include "loadparm_load.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/doscalls.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/slprintf.h"
#include "zelko/talloc.h"
#include "zelko/time.h"
#include "zelko/util.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

#ifndef ZELKO_VERSION
#error "ZELKO_VERSION (the product version string) is defined by the build"
#endif

namespace {

// Initial values of the settings kept in variables of their own.
constexpr int kInitialKeepalive = 300;
constexpr char kInitialSocketOptions[] = "TCP_NODELAY";

// "announce version" before it is parsed, and its default text ("4.2").
constexpr int kDefaultMajorVersion = 4;
constexpr int kDefaultMinorVersion = 2;

constexpr size_t kPstringLimit = sizeof(pstring) - 1;

}  // namespace

// ---- Process-wide state: the settings (reset by zelko::parameters::reset). ----
int keepalive = kInitialKeepalive;
pstring user_socket_options = "TCP_NODELAY";
namespace zelko::parameters {
constinit global_settings Globals{};
// sDefault is defined below, once its initial value can be computed.
service_settings **ServicePtrs = nullptr;
int iNumServices = 0;
bool bLoaded = false;
}  // namespace zelko::parameters
// ---- End of process-wide state (and the record State below). ----

namespace zelko::parameters {
namespace {

// Everything else the accessors keep between calls.
struct State {
  talloc_context *lp_talloc = nullptr;  // the pool of string results; null until needed
  bool got_major = false;
  int major_version = kDefaultMajorVersion;
  bool got_minor = false;
  int minor_version = kDefaultMinorVersion;
  bool kernel_oplocks_available = false;
  bool globals_initialised = false;  // the first init_globals has run
};
State state;

// ---- Defaults that are not plain constants. ----

constexpr char kServerString[] = "Zelko " ZELKO_VERSION;
// Each %n is followed by a backslash and the letter n, not by a line feed.
constexpr char kPasswdChat[] = "*new*password* %n\\n *new*password* %n\\n *changed*";

// A path under the installation prefix, so that an install into any prefix is consistent.
std::string under_prefix(const char *path) {
  return std::string(zelko_prefix()) + path;
}

std::string announce_version_text() {
  fstring text;
  slprintf(text, sizeof(text) - 1, "%d.%d", kDefaultMajorVersion, kDefaultMinorVersion);
  return text;
}

// ---- The choices of the enumerated parameters, in table order. ----

constexpr parm_choice enum_protocol[] = {{5, "NT1"},   {4, "LANMAN2"},  {3, "LANMAN1"},
                                         {1, "CORE"},  {2, "COREPLUS"}, {2, "CORE+"},
                                         {-1, nullptr}};
constexpr parm_choice enum_security[] = {
    {0, "SHARE"}, {1, "USER"}, {2, "SERVER"}, {3, "DOMAIN"}, {-1, nullptr}};
constexpr parm_choice enum_printing[] = {{1, "sysv"}, {2, "aix"},   {3, "hpux"},  {0, "bsd"},
                                         {4, "qnx"},  {5, "plp"},   {6, "lprng"}, {7, "softq"},
                                         {8, "cups"}, {-1, nullptr}};
constexpr parm_choice enum_announce_as[] = {{1, "NT"},    {1, "NT Server"}, {4, "NT Workstation"},
                                            {2, "win95"}, {3, "WfW"},       {-1, nullptr}};
constexpr parm_choice enum_case[] = {{0, "lower"}, {1, "upper"}, {-1, nullptr}};
constexpr parm_choice enum_lm_announce[] = {{0, "False"}, {1, "True"}, {2, "Auto"}, {-1, nullptr}};
constexpr parm_choice enum_map_to_guest[] = {
    {0, "Never"}, {1, "Bad User"}, {2, "Bad Password"}, {-1, nullptr}};

// The printing styles, the values of "printing".
enum PrintingStyle { kBsd = 0, kSysv, kAix, kHpux, kQnx, kPlp, kLprng, kSoftq, kCups };

// ---- Generated pieces. ----

// Whether init_globals gives a global default on every call or on the first one only.
enum class ResetPolicy { kEveryLoad, kFirstLoadOnly };
constexpr ResetPolicy kPolicy_RESET = ResetPolicy::kEveryLoad;
constexpr ResetPolicy kPolicy_NOT_RESET = ResetPolicy::kFirstLoadOnly;

// The value sDefault holds from the start: a string is absent until the first init_globals.
template <parm_kind Kind, typename Default>
constexpr Field<Kind> initial_local(const Default &value) {
  if constexpr (is_heap_string(Kind)) {
    return nullptr;
  } else {
    return static_cast<Field<Kind>>(value);
  }
}

constexpr service_settings initial_default_service() {
  service_settings service{};
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  service.field = initial_local<kind>(default_value);
#include "loadparm_params.def"
  return service;
}

}  // namespace

constinit service_settings sDefault = initial_default_service();

namespace {

constexpr int kSeparatorCount = 0
#define SEPARATOR(heading) +1
#include "loadparm_params.def"
    ;
constexpr int kParameterCount = 0
#define GLOBAL_PARAMETER(...) +1
#define LOCAL_PARAMETER(...) +1
#define EXTERNAL_PARAMETER(...) +1
#define SYNONYM(...) +1
#include "loadparm_params.def"
    ;
static_assert(kSeparatorCount == 13 && kParameterCount == 242);
static_assert(kSeparatorCount + kParameterCount + 1 == kTableSlots);

}  // namespace

// The table. An entry's storage is the field of Globals or sDefault, or the variable.
// clang-format off
#define ZELKO_STORAGE_GLOBAL(field) &Globals.field
#define ZELKO_STORAGE_LOCAL(field) &sDefault.field
#define ZELKO_STORAGE_EXTERNAL(variable) &variable
#define ZELKO_SCOPE_GLOBAL PARM_SCOPE_GLOBAL
#define ZELKO_SCOPE_LOCAL PARM_SCOPE_LOCAL
#define ZELKO_SCOPE_EXTERNAL PARM_SCOPE_GLOBAL
constinit parm_entry parm_table[kTableSlots] = {
#define SEPARATOR(heading) \
  {heading, PARM_SEPARATOR, PARM_SCOPE_SEPARATOR, nullptr, nullptr, nullptr, 0, {}},
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  {name, kind, PARM_SCOPE_GLOBAL, &Globals.field, handler, choices, attributes, {}},
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  {name, kind, PARM_SCOPE_LOCAL, &sDefault.field, handler, choices, attributes, {}},
#define EXTERNAL_PARAMETER(name, kind, variable, attributes, handler) \
  {name, kind, PARM_SCOPE_GLOBAL, &variable, handler, nullptr, attributes, {}},
#define SYNONYM(where, name, kind, storage, attributes) \
  {name, kind, ZELKO_SCOPE_##where, ZELKO_STORAGE_##where(storage), nullptr, nullptr, attributes, {}},
#include "loadparm_params.def"
    {nullptr, PARM_BOOLEAN, PARM_SCOPE_LOCAL, nullptr, nullptr, nullptr, 0, {}}};
// clang-format on
#undef ZELKO_STORAGE_GLOBAL
#undef ZELKO_STORAGE_LOCAL
#undef ZELKO_STORAGE_EXTERNAL
#undef ZELKO_SCOPE_GLOBAL
#undef ZELKO_SCOPE_LOCAL
#undef ZELKO_SCOPE_EXTERNAL

service_settings *valid_service(int snum) {
  if (snum < 0 || snum >= iNumServices) return nullptr;
  service_settings *service = ServicePtrs[snum];
  return service != nullptr && service->valid ? service : nullptr;
}

char *lp_string(const char *text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  if (state.lp_talloc == nullptr) state.lp_talloc = talloc_init();
  if (state.lp_talloc == nullptr) return nullptr;
  // The expansion counts on a pstring's room; a longer text gets some room of its own.
  constexpr size_t kExtraRoom = 100;
  const size_t size = std::max(length + kExtraRoom, sizeof(pstring));
  auto *result = static_cast<char *>(talloc(state.lp_talloc, size));
  if (result == nullptr) return nullptr;
  StrnCpy(result, text, length);
  trim_string(result, "\"", "\"");
  standard_sub_basic(result);
  return result;
}

namespace {

// The families of accessors: a global value, or a service's value that falls back to the
// default service's.
template <parm_kind Kind>
Field<Kind> global_value(const Field<Kind> &field) {
  if constexpr (is_heap_string(Kind)) {
    return lp_string(field);
  } else {
    return field;
  }
}

template <parm_kind Kind>
Field<Kind> service_value(int snum, Field<Kind> service_settings::*member) {
  const service_settings *service = valid_service(snum);
  if constexpr (is_heap_string(Kind)) {
    const char *text = service != nullptr ? service->*member : nullptr;
    return lp_string(text != nullptr ? text : sDefault.*member);
  } else {
    return (service != nullptr ? *service : sDefault).*member;
  }
}

}  // namespace

// The accessors of the parameter facility's own sources.
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  ZELKO_PRIVATE_ACCESSOR_##visibility(accessor, kind, (), global_value<kind>(Globals.field))
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  ZELKO_PRIVATE_ACCESSOR_##visibility(accessor, kind, (int snum),                       \
                                      service_value<kind>(snum, &service_settings::field))
#define ZELKO_PRIVATE_ACCESSOR_PUBLIC(accessor, kind, params, value)
#define ZELKO_PRIVATE_ACCESSOR_NONE(accessor, kind, params, value)
#define ZELKO_PRIVATE_ACCESSOR_PRIVATE(accessor, kind, params, value) \
  Field<kind> accessor params {                                       \
    return value;                                                     \
  }
#include "loadparm_params.def"
#undef ZELKO_PRIVATE_ACCESSOR_PUBLIC
#undef ZELKO_PRIVATE_ACCESSOR_NONE
#undef ZELKO_PRIVATE_ACCESSOR_PRIVATE

}  // namespace zelko::parameters

// The public accessors, each checked against its declaration in zelko/loadparm.h.
using zelko::parameters::Field;
using zelko::parameters::global_value;
using zelko::parameters::Globals;
using zelko::parameters::service_settings;
using zelko::parameters::service_value;
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  ZELKO_PUBLIC_ACCESSOR_##visibility(accessor, kind, (void), global_value<kind>(Globals.field))
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  ZELKO_PUBLIC_ACCESSOR_##visibility(accessor, kind, (int snum),                        \
                                     service_value<kind>(snum, &service_settings::field))
#define ZELKO_PUBLIC_ACCESSOR_PRIVATE(accessor, kind, params, value)
#define ZELKO_PUBLIC_ACCESSOR_NONE(accessor, kind, params, value)
#define ZELKO_PUBLIC_ACCESSOR_PUBLIC(accessor, kind, params, value)                      \
  static_assert(std::is_same_v<decltype(::accessor), Field<kind> params>,                \
                #accessor " is declared in zelko/loadparm.h with the type of its kind"); \
  extern "C" Field<kind> accessor params {                                               \
    return value;                                                                        \
  }
#include "loadparm_params.def"
#undef ZELKO_PUBLIC_ACCESSOR_PRIVATE
#undef ZELKO_PUBLIC_ACCESSOR_NONE
#undef ZELKO_PUBLIC_ACCESSOR_PUBLIC

// ---- Accessors with a rule of their own. ----

extern "C" char *lp_servicename(int snum) {
  return service_value<PARM_STRING>(snum, &service_settings::service_name);
}

extern "C" int lp_we_are_a_wins_server(void) {
  return Globals.wins_support;
}

extern "C" int lp_loaded(void) {
  return zelko::parameters::bLoaded;
}

extern "C" void lp_talloc_free(void) {
  auto &state = zelko::parameters::state;
  if (state.lp_talloc == nullptr) return;
  talloc_destroy(state.lp_talloc);
  state.lp_talloc = nullptr;
}

namespace {

// A mode given as -1 (not set) takes the value of the mode it refines.
int unless_unset(int mode, int otherwise) {
  return mode == -1 ? otherwise : mode;
}

// One of the two numbers of "announce version": the text before (major) or after (minor) the
// first dot, parsed on the first call only.
int announce_version_number(bool &parsed, int &number, bool major) {
  if (parsed) return number;
  parsed = true;
  char *text = zelko::parameters::lp_announce_version();
  if (text == nullptr) return number;
  char *dot = multibyte_strchr(text, '.');
  if (dot == nullptr) return number;
  *dot = '\0';
  number = std::atoi(major ? text : dot + 1);
  return number;
}

}  // namespace

extern "C" int lp_security_mask(int snum) {
  return unless_unset(_lp_security_mask(snum), lp_create_mask(snum));
}
extern "C" int lp_force_security_mode(int snum) {
  return unless_unset(_lp_force_security_mode(snum), lp_force_create_mode(snum));
}
extern "C" int lp_dir_security_mask(int snum) {
  return unless_unset(_lp_dir_security_mask(snum), lp_dir_mask(snum));
}
extern "C" int lp_force_dir_security_mode(int snum) {
  return unless_unset(_lp_force_dir_security_mode(snum), lp_force_dir_mode(snum));
}

extern "C" int lp_major_announce_version(void) {
  auto &state = zelko::parameters::state;
  return announce_version_number(state.got_major, state.major_version, true);
}
extern "C" int lp_minor_announce_version(void) {
  auto &state = zelko::parameters::state;
  return announce_version_number(state.got_minor, state.minor_version, false);
}

extern "C" void lp_set_name_resolve_order(char *text) {
  char *&field = Globals.name_resolve_order;
  if (field != text) string_free(&field);
  field = text;
}

extern "C" void lp_set_kernel_oplocks(int flag) {
  zelko::parameters::state.kernel_oplocks_available = flag && Globals.kernel_oplocks;
}
extern "C" int lp_kernel_oplocks(void) {
  return zelko::parameters::state.kernel_oplocks_available;
}

extern "C" void *lp_local_ptr(int snum, void *storage) {
  using zelko::parameters::sDefault;
  // A number that names no service reads the default service, as the accessors do.
  service_settings *service = zelko::parameters::valid_service(snum);
  if (service == nullptr) return storage;
  const ptrdiff_t offset = static_cast<char *>(storage) - reinterpret_cast<char *>(&sDefault);
  return reinterpret_cast<char *>(service) + offset;
}

extern "C" parm_entry *lp_next_parameter(int snum, int *cursor, int all) {
  using zelko::parameters::equal_parameter;
  using zelko::parameters::parm_table;
  using zelko::parameters::sDefault;
  // The first entry of a run of synonyms; its synonyms share its storage.
  const auto starts_run = [](int i) {
    return i == 0 || parm_table[i].storage != parm_table[i - 1].storage;
  };
  // The global view for -1; any other number that names no service reads the default service.
  const service_settings *service = nullptr;
  if (snum != -1) {
    service = zelko::parameters::valid_service(snum);
    if (service == nullptr) service = &sDefault;
  }
  for (int &i = *cursor; parm_table[i].name != nullptr; i++) {
    parm_entry &entry = parm_table[i];
    if (entry.scope == PARM_SCOPE_SEPARATOR) return &parm_table[i++];
    if (entry.storage == nullptr || entry.name[0] == '-' || !starts_run(i)) continue;
    if (service == nullptr) return &parm_table[i++];
    if (entry.scope != PARM_SCOPE_LOCAL) continue;
    const ptrdiff_t offset =
        static_cast<char *>(entry.storage) - reinterpret_cast<const char *>(&sDefault);
    if (all || !equal_parameter(entry.kind, reinterpret_cast<const char *>(service) + offset,
                                entry.storage)) {
      return &parm_table[i++];
    }
  }
  return nullptr;
}

namespace zelko::parameters {
namespace {

// ---- Defaults. ----

void assign_default(char *&field, const char *text) {
  string_set(&field, text);
}
void assign_default(char *&field, const std::string &text) {
  string_set(&field, text.c_str());
}
void assign_default(int &field, int value) {
  field = value;
}

template <parm_kind Kind>
void empty_string(Field<Kind> &field) {
  if constexpr (is_heap_string(Kind)) string_set(&field, "");
}

// Sets a string of the default service to a default text. A text every new service copies
// as it stands is a shared one, which the copies take without a block of their own; an
// upper-case string is upper-cased in its copies, so it gets a block of its own.
void set_default_text(char *&field, const char *text) {
  const char *shared =
      text != nullptr && *text != '\0' ? zelko::strings::shared_text(text) : nullptr;
  if (shared == nullptr) {
    string_set(&field, text);
    return;
  }
  string_free(&field);
  field = const_cast<char *>(shared);  // never written: shared texts are read only
}

template <parm_kind Kind, typename Default>
void default_local_string(Field<Kind> &field, const Default &value) {
  if constexpr (Kind == PARM_STRING) {
    set_default_text(field, value);
  } else if constexpr (is_heap_string(Kind)) {
    string_set(&field, value);
  }
}

template <parm_kind Kind>
void release_string(Field<Kind> &field) {
  if constexpr (is_heap_string(Kind)) string_free(&field);
}

void release_global_strings() {
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  release_string<kind>(Globals.field);
#include "loadparm_params.def"
}

// The first call of the process: every string empty, the default service's strings their
// defaults, and the defaults that later loads keep.
void init_globals_once() {
  release_global_strings();
  Globals = global_settings{};
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  empty_string<kind>(Globals.field);                                                            \
  if (kPolicy_##reset == ResetPolicy::kFirstLoadOnly) assign_default(Globals.field, default_value);
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  default_local_string<kind>(sDefault.field, default_value);
#include "loadparm_params.def"
}

// ---- The print commands of each printing style. ----

struct PrintCommands {
  const char *print;
  const char *lpq;
  const char *lprm;
  // Null: the command keeps its value.
  const char *lppause;
  const char *lpresume;
  const char *queuepause;
  const char *queueresume;
};

constexpr PrintCommands kBsdCommands = {"lpr -r -P%p %s", "lpq -P%p", "lprm -P%p %j", nullptr,
                                        nullptr,          nullptr,    nullptr};
constexpr PrintCommands kSysvCommands = {
    "lp -c -d%p %s; rm %s",  "lpstat -o%p", "cancel %p-%j", "lp -i %p-%j -H hold",
    "lp -i %p-%j -H resume", "disable %p",  "enable %p"};
constexpr PrintCommands kQnxCommands = {"lp -r -P%p %s", "lpq -P%p", "lprm -P%p %j", nullptr,
                                        nullptr,         nullptr,    nullptr};
constexpr PrintCommands kSoftqCommands = {"lp -d%p -s %s; rm %s",
                                          "qstat -l -d%p",
                                          "qstat -s -j%j -c",
                                          "qstat -s -j%j -h",
                                          "qstat -s -j%j -r",
                                          nullptr,
                                          nullptr};
constexpr PrintCommands kCupsCommands = {"/usr/bin/lp -d%p -oraw %s; rm %s",
                                         "/usr/bin/lpstat -o%p",
                                         "/usr/bin/cancel %p-%j",
                                         nullptr,
                                         nullptr,
                                         "/usr/bin/disable %p",
                                         "/usr/bin/enable %p"};

const PrintCommands *commands_of_style(int style) {
  switch (style) {
    case kBsd:
    case kAix:
    case kPlp:
    case kLprng:
      return &kBsdCommands;
    case kSysv:
    case kHpux:
      return &kSysvCommands;
    case kQnx:
      return &kQnxCommands;
    case kSoftq:
      return &kSoftqCommands;
    case kCups:
      return &kCupsCommands;
    default:
      return nullptr;
  }
}

void set_command(char *&field, const char *command) {
  if (command != nullptr) set_default_text(field, command);
}

// ---- The records of the facilities below. ----

// Copies a setting into a pstring and expands it as the string accessors do, without taking
// a piece of the pool.
void expand_into(const char *text, pstring out) {
  StrnCpy(out, text, kPstringLimit);
  trim_string(out, "\"", "\"");
  standard_sub_basic(out);
}

// The panic action at the moment of a panic: it may name the process id.
const char *panic_action_now() {
  static pstring action;
  expand_into(Globals.panic_action, action);
  return action;
}

}  // namespace

void init_globals() {
  if (!state.globals_initialised) {
    init_globals_once();
    state.globals_initialised = true;
  }
  DEBUG(3, ("Initialising global parameters\n"));
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  if (kPolicy_##reset == ResetPolicy::kEveryLoad) assign_default(Globals.field, default_value);
#include "loadparm_params.def"
  safe_strcpy(user_socket_options, kInitialSocketOptions, kPstringLimit);
  interpret_coding_system("sbcs");
  publish_settings();
}

void init_locals() {
  const PrintCommands *commands = commands_of_style(sDefault.printing);
  if (commands == nullptr) return;
  set_command(sDefault.print_command, commands->print);
  set_command(sDefault.lpq_command, commands->lpq);
  set_command(sDefault.lprm_command, commands->lprm);
  set_command(sDefault.lppause_command, commands->lppause);
  set_command(sDefault.lpresume_command, commands->lpresume);
  set_command(sDefault.queuepause_command, commands->queuepause);
  set_command(sDefault.queueresume_command, commands->queueresume);
}

bool equal_parameter(parm_kind kind, const void *storage1, const void *storage2) {
  switch (kind) {
    case PARM_BOOLEAN:
    case PARM_INVERTED_BOOLEAN:
    case PARM_INTEGER:
    case PARM_OCTAL:
    case PARM_ENUM:
      return *static_cast<const int *>(storage1) == *static_cast<const int *>(storage2);
    case PARM_CHAR:
      return *static_cast<const char *>(storage1) == *static_cast<const char *>(storage2);
    case PARM_STRING:
    case PARM_UPPER_STRING:
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING: {
      const bool heap = is_heap_string(kind);
      const char *p1 =
          heap ? *static_cast<char *const *>(storage1) : static_cast<const char *>(storage1);
      const char *p2 =
          heap ? *static_cast<char *const *>(storage2) : static_cast<const char *>(storage2);
      if (p1 != nullptr && *p1 == '\0') p1 = nullptr;
      if (p2 != nullptr && *p2 == '\0') p2 = nullptr;
      if (p1 == nullptr || p2 == nullptr) return p1 == p2;
      return strequal(p1, p2);
    }
    case PARM_SEPARATOR:
      return false;
  }
  return false;
}

void release_service_strings(service_settings &service) {
  string_free(&service.service_name);
  std::free(service.copy_allowed);
  service.copy_allowed = nullptr;
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  release_string<kind>(service.field);
#include "loadparm_params.def"
}

void publish_settings() {
  log::Settings log;
  log.loaded = lp_loaded();
  expand_into(Globals.log_file, log.logfile);
  log.max_log_size = Globals.max_log_size;
  log.timestamp_logs = Globals.timestamp_logs;
  log.debug_hires_timestamp = Globals.debug_hires_timestamp;
  log.debug_pid = Globals.debug_pid;
  log.debug_uid = Globals.debug_uid;
  log::set_settings(log);

  strings::set_settings({.client_code_page = Globals.client_code_page});

  random::Settings random;
  expand_into(Globals.smb_passwd_file, random.smb_passwd_file);
  random::set_settings(random);

  pstring username_map;
  expand_into(Globals.username_map, username_map);
  users::set_settings({.username_level = Globals.username_level, .username_map = username_map});

  fault::set_panic_action_source(panic_action_now);
}

void reset() {
  release_services();
  reset_services();
  reset_loading();

  release_global_strings();
  Globals = global_settings{};
  release_service_strings(sDefault);
  sDefault = initial_default_service();

  for (parm_entry &entry : parm_table) {
    const bool holds_text = entry.kind >= PARM_STRING && entry.kind <= PARM_UPPER_BUFFER_STRING;
    if (entry.name != nullptr && holds_text) std::free(entry.saved_default.string);
    // Clears the whole union: "= {}" sets only its first member, an int, and may leave the
    // upper bytes of a freed text pointer behind for the next reset to free.
    std::memset(&entry.saved_default, 0, sizeof(entry.saved_default));
  }

  lp_talloc_free();
  state = State{};
  bLoaded = false;
  keepalive = kInitialKeepalive;
  safe_strcpy(user_socket_options, kInitialSocketOptions, kPstringLimit);
}

}  // namespace zelko::parameters
