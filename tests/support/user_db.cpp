// The test programs' own password and group database, served by the NSS wrapper library.
//
// The wrapper must be loaded before the program starts, so a program that needs it starts
// itself again with the wrapper preloaded and the wrapper's file names in its environment; the
// files live in a temporary directory of that process. The wrapper notices when a file is
// replaced (a new inode), so set() writes a new file and renames it over the old one.

#include "support/user_db.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "support/capture.h"

namespace zelko_test {

namespace {

constexpr const char *kWrapperLibrary = "libnss_wrapper.so";
constexpr const char *kPasswdVariable = "NSS_WRAPPER_PASSWD";
constexpr const char *kGroupVariable = "NSS_WRAPPER_GROUP";
// The database is readable by everyone, as the system's own files are: a test's child that has
// given up root still looks users up in it.
constexpr auto kDirectoryMode = static_cast<std::filesystem::perms>(0755);
constexpr auto kFileMode = static_cast<std::filesystem::perms>(0644);
// Set in the environment of the restarted program, so that it never restarts again.
constexpr const char *kRestartedVariable = "ZELKO_TEST_NSS_WRAPPED";

// The program's arguments as the system started it.
std::vector<std::string> own_arguments() {
  std::istringstream in(read_file("/proc/self/cmdline"));
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0'))
    args.push_back(arg);
  return args;
}

// Writes contents to path through a new file renamed over it.
void replace_file(const std::string &path, const std::string &contents) {
  const std::string fresh = path + ".new";
  write_file(fresh, contents);
  std::filesystem::permissions(fresh, kFileMode);
  std::filesystem::rename(fresh, path);
}

[[noreturn]] void restart_with_wrapper() {
  std::string dir = (std::filesystem::temp_directory_path() / "zelko-userdb-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) std::abort();
  std::filesystem::permissions(dir, kDirectoryMode);
  const std::string passwd = dir + "/passwd";
  const std::string group = dir + "/group";
  write_file(passwd, "");
  write_file(group, "");

  std::string preload = kWrapperLibrary;
  if (const char *old = std::getenv("LD_PRELOAD"); old != nullptr && *old != '\0') {
    preload += std::string(":") + old;
  }
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::setenv(kPasswdVariable, passwd.c_str(), 1);
  ::setenv(kGroupVariable, group.c_str(), 1);
  // The wrapper's deep binding of the C library does not mix with the sanitizers.
  ::setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
  ::setenv(kRestartedVariable, dir.c_str(), 1);

  std::vector<std::string> args = own_arguments();
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  std::perror("user database: restarting the test program failed");
  std::abort();
}

// Removes the restarted process's database directory when the program ends.
struct DirectoryRemover {
  std::string dir;
  ~DirectoryRemover() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

// Whether the lookups come from the test's files: a probe user is found and root is not.
bool wrapper_answers() {
  UserDatabase::set("zelko-probe:x:4242:4242::/nonexistent:/bin/false\n", "");
  const bool answers = ::getpwnam("zelko-probe") != nullptr && ::getpwnam("root") == nullptr;
  UserDatabase::set("", "");
  return answers;
}

}  // namespace

void UserDatabase::activate() {
  const char *dir = std::getenv(kRestartedVariable);
  if (dir == nullptr) restart_with_wrapper();
  static DirectoryRemover remover{dir};
  static const bool answers = wrapper_answers();
  if (!answers) {
    GTEST_FAIL() << "user lookups do not come from the test's database: is " << kWrapperLibrary
                 << " installed (Debian package libnss-wrapper)?";
  }
}

void UserDatabase::set(const std::string &passwd, const std::string &group) {
  replace_file(std::getenv(kPasswdVariable), passwd);
  replace_file(std::getenv(kGroupVariable), group);
}

}  // namespace zelko_test
