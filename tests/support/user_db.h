// A password and group database of the test program's own, so that tests of user and group
// lookups never read or change the machine's files. The lookups go through the system's
// interfaces; the NSS wrapper library, preloaded, answers them from two files that the tests
// write.
#ifndef ZELKO_TESTS_SUPPORT_USER_DB_H
#define ZELKO_TESTS_SUPPORT_USER_DB_H

#include <gtest/gtest.h>

#include <string>

namespace zelko_test {

class UserDatabase {
 public:
  // Makes the process answer user and group lookups from its own, empty database. When the
  // wrapper is not preloaded yet the program starts itself again with it (same arguments, same
  // process id). Call before the first lookup of the process; fails the test when the wrapper
  // cannot be made to answer.
  static void activate();

  // Replaces the database: passwd and group hold lines in the formats of passwd(5) and
  // group(5). Takes effect at the next lookup.
  static void set(const std::string &passwd, const std::string &group);
};

// Activates the database before the program's first test. A test program that looks users up
// registers it once, at namespace scope:
//   const auto *const kUserDatabase =
//       ::testing::AddGlobalTestEnvironment(new zelko_test::UserDatabaseEnvironment);
class UserDatabaseEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { UserDatabase::activate(); }
};

}  // namespace zelko_test

#endif  // ZELKO_TESTS_SUPPORT_USER_DB_H
