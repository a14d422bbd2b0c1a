// The main of every test program: GoogleTest with a listener that returns the library to its
// state at program start before each test case, so that a program passes when it runs whole
// just as when each case runs in a process of its own.

#include <gtest/gtest.h>

#include "support/reset.h"

namespace {

class ResetLibraryState : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo &) override { zelko_test::reset_library_state(); }
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The listeners own what is appended to them.
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetLibraryState);
  return RUN_ALL_TESTS();
}
