// Loading a configuration: lp_load resets the defaults, reads the file through pm_process
// with the section and parameter handlers below, stores each value by its parameter's kind
// (lp_do_parameter), finishes with the automatic services and hands the settings to the lower
// facilities. It remembers every file it read with its modification time, so that a server
// can ask whether a reload is due.
//
// Parameter names are found through a table prepared once: the normalised names (upper case
// through the case map, blanks dropped) in an open-addressing hash table, prepared again only
// when the case map changes. Included files are read on a stack of the files being read,
// known by device and inode, so that a file including itself (directly or through others) is
// refused instead of recursing without end.

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "loadparm_load.h"
#include "params_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/params.h"
#include "zelko/system.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

namespace zelko::parameters {
namespace {

constexpr size_t kPstringLimit = sizeof(pstring) - 1;
constexpr size_t kCaseMapSize = 256;

// The section names of the global section.
constexpr char kGlobalName[] = "global";
constexpr char kGlobalsName[] = "globals";

// The number that do_parameter gives lp_do_parameter for the global section.
constexpr int kGlobalSection = -2;

// What "wins server" becomes in a client program when this host is the WINS server.
constexpr char kLocalWinsServer[] = "127.0.0.1";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// ---- The parameter names, prepared once. ----

class ParameterIndex {
 public:
  // The first entry whose name equals name by strwicmp, or -1.
  int find(const char *name) {
    const uint64_t epoch = case_map_epoch();
    if (!prepared_ || epoch == 0 || epoch != checked_epoch_) {
      if (!prepared_ || std::memcmp(case_map_.data(), upper_char_map, kCaseMapSize) != 0) prepare();
      checked_epoch_ = epoch;
    }
    // A file names the same parameters in the same words over and over: the words as written
    // lead to the entry without normalising them again.
    const size_t raw_length = std::strlen(name);
    RecentName *recent = nullptr;
    if (raw_length <= kRecentNameLimit) {
      recent = &recent_[ends_hash(name, raw_length) & (kRecentNames - 1)];
      if (recent->length == raw_length && std::memcmp(recent->text.data(), name, raw_length) == 0)
        return recent->index;
    }
    const int index = find_normalised(name);
    if (recent != nullptr) {
      std::memcpy(recent->text.data(), name, raw_length);
      recent->length = raw_length;
      recent->index = index;
    }
    return index;
  }

 private:
  // A name as a file wrote it, and the entry it leads to (or -1), under the case map prepared.
  static constexpr size_t kRecentNames = 256;
  static constexpr size_t kRecentNameLimit = 39;
  struct RecentName {
    size_t length = SIZE_MAX;  // none
    int index = -1;
    std::array<char, kRecentNameLimit> text{};
  };

  // A hash of a text's length and its first and last eight characters: a few steps whatever
  // the length. Texts that collide are told apart by comparing them.
  static uint32_t ends_hash(const char *text, size_t length) {
    constexpr size_t kWord = sizeof(uint64_t);
    const size_t word_bytes = std::min(length, kWord);
    uint64_t head = 0;
    uint64_t tail = 0;
    std::memcpy(&head, text, word_bytes);
    std::memcpy(&tail, text + length - word_bytes, word_bytes);
    constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    constexpr uint64_t kMix = 0xFF51AFD7ED558CCDull;
    return static_cast<uint32_t>(((head ^ (tail * kGolden) ^ length) * kMix) >> 32);
  }

  int find_normalised(const char *name) const {
    std::array<char, kLongestKey> key;
    uint32_t hash = 0;
    const size_t length = normalise(case_map_.data(), name, key.data(), longest_, &hash);
    if (length == kTooLong) return -1;  // longer than every name in the table
    for (size_t slot = hash & kSlotMask; slots_[slot] >= 0; slot = (slot + 1) & kSlotMask) {
      const std::string &candidate = keys_[static_cast<size_t>(slots_[slot])];
      if (candidate.size() == length && std::memcmp(candidate.data(), key.data(), length) == 0)
        return slots_[slot];
    }
    return -1;
  }

  // More than twice the 255 entries, so that a probe rarely passes more than one slot.
  static constexpr size_t kSlots = 1024;
  static constexpr size_t kSlotMask = kSlots - 1;
  static_assert((kSlots & kSlotMask) == 0 && kSlots >= 2 * (kTableSlots - 1));
  // No parameter name is longer; checked when the table is prepared.
  static constexpr size_t kLongestKey = 64;
  static constexpr size_t kTooLong = SIZE_MAX;

  // Writes the normalised form of name (what strwicmp compares: blanks dropped, upper case
  // through case_map, a copy of the case map in force, up to a character the map makes NUL)
  // to key and its ends_hash to *hash; returns its length, or kTooLong when it has more than
  // limit characters.
  static size_t normalise(const unsigned char *case_map, const char *name, char *key, size_t limit,
                          uint32_t *hash) {
    size_t length = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; p++) {
      if (is_blank(static_cast<char>(*p))) continue;
      const unsigned char c = case_map[*p];
      if (c == '\0') break;
      if (length == limit) return kTooLong;
      key[length++] = static_cast<char>(c);
    }
    *hash = ends_hash(key, length);
    return length;
  }

  void prepare() {
    std::memcpy(case_map_.data(), upper_char_map, kCaseMapSize);
    recent_.fill(RecentName{});
    slots_.fill(-1);
    longest_ = 0;
    for (int i = 0; parm_table[i].name != nullptr; i++) {
      const char *name = parm_table[i].name;
      if (name[0] == '-') continue;  // never found: map_parameter refuses such names at once
      std::array<char, kLongestKey> buffer;
      uint32_t hash = 0;
      const size_t length = normalise(case_map_.data(), name, buffer.data(), kLongestKey, &hash);
      assert(length != kTooLong);
      std::string &key = keys_[static_cast<size_t>(i)];
      key.assign(buffer.data(), length);
      longest_ = std::max(longest_, length);
      size_t slot = hash & kSlotMask;
      bool taken = false;  // an earlier entry has the same key and wins
      for (; slots_[slot] >= 0; slot = (slot + 1) & kSlotMask)
        taken = taken || keys_[static_cast<size_t>(slots_[slot])] == key;
      if (!taken) slots_[slot] = static_cast<int16_t>(i);
    }
    prepared_ = true;
  }

  std::array<int16_t, kSlots> slots_{};
  std::array<std::string, kTableSlots> keys_;
  std::array<RecentName, kRecentNames> recent_{};
  size_t longest_ = 0;
  std::array<unsigned char, kCaseMapSize> case_map_{};
  uint64_t checked_epoch_ = 0;  // the case map was compared in this epoch
  bool prepared_ = false;
};

// A configuration file read by a load, for lp_file_list_changed.
struct file_list_entry {
  std::string name;          // as written, before substitution
  time_t modtime;            // the modification time last seen, for the log
  struct timespec modified;  // the same to the nanosecond, for the comparison
};

// A file being read, for refusing include loops.
struct FileBeingRead {
  dev_t device;
  ino_t inode;
  std::string name;
};

// The loading's state.
struct LoadState {
  bool bInGlobalSection = true;  // the current section is the global one
  bool bGlobalOnly = false;      // this load reads global sections only
  int iServiceIndex = -1;        // the service whose section is being read, -1 for none
  std::optional<std::string> saved_character_set;
  std::vector<file_list_entry> file_lists;  // oldest first; searched newest first
  int handler_service = -1;                 // the service lp_do_parameter is setting
  std::vector<FileBeingRead> files_being_read;
  ParameterIndex parameters;
  // The problem listener, and where the section of the service being read begins.
  ProblemListener listener = nullptr;
  void *listener_context = nullptr;
  std::string section_file;
  int section_line = 0;
  SourceOpener open_source = nullptr;  // null: sys_popen with its checks, or fopen
  SourceCloser close_source = nullptr;
  uint64_t case_map_epoch = 0;  // see case_map_epoch(); 0 outside the reading of a load
};
LoadState load;

// The last epoch given out; never reset, so that an index never mistakes a new epoch for one
// it checked before a reset.
uint64_t last_case_map_epoch = 0;

// The case map may have changed from here on.
void new_case_map_epoch() {
  load.case_map_epoch = ++last_case_map_epoch;
}

// The modification time of a file (zero when it cannot be examined).
struct timespec modification_time(const char *name) {
  struct stat st;
  if (::stat(name, &st) != 0) return {};
  return st.st_mtim;
}

bool same_time(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A file name with its escapes expanded.
void expand_name(const char *name, pstring out) {
  StrnCpy(out, name != nullptr ? name : "", kPstringLimit);
  standard_sub_basic(out);
}

// ctime's text of a time, or an empty text for one it cannot show.
std::string calendar_text(time_t t) {
  char text[64];
  return ctime_r(&t, text) != nullptr ? text : "\n";
}

// The chain of the files being read, outermost first, and the next one.
std::string include_chain(const char *next) {
  std::string chain;
  for (const FileBeingRead &file : load.files_being_read)
    chain += file.name + " -> ";
  return chain + next;
}

// Stores value by the entry's kind.
void store_value(const parm_entry &entry, const char *name, const char *value, void *target) {
  switch (entry.kind) {
    case PARM_BOOLEAN:
      if (!set_boolean(static_cast<int *>(target), value))
        report_problem(Problem::kBadValue,
                       std::string("\"") + value + "\" is not a truth value for \"" + name + "\"");
      break;
    case PARM_INVERTED_BOOLEAN: {
      int word = 0;
      if (set_boolean(&word, value)) {
        *static_cast<int *>(target) = !word;
      } else {
        report_problem(Problem::kBadValue,
                       std::string("\"") + value + "\" is not a truth value for \"" + name + "\"");
      }
      break;
    }
    case PARM_CHAR:
      *static_cast<char *>(target) = value[0];
      break;
    case PARM_INTEGER: {
      // Read as atoi reads: leading blanks, a sign, digits up to the first non-digit.
      char *end = nullptr;
      *static_cast<int *>(target) = static_cast<int>(std::strtol(value, &end, 10));
      if (end == value)
        report_problem(Problem::kBadValue, std::string("\"") + value + "\" is not a number for \"" +
                                               name + "\"; 0 is used");
      break;
    }
    case PARM_OCTAL: {
      // Read as a scan with "%o" reads: leading white space, a sign, octal digits; a value
      // without digits changes nothing.
      char *end = nullptr;
      const unsigned long number = std::strtoul(value, &end, 8);
      if (end != value) {
        *static_cast<int *>(target) = static_cast<int>(static_cast<unsigned>(number));
      } else {
        report_problem(Problem::kBadValue, std::string("\"") + value +
                                               "\" is not an octal number for \"" + name + "\"");
      }
      break;
    }
    case PARM_STRING:
    case PARM_UPPER_STRING: {
      char **text = static_cast<char **>(target);
      string_set(text, value);
      if (*text == nullptr) break;
      if (entry.attributes & PARM_FLAG_DOS_STRING) _unix_to_dos(*text, 1);
      if (entry.kind == PARM_UPPER_STRING) strupper(*text);
      break;
    }
    case PARM_BUFFER_STRING:
    case PARM_UPPER_BUFFER_STRING: {
      char *text = static_cast<char *>(target);
      safe_strcpy(text, value, kPstringLimit);
      if (entry.attributes & PARM_FLAG_DOS_STRING) _unix_to_dos(text, 1);
      if (entry.kind == PARM_UPPER_BUFFER_STRING) strupper(text);
      break;
    }
    case PARM_ENUM: {
      const parm_choice *choice = entry.choices;
      while (choice->text != nullptr && !strequal(value, choice->text))
        choice++;
      if (choice->text != nullptr) {
        *static_cast<int *>(target) = choice->value;
        break;
      }
      std::string choices;
      for (choice = entry.choices; choice->text != nullptr; choice++)
        choices += std::string(choices.empty() ? "" : ", ") + choice->text;
      report_problem(Problem::kBadValue, std::string("\"") + value + "\" is not a choice of \"" +
                                             name + "\" (" + choices + ")");
      break;
    }
    case PARM_SEPARATOR:
      break;
  }
}

// lp_do_parameter without the exception guard.
bool do_parameter_now(int snum, const char *name, const char *value) {
  const int index = map_parameter(name);
  if (index < 0) {
    DEBUG(0, ("Ignoring unknown parameter \"%s\"\n", name));
    report_problem(Problem::kUnknownParameter,
                   std::string("unknown parameter \"") + name + "\" ignored", name);
    return true;
  }
  parm_entry &entry = parm_table[index];
  if (entry.attributes & PARM_FLAG_DEPRECATED) {
    DEBUG(1, ("WARNING: The \"%s\"option is deprecated\n", name));
    report_problem(Problem::kDeprecatedParameter,
                   std::string("parameter \"") + name + "\" is deprecated", name);
  }

  service_settings *service = nullptr;
  if (snum >= 0) {
    service = valid_service(snum);
    if (service == nullptr) {
      DEBUG(0, ("lp_do_parameter: no service %d to set %s in\n", snum, name));
      return false;
    }
    if (entry.scope == PARM_SCOPE_GLOBAL) {
      DEBUG(0, ("Global parameter %s found in service section!\n", name));
      report_problem(Problem::kGlobalInService,
                     std::string("global parameter \"") + name + "\" in service section [" +
                         (service->service_name != nullptr ? service->service_name : "") +
                         "] ignored");
      return true;
    }
  }
  void *target = entry.storage;
  if (service != nullptr && entry.storage != nullptr) target = field_in(*service, entry);

  if (service != nullptr) {
    // A later "copy" in this section leaves the value (and its synonyms) alone.
    if (service->copy_allowed == nullptr) init_copymap(*service);
    if (service->copy_allowed != nullptr) {
      const Run run = run_of(index);
      forbid_copy(service->copy_allowed, run.first, run.end);
    }
  }

  if (entry.handler != nullptr) {
    const int outer_service = load.handler_service;
    load.handler_service = snum < 0 ? -1 : snum;
    entry.handler(value, target);
    load.handler_service = outer_service;
    if (load.case_map_epoch != 0) new_case_map_epoch();
    return true;
  }
  if (target != nullptr) store_value(entry, name, value, target);
  return true;
}

// lp_load without the exception guard.
bool load_now(const char *file_name, bool global_only, bool save_defaults, bool add_ipc) {
  add_to_file_list(file_name);
  load.bInGlobalSection = true;
  load.bGlobalOnly = global_only;
  init_globals();
  init_locals();
  if (save_defaults) lp_save_defaults();

  pstring name;
  expand_name(file_name, name);
  load.iServiceIndex = -1;
  load.section_file.clear();
  load.section_line = 0;

  struct stat st;
  const bool known = ::stat(name, &st) == 0;
  if (known) load.files_being_read.push_back({st.st_dev, st.st_ino, name});
  new_case_map_epoch();
  bool result = pm_process(name, do_section, do_parameter);
  load.case_map_epoch = 0;
  if (known) load.files_being_read.pop_back();
  DEBUG(3, ("pm_process() returned %s\n", result ? "Yes" : "No"));

  if (result && load.iServiceIndex >= 0) result = service_ok(load.iServiceIndex);
  lp_add_auto_services(lp_auto_services());
  if (add_ipc) lp_add_ipc();
  set_default_server_announce_type();
  bLoaded = true;
  if (in_client && Globals.wins_support) string_set(&Globals.wins_server, kLocalWinsServer);
  publish_settings();
  return result;
}

}  // namespace

// ---- The handlers given to pm_process. ----

int do_section(char *name) {
  try {
    const bool global = strwicmp(name, kGlobalName) == 0 || strwicmp(name, kGlobalsName) == 0;
    load.bInGlobalSection = global;
    if (global) {
      DEBUG(3, ("Processing section \"[%s]\"\n", name));
      return 1;
    }
    if (load.bGlobalOnly) return 1;
    if (valid_service(load.iServiceIndex) != nullptr && !service_ok(load.iServiceIndex)) return 0;
    DEBUG(2, ("Processing section \"[%s]\"\n", name));
    load.iServiceIndex = add_a_service(sDefault, name);
    if (load.iServiceIndex < 0) {
      DEBUG(0, ("Failed to add a new service\n"));
      return 0;
    }
    if (load.listener != nullptr) {
      const confreader::Position where = confreader::current_position();
      load.section_file = where.file != nullptr ? where.file : "";
      load.section_line = where.line;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int do_parameter(char *name, char *value) {
  try {
    if (!load.bInGlobalSection && load.bGlobalOnly) return 1;
    DEBUG_MORE(3, ("doing parameter %s = %s\n", name, value));
    return do_parameter_now(load.bInGlobalSection ? kGlobalSection : load.iServiceIndex, name,
                            value);
  } catch (...) {
    return 0;
  }
}

int map_parameter(const char *name) {
  if (name == nullptr || name[0] == '-') return -1;
  const int index = load.parameters.find(name);
  if (index < 0) DEBUG(0, ("Unknown parameter encountered: \"%s\"\n", name));
  return index;
}

bool set_boolean(int *storage, const char *value) {
  if (strwicmp(value, "yes") == 0 || strwicmp(value, "true") == 0 || strwicmp(value, "1") == 0) {
    *storage = 1;
  } else if (strwicmp(value, "no") == 0 || strwicmp(value, "False") == 0 ||
             strwicmp(value, "0") == 0) {
    *storage = 0;
  } else {
    DEBUG(0, ("ERROR: Badly formed boolean in configuration file: \"%s\".\n", value));
    return false;
  }
  return true;
}

void add_to_file_list(const char *name) {
  if (name == nullptr) name = "";
  auto found = std::find_if(load.file_lists.begin(), load.file_lists.end(),
                            [name](const file_list_entry &entry) { return entry.name == name; });
  if (found == load.file_lists.end()) {
    load.file_lists.push_back({name, 0, {}});
    found = load.file_lists.end() - 1;
  }
  pstring expanded;
  expand_name(name, expanded);
  found->modified = modification_time(expanded);
  found->modtime = found->modified.tv_sec;
}

uint64_t case_map_epoch() {
  return load.case_map_epoch;
}

int handler_service() {
  return load.handler_service;
}

std::optional<std::string> &saved_character_set() {
  return load.saved_character_set;
}

bool read_included_file(const char *name, const struct stat &status) {
  auto &files = load.files_being_read;
  const bool loop = std::any_of(files.begin(), files.end(), [&](const FileBeingRead &file) {
    return file.device == status.st_dev && file.inode == status.st_ino;
  });
  if (loop) {
    const std::string chain = include_chain(name);
    DEBUG(0, ("handle_include: include loop refused: %s\n", chain.c_str()));
    report_problem(Problem::kInclude, "include loop refused: " + chain);
    return false;
  }
  if (files.size() >= kMaxIncludeDepth) {
    const std::string chain = include_chain(name);
    DEBUG(0, ("handle_include: more than %d files included in each other refused: %s\n",
              static_cast<int>(kMaxIncludeDepth), chain.c_str()));
    report_problem(Problem::kInclude, "more than " + std::to_string(kMaxIncludeDepth) +
                                          " files included in each other: " + chain);
    return false;
  }
  files.push_back({status.st_dev, status.st_ino, name});
  const bool result = pm_process(name, do_section, do_parameter);
  files.pop_back();
  return result;
}

void set_source_opener(SourceOpener opener, SourceCloser closer) {
  load.open_source = opener;
  load.close_source = closer;
}

FILE *open_source(const char *name, bool program) {
  if (load.open_source != nullptr) return load.open_source(name, program);
  return program ? sys_popen(name, "r", 1) : std::fopen(name, "r");
}

int close_source(FILE *stream, bool program) {
  if (load.close_source != nullptr) return load.close_source(stream, program);
  return program ? sys_pclose(stream) : std::fclose(stream);
}

void set_problem_listener(ProblemListener listener, void *context) {
  load.listener = listener;
  load.listener_context = context;
}

void report_problem(Problem kind, const std::string &text, const std::string &detail) {
  if (load.listener == nullptr) return;
  ProblemReport report{kind, {}, 0, text, detail};
  if (kind == Problem::kServiceCheck) {
    report.file = load.section_file;
    report.line = load.section_line;
  } else if (const confreader::Position where = confreader::current_position();
             where.file != nullptr) {
    report.file = where.file;
    report.line = where.line;
  }
  load.listener(report, load.listener_context);
}

void reset_loading() {
  load = LoadState{};
}

}  // namespace zelko::parameters

// ---- The C interface. ----

using zelko::parameters::load;

extern "C" int lp_load(const char *file_name, int global_only, int save_defaults, int add_ipc) {
  try {
    return zelko::parameters::load_now(file_name, global_only, save_defaults, add_ipc);
  } catch (...) {
    load.files_being_read.clear();
    load.case_map_epoch = 0;
    zelko::parameters::bLoaded = true;
    return 0;
  }
}

extern "C" int lp_file_list_changed(void) {
  DEBUG(6, ("lp_file_list_changed()\n"));
  for (auto it = load.file_lists.rbegin(); it != load.file_lists.rend(); ++it) {
    pstring expanded;
    zelko::parameters::expand_name(it->name.c_str(), expanded);
    DEBUG_MORE(6, ("file %s -> %s  last mod_time: %s\n", it->name.c_str(), expanded,
                   zelko::parameters::calendar_text(it->modtime).c_str()));
    const struct timespec now = zelko::parameters::modification_time(expanded);
    if (!zelko::parameters::same_time(now, it->modified)) {
      DEBUG_MORE(6, ("file %s modified: %s\n", expanded,
                     zelko::parameters::calendar_text(now.tv_sec).c_str()));
      it->modified = now;
      it->modtime = now.tv_sec;
      return 1;
    }
  }
  return 0;
}

extern "C" void lp_copy_service(int snum, const char *new_name) {
  using namespace zelko::parameters;
  if (new_name == nullptr) return;
  if (snum >= 0 && valid_service(snum) == nullptr) {
    DEBUG(0, ("lp_copy_service: no service %d to copy into %s\n", snum, new_name));
    return;
  }
  try {
    const char *old_name = lp_servicename(snum);
    const std::string source = old_name != nullptr ? old_name : "";
    std::string section = new_name;
    do_section(section.data());
    if (snum < 0) return;
    const int copy = lp_servicenumber(new_name);
    if (copy >= 0) lp_do_parameter(copy, "copy", source.c_str());
  } catch (...) {
  }
}

extern "C" int lp_do_parameter(int snum, const char *name, const char *value) {
  if (name == nullptr) return 1;
  try {
    return zelko::parameters::do_parameter_now(snum, name, value != nullptr ? value : "");
  } catch (...) {
    return 0;
  }
}
