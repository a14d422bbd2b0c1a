// cpforge <codepage> <inputfile> <outputfile>: compiles a mapping text into a Unicode map
// file. Messages go to standard error; the exit status is 0 on success and 1 on any failure.

#include <cstdio>
#include <exception>

#include "mapcompile.h"

int main(int argc, char **argv) {
  cpforge::prog_name = argc > 0 && argv[0] != nullptr ? argv[0] : "cpforge";
  if (argc != 4) cpforge::unicode_map_usage(cpforge::prog_name);
  try {
    return cpforge::do_compile(argv[1], argv[2], argv[3]);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", cpforge::prog_name, e.what());
    return 1;
  }
}
