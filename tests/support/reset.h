// Returns the library to its state at program start, for the tests.
#ifndef ZELKO_TESTS_SUPPORT_RESET_H
#define ZELKO_TESTS_SUPPORT_RESET_H

namespace zelko_test {

// Calls the reset of every facility with process-wide state, higher layers first. The test
// programs' main runs it before every test case.
void reset_library_state();

}  // namespace zelko_test

#endif  // ZELKO_TESTS_SUPPORT_RESET_H
