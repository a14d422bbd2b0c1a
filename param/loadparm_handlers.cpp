// The special handlers that the parameter table names: the parameters whose setting does more
// than store a value. They switch the character Parts (the coding system's conversion pair,
// the host character set's translation tables and Unicode maps, the client code page's case
// maps and valid characters), set this host's NetBIOS name, read included files, copy other
// services, and import environment variables from a file or a program.
//
// Each takes the value text and the storage of its parameter (in the service being set for a
// per-service parameter) and returns a truth value, which lp_do_parameter does not use; the
// include handler's result is the included file's reading.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "loadparm_load.h"
#include "zelko/charcnv.h"
#include "zelko/charset.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/util.h"
#include "zelko/util_path.h"
#include "zelko/util_str.h"
#include "zelko/util_sub.h"

namespace zelko::parameters {
namespace {

constexpr size_t kPstringLimit = sizeof(pstring) - 1;

// The first character of a "source environment" value that names a program.
constexpr char kPipeMark = '|';

struct SourceFileCloser {
  void operator()(FILE *f) const { close_source(f, false); }
};
using SourceFile = std::unique_ptr<FILE, SourceFileCloser>;

// The value, cut to a pstring, with its escapes expanded.
void expand_value(const char *value, pstring out) {
  StrnCpy(out, value, kPstringLimit);
  standard_sub_basic(out);
}

bool source_env_from_pipe(const char *command) {
  DEBUG(4, ("handle_source_env: source env from pipe\n"));
  FILE *env = open_source(command, true);
  if (env == nullptr) {
    const int error = errno;
    DEBUG(0,
          ("handle_source_env: Failed to popen %s. Error was %s\n", command, std::strerror(error)));
    report_problem(
        Problem::kSourceEnvironment,
        std::string("program \"") + command + "\" refused or not started: " + std::strerror(error));
    return false;
  }
  DEBUG(4, ("handle_source_env: calling source_env()\n"));
  const bool result = source_env(env);
  close_source(env, true);
  return result;
}

bool source_env_from_file(const char *name) {
  DEBUG(4, ("handle_source_env: source env from file %s\n", name));
  SourceFile env(open_source(name, false));
  if (env == nullptr) {
    const int error = errno;
    DEBUG(0, ("handle_source_env: Failed to open file %s, Error was %s\n", name,
              std::strerror(error)));
    report_problem(Problem::kSourceEnvironment,
                   std::string("file \"") + name + "\" cannot be read: " + std::strerror(error));
    return false;
  }
  // The status of the file opened, not of whatever the name designates by now.
  struct stat st;
  if (::fstat(fileno(env.get()), &st) != 0) {
    const int error = errno;
    DEBUG(0, ("handle_source_env: Failed to stat file %s, Error was %s\n", name,
              std::strerror(error)));
    report_problem(
        Problem::kSourceEnvironment,
        std::string("file \"") + name + "\" cannot be examined: " + std::strerror(error));
    return false;
  }
  if (st.st_uid != 0 || (st.st_mode & S_IWOTH) != 0) {
    DEBUG(0, ("handle_source_env: unsafe to source env file %s. Not owned by root or world "
              "writable\n",
              name));
    report_problem(
        Problem::kSourceEnvironment,
        std::string("file \"") + name + "\" refused: not owned by root, or writable by others");
    return false;
  }
  return source_env(env.get());
}

}  // namespace

bool source_env(FILE *stream) {
  char line[sizeof(pstring)];
  while (!std::feof(stream)) {
    if (std::fgets(line, sizeof(line), stream) == nullptr) break;
    // A last line without a line feed is not used.
    if (std::feof(stream)) break;
    size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length == 0) continue;
    std::string entry;
    try {
      entry = line;
    } catch (const std::bad_alloc &) {
      DEBUG(0, ("source_env: Not enough memory!\n"));
      return false;
    }
    DEBUG(4, ("source_env: Adding to environment: %s\n", entry.c_str()));
    char *equals = multibyte_strchr(entry.data(), '=');
    if (equals == nullptr) {
      DEBUG(4, ("source_env: missing '=': %s\n", entry.c_str()));
      continue;
    }
    // NAME=VALUE as written: the environment keeps its own copy.
    *equals = '\0';
    const char *variable = entry.c_str();
    if (::setenv(variable, equals + 1, 1) != 0) {
      DEBUG(0, ("source_env: Failed to put environment variable %s\n", line));
      report_problem(Problem::kSourceEnvironment,
                     std::string("environment variable refused: ") + line);
      continue;
    }
    DEBUG(4, ("source_env: getting var %s = %s\n", variable, std::getenv(variable)));
  }
  DEBUG(4, ("source_env: returning successfully\n"));
  return true;
}

int handle_coding_system(const char *value, void *storage) {
  string_set(static_cast<char **>(storage), value);
  interpret_coding_system(value);
  return 1;
}

int handle_character_set(const char *value, void *storage) {
  char **field = static_cast<char **>(storage);
  string_set(field, value);
  if (*field == nullptr) return 0;
  strupper(*field);
  saved_character_set() = *field;
  interpret_character_set(*field, lp_client_code_page());
  return 1;
}

int handle_client_code_page(const char *value, void *storage) {
  *static_cast<int *>(storage) = std::atoi(value);
  // The character set's tables depend on the code page: the two may come in either order.
  if (const auto &character_set = saved_character_set(); character_set.has_value())
    interpret_character_set(character_set->c_str(), lp_client_code_page());
  return 1;
}

int handle_valid_chars(const char *value, void *storage) {
  string_set(static_cast<char **>(storage), value);
  codepage_initialise(lp_client_code_page());
  add_char_string(value);
  return 1;
}

int handle_netbios_name(const char *value, void *) {
  pstring name;
  expand_value(value, name);
  strupper(name);
  _unix_to_dos(name, 1);
  safe_strcpy(global_myname, name, kPstringLimit);
  DEBUG(4, ("handle_netbios_name: set global_myname to: %s\n", global_myname));
  return 1;
}

int handle_include(const char *value, void *storage) {
  pstring name;
  StrnCpy(name, value, kPstringLimit);
  add_to_file_list(name);
  standard_sub_basic(name);
  string_set(static_cast<char **>(storage), name);
  struct stat st;
  if (file_exist(name, &st)) return read_included_file(name, st);
  DEBUG(2, ("Can't find include file %s\n", name));
  report_problem(Problem::kInclude, std::string("include file \"") + name + "\" not found");
  return 0;
}

int handle_copy(const char *value, void *storage) {
  string_set(static_cast<char **>(storage), value);
  const int target = handler_service();
  service_settings *destination = valid_service(target);
  if (destination == nullptr) {
    DEBUG(0, ("handle_copy: a copy outside a service section does nothing: %s\n", value));
    report_problem(Problem::kCopy,
                   std::string("copy of [") + value + "] outside a service section ignored");
    return 0;
  }
  service_settings copied;
  init_service(copied);
  DEBUG(3, ("Copying service from service %s\n", value));
  bool result = false;
  const int source = getservicebyname(value, &copied);
  if (source < 0) {
    DEBUG(0, ("Unable to copy service - source not found: %s\n", value));
    report_problem(Problem::kCopy, std::string("copy of [") + value + "]: no such service");
  } else if (source == target) {
    DEBUG(0, ("Can't copy service %s - unable to copy self!\n", value));
    report_problem(Problem::kCopy, std::string("copy of [") + value + "] into itself ignored");
  } else {
    // Only the values the section's own lines have not set yet.
    copy_service(*destination, copied, destination->copy_allowed);
    result = true;
  }
  free_service(&copied);
  return result;
}

int handle_source_env(const char *value, void *storage) {
  pstring name;
  expand_value(value, name);
  string_set(static_cast<char **>(storage), value);
  DEBUG(4, ("handle_source_env: checking env type\n"));
  if (name[0] == kPipeMark) return source_env_from_pipe(name + 1);
  return source_env_from_file(name);
}

}  // namespace zelko::parameters
