// The settings accessors on a loaded table: string accessor calls per second (each takes a
// piece of the pool, trims the quotes and expands the escapes), global and per service, with
// and without escapes, and a number accessor beside them for scale. The program frees the pool
// every kCallsPerFree calls, as a server does between requests.

#include <benchmark/benchmark.h>

#include "../param/loadparm_internal.h"
#include "../tests/param/services.h"
#include "zelko/loadparm.h"
#include "zelko/session.h"
#include "zelko/util_str.h"

namespace {

using zelko::parameters::Globals;

constexpr int kCallsPerFree = 1000;

// The settings as a load of a typical configuration leaves them: the defaults, a few dozen
// services, a log file per client machine and a path per user.
int load_table() {
  static int snum = -1;
  if (snum != -1) return snum;
  zelko::parameters::init_globals();
  zelko::parameters::init_locals();
  string_set(&Globals.log_file, "/var/log/zelko/log.%m");
  string_set(&Globals.workgroup, "EXAMPLE");
  string_set(&Globals.server_string, "\"File server %v on %h\"");
  for (int i = 0; i < 40; i++) {
    const std::string name = "share" + std::to_string(i);
    snum = zelko_test::add_service(name.c_str());
    const std::string path = "/srv/" + name + "/%U";
    string_set(&zelko::parameters::ServicePtrs[snum]->path, path.c_str());
  }
  zelko::parameters::bLoaded = true;
  set_remote_machine("WORKSTATION-17");
  set_local_machine("FILESERVER");
  set_sesssetup_user("alice");
  return snum;
}

template <typename Accessor>
void run(benchmark::State &state, Accessor accessor) {
  const int snum = load_table();
  int calls = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(accessor(snum));
    if (++calls == kCallsPerFree) {
      lp_talloc_free();
      calls = 0;
    }
  }
  lp_talloc_free();
  state.SetItemsProcessed(state.iterations());
}

void BM_GlobalString(benchmark::State &state) {
  run(state, [](int) { return lp_workgroup(); });
}
void BM_GlobalStringWithEscape(benchmark::State &state) {
  run(state, [](int) { return lp_logfile(); });
}
void BM_GlobalStringQuotedWithEscapes(benchmark::State &state) {
  run(state, [](int) { return lp_serverstring(); });
}
void BM_ServiceStringWithEscape(benchmark::State &state) {
  run(state, [](int snum) { return lp_pathname(snum); });
}
void BM_ServiceStringFromTheDefaultService(benchmark::State &state) {
  run(state, [](int snum) { return lp_comment(snum); });
}
void BM_ServiceNumber(benchmark::State &state) {
  run(state, [](int snum) { return lp_browseable(snum); });
}

BENCHMARK(BM_GlobalString);
BENCHMARK(BM_GlobalStringWithEscape);
BENCHMARK(BM_GlobalStringQuotedWithEscapes);
BENCHMARK(BM_ServiceStringWithEscape);
BENCHMARK(BM_ServiceStringFromTheDefaultService);
BENCHMARK(BM_ServiceNumber);

}  // namespace

BENCHMARK_MAIN();
