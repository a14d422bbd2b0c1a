// dbg_test: reads a debug log on standard input and prints the fields of its header lines
// (time stamp, level, source file, function, line number) and its message lines, one per
// output line, each with the number of the input line it came from.

#include <cstdio>

#include "zelko/debugparse.h"

int main(int argc, char **argv) {
  if (argc > 1) {
    std::fprintf(stderr, "Usage: %s < logfile\n", argv[0]);
    return 1;
  }
  dbg_test();
  return 0;
}
