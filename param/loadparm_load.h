// The services and the loading of the parameter facility: the entry points its sources share
// (the services and dumps, the loading and the special handlers), and what a configuration
// checker and the library's tests reach. Not installed and not part of the C interface.
#ifndef ZELKO_PARAM_LOADPARM_LOAD_H
#define ZELKO_PARAM_LOADPARM_LOAD_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "loadparm_internal.h"

namespace zelko::parameters {

// ---- The table's shape, worked out once from parm_table. ----

// The entries [first, end) that share the storage of entry index (its run of synonyms).
struct Run {
  int first;
  int end;
};
Run run_of(int index);

// The field of service that a per-service entry's storage names in the default service.
void *field_in(service_settings &service, const parm_entry &entry);
const void *field_in(const service_settings &service, const parm_entry &entry);

// ---- Copy maps. ----

// Whether a "copy" may still overwrite the value of table slot index in a service whose copy
// map is map.
inline bool copy_allowed(const unsigned char *map, int index) {
  return (map[index / 8] >> (index % 8)) & 1;
}

// Protects the values of table slots [first, end) from a later "copy".
inline void forbid_copy(unsigned char *map, int first, int end) {
  for (int index = first; index < end; index++)
    map[index / 8] = static_cast<unsigned char>(map[index / 8] & ~(1u << (index % 8)));
}

// ---- Services (loadparm_services.cpp). ----

// Compares two names ignoring case (through upper_char_map) and blanks (space and tab): 0 when
// they are equal. Identical pointers are equal, an absent a is less, an absent b greater.
int strwicmp(const char *a, const char *b);

// A new service copied from templ and named name (converted to the DOS code page), or the
// existing service that has that name already (compared by strwicmp), left as it is. A null
// name adds an unnamed service. -1 when memory runs out; the services stay as they were.
int add_a_service(const service_settings &templ, const char *name);

// Fills service with zeros, then copies the default service into it.
void init_service(service_settings &service);

// Releases the name, the copy map and the strings of service (the record itself stays).
// Nothing for null.
void free_service(service_settings *service);

// Copies the per-service values of source into destination: every value when mask is null
// (the copy map too), else only those whose slot in mask (kCopyMapSize truth values) is true.
void copy_service(service_settings &destination, const service_settings &source,
                  const unsigned char *mask);

// Gives service a new copy map with every slot true (logged at level 0 when memory runs out:
// the service is then without one).
void init_copymap(service_settings &service);

// The number of the last valid service named name (strwicmp), or -1. When one is found and
// copy_to is not null, the service is copied into it whole.
int getservicebyname(const char *name, service_settings *copy_to);

// Checks a service whose section has been read: a name is needed, "printers" is made
// printable, a service other than "homes" without a path gets the temporary directory. False
// when the name is missing or number names no service.
bool service_ok(int number);

// Adds the IPC$ service. False when memory runs out.
bool lp_add_ipc();

// Adds a home service, from the "homes" service, for each user named in list who has a home
// directory and no service yet. Nothing for null.
void lp_add_auto_services(const char *list);

// Records the current value of every parameter as its saved default; the dumps then leave
// out the values that still equal it.
void lp_save_defaults();

// Whether the entry at index holds its saved default (false while none are saved).
bool is_default(int index);

// Writes value (the storage of entry, or the same field of a service) as configuration text.
void print_parameter(const parm_entry &entry, const void *storage, FILE *f);

// The global section of a dump, and one service's section (the default service's values
// without a header).
void dump_globals(FILE *f);
void dump_a_service(const service_settings &service, FILE *f);

// Works out the server type bits from "announce as" and "time server".
void set_default_server_announce_type();

// Releases every service record and the array that holds them.
void release_services();

// Returns the services' own state (index, free slots, saved-default flag, server type) to
// its state at program start. Run by reset() after release_services.
void reset_services();

// ---- Loading (loadparm_load.cpp). ----

// The handlers that the loading gives pm_process.
int do_section(char *name);
int do_parameter(char *name, char *value);

// The index in parm_table of the parameter named name, ignoring case and blanks, or -1
// (logged at level 0 for a name not in the table; a name beginning with '-' gives -1 at once).
int map_parameter(const char *name);

// Sets *storage from a boolean word ("yes", "true", "1", "no", "false", "0", ignoring case
// and blanks). False (logged at level 0, *storage unchanged) for any other word.
bool set_boolean(int *storage, const char *value);

// Remembers name (as written) among the configuration files read, with the modification
// time of the file it names after substitution.
void add_to_file_list(const char *name);

// Lets the indexes of names skip comparing the case map on every lookup: 0 when it must be
// compared (outside the reading of a load), otherwise a number that changes whenever the case
// map may have changed (a new load, or a special handler that ran: only handlers change it
// while a file is read).
uint64_t case_map_epoch();

// The state that the special handlers read.
// The service that lp_do_parameter is setting a parameter of (-1: the global section).
int handler_service();
// The "character set" last given, for a later "client code page"; none before the first.
std::optional<std::string> &saved_character_set();

// Reads an included file with the loading's handlers, in the section being read. Refuses
// (logged at level 0, false) a file already being read and a nesting deeper than
// kMaxIncludeDepth. status is the file's status.
bool read_included_file(const char *name, const struct stat &status);
constexpr size_t kMaxIncludeDepth = 16;

// Opens what "source environment" names: a program (the text after '|') through sys_popen
// with its checks, or a file with fopen; closes it with sys_pclose or fclose. Tests and fuzz
// targets put in an opener that runs nothing and reads only their own files.
using SourceOpener = FILE *(*)(const char *name, bool program);
using SourceCloser = int (*)(FILE *stream, bool program);
void set_source_opener(SourceOpener opener, SourceCloser closer);
FILE *open_source(const char *name, bool program);
int close_source(FILE *stream, bool program);

// Reads NAME=VALUE lines from stream into the process environment.
bool source_env(FILE *stream);

// ---- Problems, for a configuration checker. ----

enum class Problem {
  kReader,               // a line the reader dropped or stopped at, a file it could not read
  kUnknownParameter,     // detail: the name as written
  kDeprecatedParameter,  // detail: the name as written
  kBadValue,             // a boolean, choice, number or octal value that was not taken
  kGlobalInService,      // a global parameter in a service section
  kInclude,              // an include file missing, or refused (loop, depth)
  kCopy,                 // a copy of a missing service, of the service itself, outside a service
  kServiceCheck,         // a service failed its checks (name, "printers", path)
  kSourceEnvironment,    // a "source environment" refused or failed
};

struct ProblemReport {
  Problem kind;
  std::string file;  // the file and line the problem is about; empty and 0 when none
  int line;
  std::string text;    // a sentence for people
  std::string detail;  // the parameter name for kUnknownParameter and kDeprecatedParameter
};

// Told of every problem a load meets, with the file and line. Null: nobody is told.
using ProblemListener = void (*)(const ProblemReport &report, void *context);
void set_problem_listener(ProblemListener listener, void *context);

// Tells the listener of a problem with the line being read (for kServiceCheck: with the
// section line of the service being read).
void report_problem(Problem kind, const std::string &text, const std::string &detail = {});

// Returns the loading's state to its state at program start: the file list and the saved
// character set released, no listener, the pipe opener restored.
void reset_loading();

}  // namespace zelko::parameters

#endif  // ZELKO_PARAM_LOADPARM_LOAD_H
