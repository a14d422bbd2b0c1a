// Test helpers for the services, the loading and the checker: configuration files in a
// temporary directory, dumps as text, and the round trip that every configuration the tests
// load must pass (load, dump, load that dump in a fresh library, dump again: the same text).
#ifndef ZELKO_TESTS_PARAM_CONFIG_SUPPORT_H
#define ZELKO_TESTS_PARAM_CONFIG_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "lib/child.h"
#include "support/capture.h"
#include "support/reset.h"
#include "zelko/loadparm.h"

namespace zelko_test {

// What f receives from write, as text.
template <typename Write>
std::string written_text(Write write) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buffer, &size);
  write(f);
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The dump of every value: the global section, the default service and every service.
inline std::string dump_everything() {
  return written_text([](FILE *f) { lp_dump(f, 1, lp_numservices()); });
}

// The dump as lp_dump gives it without showing defaults.
inline std::string dump_without_defaults() {
  return written_text([](FILE *f) { lp_dump(f, 0, lp_numservices()); });
}

// Loads the dump of the current settings into a fresh library (in a child process, so the
// caller's settings stay as they are) and dumps again: the two texts must be equal.
inline ::testing::AssertionResult dump_round_trips() {
  TempDir dir;
  const std::string path = dir.file("dump.conf");
  const int status = run_in_child([&] {
    const std::string first = dump_everything();
    reset_library_state();
    write_file(path, first);
    lp_load(path.c_str(), 0, 0, 0);
    const std::string second = dump_everything();
    write_file(path + ".second", second);
    return first == second ? 0 : 1;
  });
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the dump read back dumps differently (status " << status << ")\nfirst:\n"
         << read_file(path) << "\nsecond:\n"
         << read_file(path + ".second");
}

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const std::string &value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_.has_value()) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  const char *name_;
  std::optional<std::string> old_;
};

// Writes a configuration file and loads it; every load also checks the round trip of the
// settings it leaves.
class ConfigFiles {
 public:
  std::string write(const std::string &name, const std::string &text) const {
    const std::string path = dir_.file(name);
    write_file(path, text);
    return path;
  }

  // Loads text as file name (neither global only nor saving defaults, IPC$ added); the
  // result of lp_load.
  bool load(const std::string &text, const std::string &name = "main.conf") const {
    return load_file(write(name, text));
  }

  bool load_file(const std::string &path, int global_only = 0, int save_defaults = 0,
                 int add_ipc = 1) const {
    const bool result = lp_load(path.c_str(), global_only, save_defaults, add_ipc);
    EXPECT_TRUE(dump_round_trips()) << "after loading " << path;
    return result;
  }

  const std::string &path() const { return dir_.path(); }
  std::string file(const std::string &name) const { return dir_.file(name); }

 private:
  TempDir dir_;
};

}  // namespace zelko_test

#endif  // ZELKO_TESTS_PARAM_CONFIG_SUPPORT_H
