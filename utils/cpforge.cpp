// cpforge <codepage> <inputfile> <outputfile>: compiles a mapping text into a Unicode map
// file. Messages go to standard error; the exit status is 0 on success and 1 on any failure.
// "cpforge --help" and "cpforge --version" print to standard output and exit with 0.
// The steps hand back their failure; main alone prints it and ends the process.

#include <csignal>
#include <cstdio>
#include <cstring>

#include "mapcompile.h"

namespace {

int fail(const cpforge::Failure &failure) {
  cpforge::print_failure(stderr, failure);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  cpforge::prog_name = argc > 0 && argv[0] != nullptr ? argv[0] : "cpforge";
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    cpforge::print_help(stdout, cpforge::prog_name);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    cpforge::print_version(stdout);
    return 0;
  }
  if (argc != 4) return fail(cpforge::usage_failure(cpforge::prog_name));
  // A map larger than the file size limit must fail with its message, not end the process
  // without one.
  std::signal(SIGXFSZ, SIG_IGN);
  cpforge::Result<cpforge::Done> compiled = cpforge::do_compile(argv[1], argv[2], argv[3]);
  return compiled.ok() ? 0 : fail(compiled.failure());
}
