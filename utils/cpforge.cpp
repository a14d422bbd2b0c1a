// cpforge <codepage> <inputfile> <outputfile>: compiles a mapping text into a Unicode map
// file. Messages go to standard error; the exit status is 0 on success and 1 on any failure.
// The steps hand back their failure; main alone prints it and ends the process.

#include <cstdio>
#include <exception>

#include "mapcompile.h"

namespace {

int fail(const cpforge::Failure &failure) {
  cpforge::print_failure(stderr, failure);
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  cpforge::prog_name = argc > 0 && argv[0] != nullptr ? argv[0] : "cpforge";
  if (argc != 4) return fail(cpforge::usage_failure(cpforge::prog_name));
  // The steps never throw; an exception can only come from the standard library running out
  // of memory, and it must not end the process without a message.
  try {
    cpforge::Result<cpforge::Done> compiled = cpforge::do_compile(argv[1], argv[2], argv[3]);
    return compiled.ok() ? 0 : fail(compiled.failure());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", cpforge::prog_name, e.what());
    return 1;
  }
}
