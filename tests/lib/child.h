// Test helper: runs a piece of a test in a forked child, for the steps that change
// process-wide state (signal actions, identity, the working or root directory, descriptors
// 0 to 2) or that end the process.
#ifndef ZELKO_TESTS_LIB_CHILD_H
#define ZELKO_TESTS_LIB_CHILD_H

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zelko_test {

// A child that has not finished after this many seconds is killed by SIGALRM: a step that
// should return at once but waits shows up as that signal instead of a hung test.
constexpr unsigned kChildTimeLimit = 20;

// Runs body() in a forked child, which ends with _exit(body()); returns the raw wait status.
// The child never returns into the test framework, so nothing of the parent runs twice.
template <typename Body>
int run_in_child(Body body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == -1) return -1;
  if (pid == 0) {
    alarm(kChildTimeLimit);
    _exit(body());
  }
  int status = -1;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

// The exit status of a child that ended normally, or -1 - the signal that ended it.
inline int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -1 - WTERMSIG(status);
  return -1000;
}

}  // namespace zelko_test

#endif  // ZELKO_TESTS_LIB_CHILD_H
