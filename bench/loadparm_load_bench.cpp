// Speed of loading a configuration: lp_load of generated files of 1,000, 10,000 and 50,000
// services with 10 parameters each, into a fresh library for every load and again on top of
// an earlier load (as a server reloads), side by side with pm_process reading the same files
// with handlers that do nothing. Items processed are services. Loading must grow linearly with
// the number of services (no lookup that scans the services or the parameter table), and stay
// within a small factor of the reading alone.
//
// A fresh load allocates about 860 bytes per service, and pays the page faults of taking that
// memory from the system, as a server's first load does: the library's reset between
// iterations gives it all back (malloc_trim), for every size alike. A reload keeps it.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "../param/loadparm_internal.h"
#include "zelko/loadparm.h"
#include "zelko/params.h"

namespace {

// Ten parameters of a share, of several kinds.
struct Setting {
  const char *name;
  const char *value;
};
constexpr Setting kShareSettings[] = {
    {"path", "/srv/shares/%S"},
    {"comment", "Project files of the engineering department"},
    {"read only", "no"},
    {"browseable", "yes"},
    {"valid users", "@engineering alice bob"},
    {"create mask", "0664"},
    {"directory mask", "2775"},
    {"guest ok", "no"},
    {"max connections", "50"},
    {"printing", "cups"},
};
static_assert(std::size(kShareSettings) == 10);

// A generated file of services, written once and removed at exit.
class GeneratedConfig {
 public:
  explicit GeneratedConfig(int services) {
    char pattern[] = "/tmp/loadparm-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    std::string text = "[global]\nworkgroup = ENGINEERING\nserver string = Files %v\n";
    for (int share = 0; share < services; share++) {
      text += "\n[share" + std::to_string(share) + "]\n";
      for (const Setting &s : kShareSettings)
        text += std::string("\t") + s.name + " = " + s.value + "\n";
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
  }
  ~GeneratedConfig() { unlink(path_.c_str()); }
  GeneratedConfig(const GeneratedConfig &) = delete;
  GeneratedConfig &operator=(const GeneratedConfig &) = delete;
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

const GeneratedConfig &config(int services) {
  static std::map<int, GeneratedConfig> generated;
  return generated.try_emplace(services, services).first->second;
}

void BM_LpLoad(benchmark::State &state) {
  const int services = static_cast<int>(state.range(0));
  const char *path = config(services).path();
  for (auto _ : state) {
    state.PauseTiming();
    zelko::parameters::reset();
    // Every size starts as a new process does, with the memory it takes not yet touched:
    // without this, a small load would take its memory back from malloc's free lists while a
    // large one (past malloc's trim threshold) would take it from the system again.
    malloc_trim(0);
    state.ResumeTiming();
    if (!lp_load(path, 0, 0, 0)) std::abort();
  }
  if (lp_numservices() != services) state.SkipWithError("not every service was loaded");
  zelko::parameters::reset();
  state.SetItemsProcessed(state.iterations() * services);
}
BENCHMARK(BM_LpLoad)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// A server reloads its configuration when the file changes: the load overlays the one before,
// going on with the services it made.
void BM_LpLoadAgain(benchmark::State &state) {
  const int services = static_cast<int>(state.range(0));
  const char *path = config(services).path();
  zelko::parameters::reset();
  if (!lp_load(path, 0, 0, 0)) std::abort();
  for (auto _ : state) {
    if (!lp_load(path, 0, 0, 0)) std::abort();
  }
  if (lp_numservices() != services) state.SkipWithError("the services were not reused");
  zelko::parameters::reset();
  state.SetItemsProcessed(state.iterations() * services);
}
BENCHMARK(BM_LpLoadAgain)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

int ignore_section(char *) {
  return 1;
}
int ignore_parameter(char *, char *) {
  return 1;
}

void BM_PmProcessEmptyHandlers(benchmark::State &state) {
  const int services = static_cast<int>(state.range(0));
  const char *path = config(services).path();
  for (auto _ : state)
    benchmark::DoNotOptimize(pm_process(path, ignore_section, ignore_parameter));
  state.SetItemsProcessed(state.iterations() * services);
}
BENCHMARK(BM_PmProcessEmptyHandlers)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
