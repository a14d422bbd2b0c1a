// The parameter facility's records, table and entry points for its own sources (the table and
// accessors, the services and dumps, the loading) and for the library's tests. Not installed
// and not part of the C interface.
//
// Both records are generated from loadparm_params.def: one field per parameter that is not a
// synonym, typed by the parameter's kind.
#ifndef ZELKO_PARAM_LOADPARM_INTERNAL_H
#define ZELKO_PARAM_LOADPARM_INTERNAL_H

#include <cstddef>

#include "zelko/loadparm.h"

namespace zelko::parameters {

// The C++ type of a field of the kind.
template <parm_kind Kind>
struct FieldOf {
  using type = int;  // both booleans, integers, octal and enumerated values
};
template <>
struct FieldOf<PARM_CHAR> {
  using type = char;
};
template <>
struct FieldOf<PARM_STRING> {
  using type = char *;
};
template <>
struct FieldOf<PARM_UPPER_STRING> {
  using type = char *;
};
template <parm_kind Kind>
using Field = typename FieldOf<Kind>::type;

// The kinds whose value is a heap string (an absent one is null).
constexpr bool is_heap_string(parm_kind kind) {
  return kind == PARM_STRING || kind == PARM_UPPER_STRING;
}

// The global settings.
struct global_settings {
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  Field<kind> field;
#include "loadparm_params.def"
};

// The settings of one service; sDefault is the default service.
struct service_settings {
  char *service_name;  // the section name, converted to the DOS code page; absent in sDefault
  int *copy_allowed;   // kCopyMapSize truth values, one per table slot; created on demand
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  Field<kind> field;
#include "loadparm_params.def"
};

// Slots of parm_table: 255 entries and the terminating entry.
constexpr std::size_t kTableSlots = 256;
// One truth value per table slot in a service's copy map.
constexpr std::size_t kCopyMapSize = kTableSlots;

// ---- The process-wide settings (defined in loadparm.cpp; reset by reset()). ----
extern global_settings Globals;
extern service_settings sDefault;
// The services, each a heap record; a slot whose record is not valid is free. The array (from
// malloc) and the records belong to the facility.
extern service_settings **ServicePtrs;
extern int iNumServices;
// Set by the loading once a load has run (lp_loaded).
extern bool bLoaded;
// The table, terminated by an entry whose name is null.
extern parm_entry parm_table[kTableSlots];

// The service record of snum when snum names a valid service, else null.
service_settings *valid_service(int snum);

// Gives the global settings their defaults: on the first call of the process every string
// empty and the "not reset" defaults too; on every call the other defaults of the global
// settings, "socket options", the single-byte coding system, and the records of the lower
// facilities (publish_settings).
void init_globals();

// Gives the default service the print commands of its printing style.
void init_locals();

// Copies text into a new piece of the string pool, at least 1024 bytes, with the double quotes
// at both ends removed and its escapes expanded. Null text counts as empty. Null when the pool
// cannot grow.
char *lp_string(const char *text);

// Hands every facility below the settings layer its settings record, filled from the current
// settings (strings substituted), and installs the panic action into the fault report. Run by
// init_globals and at the end of every load.
void publish_settings();

// True when the values that storage1 and storage2 (two fields of the kind) hold are equal as
// the kind compares them: strings ignoring case, an empty string equal to an absent one.
bool equal_parameter(parm_kind kind, const void *storage1, const void *storage2);

// Releases the strings, the name and the copy map of a service record (the record stays).
void release_service_strings(service_settings &service);

// Accessors that only the parameter facility calls.
#define GLOBAL_PARAMETER(name, kind, field, default_value, reset, attributes, handler, choices, \
                         visibility, accessor)                                                  \
  ZELKO_PARAMETERS_DECLARE_##visibility(accessor, kind, void)
#define LOCAL_PARAMETER(name, kind, field, default_value, attributes, handler, choices, \
                        visibility, accessor)                                           \
  ZELKO_PARAMETERS_DECLARE_##visibility(accessor, kind, int snum)
#define ZELKO_PARAMETERS_DECLARE_PUBLIC(accessor, kind, args)
#define ZELKO_PARAMETERS_DECLARE_NONE(accessor, kind, args)
#define ZELKO_PARAMETERS_DECLARE_PRIVATE(accessor, kind, args) Field<kind> accessor(args);
#include "loadparm_params.def"
#undef ZELKO_PARAMETERS_DECLARE_PUBLIC
#undef ZELKO_PARAMETERS_DECLARE_NONE
#undef ZELKO_PARAMETERS_DECLARE_PRIVATE

// The special handlers of the table. Until the configuration loading carries out the special
// parameters, each does only its kind's parsing: it stores the value as the kind stores it.
int handle_coding_system(const char *value, void *storage);
int handle_client_code_page(const char *value, void *storage);
int handle_netbios_name(const char *value, void *storage);
int handle_character_set(const char *value, void *storage);
int handle_valid_chars(const char *value, void *storage);
int handle_copy(const char *value, void *storage);
int handle_include(const char *value, void *storage);
int handle_source_env(const char *value, void *storage);

// Returns the facility to its state at program start: every string and service released, the
// records as before the first init_globals, the pool destroyed, the announce version and
// kernel oplock state forgotten, the variables of their own at their initial values.
void reset();

}  // namespace zelko::parameters

#endif  // ZELKO_PARAM_LOADPARM_INTERNAL_H
