// Shared by the fuzz targets that load configurations: a temporary directory for the files
// they write, a "source environment" that runs no program and reads only that directory, the log
// formatting every message into nowhere, and the return of everything a load changes to its state
// at start after each run.
#ifndef ZELKO_FUZZ_LOADPARM_FUZZ_H
#define ZELKO_FUZZ_LOADPARM_FUZZ_H

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "lib/charcnv_internal.h"
#include "lib/charset_internal.h"
#include "lib/chartables_internal.h"
#include "lib/kanji_internal.h"
#include "lib/time_internal.h"
#include "lib/util_internal.h"
#include "lib/util_names_internal.h"
#include "lib/util_str_internal.h"
#include "lib/util_unistr_internal.h"
#include "param/loadparm_load.h"
#include "param/params_internal.h"
#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/paths.h"

extern char **environ;

namespace fuzz_support {

class LoadparmFuzz {
 public:
  // Makes the directory; call once from LLVMFuzzerInitialize.
  static void initialise(const char *pattern) {
    std::string dir = pattern;
    if (mkdtemp(dir.data()) == nullptr) abort();
    dir_() = dir;
    zelko_set_codepage_dir(dir.c_str());  // no code page files: the built-in 850 table
    atexit(remove_dir);
    for (char **variable = environ; *variable != nullptr; variable++)
      initial_environment().insert(*variable);
    setup_logging("loadparm_fuzz", 1);
    dbf = std::fopen("/dev/null", "w");
  }

  // Makes the directory under /dev/shm when it can be written, else under /tmp, named after
  // the target; call once from LLVMFuzzerInitialize.
  static void initialise_for(const std::string &target) {
    const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    initialise((base + target + "-XXXXXX").c_str());
  }

  // Everything the dump writes of the settings and every service, as text.
  static std::string dump() {
    char *buffer = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buffer, &size);
    if (f == nullptr) abort();
    lp_dump(f, 1, lp_numservices());
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
  }

  static const std::string &dir() { return dir_(); }
  static std::string file(const std::string &name) { return dir_() + "/" + name; }

  // Writes a file in the directory; aborts when it cannot (no finding of the library's).
  static void write(const std::string &name, const std::string &contents) {
    FILE *f = std::fopen((dir_() + "/" + name).c_str(), "wb");
    if (f == nullptr) abort();
    if (!contents.empty() && std::fwrite(contents.data(), 1, contents.size(), f) != contents.size())
      abort();
    std::fclose(f);
  }

  // Before a run: the library as a program starts it, logging messages up to log_level
  // (each formatted, then dropped).
  static void start_run(int log_level) {
    DEBUGLEVEL = log_level;
    charset_initialise();
    zelko::parameters::set_source_opener(open_source, close_source);
  }

  // After a run: everything a load changes back to its state at start.
  static void end_run() {
    zelko::parameters::reset();
    zelko::confreader::reset();
    zelko::names::reset();
    zelko::codepages::reset();
    zelko::multibyte::reset();
    zelko::translation::reset();
    zelko::unicode::reset();
    zelko::strings::reset();
    zelko::chartables::reset();
    zelko::memory::reset();
    zelko::time::reset();
    restore_environment();
  }

 private:
  // Programs are never run; files are read only from the fuzz directory.
  static FILE *open_source(const char *name, bool program) {
    const std::string path = name;
    if (program || path.rfind(dir_() + "/", 0) != 0 || path.find("/..") != std::string::npos) {
      errno = EACCES;
      return nullptr;
    }
    return std::fopen(name, "r");
  }
  static int close_source(FILE *stream, bool) { return std::fclose(stream); }

  // Removes the variables that a run's "source environment" added.
  static void restore_environment() {
    std::set<std::string> added;
    for (char **variable = environ; *variable != nullptr; variable++) {
      if (initial_environment().count(*variable) != 0) continue;
      const char *equals = std::strchr(*variable, '=');
      const char *start = *variable;
      added.insert(equals != nullptr ? std::string(start, equals) : std::string(start));
    }
    for (const std::string &name : added)
      unsetenv(name.c_str());
  }

  static std::set<std::string> &initial_environment() {
    static std::set<std::string> variables;
    return variables;
  }
  static std::string &dir_() {
    static std::string dir;
    return dir;
  }
  static void remove_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_(), ignored);
  }
};

}  // namespace fuzz_support

#endif  // ZELKO_FUZZ_LOADPARM_FUZZ_H
