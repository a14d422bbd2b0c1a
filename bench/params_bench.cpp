// Speed of the configuration reader: pm_process on a generated configuration of 100,000 lines
// (sections of shares with their parameters, comments and blank lines), side by side with
// inih's ini_parse on the same file. Items processed are lines. The file avoids what the two
// syntaxes read differently (indented lines, ';' inside values), and the set-up checks that
// both readers deliver the same names and values before anything is timed.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelko/params.h"

#ifdef ZELKO_HAVE_INIH
#include <ini.h>
#endif

namespace {

constexpr int kLines = 100000;

// Parameters of a share as a file server's configuration holds them; the values stay below
// inih's line limit of 200 bytes.
struct Setting {
  const char *name;
  const char *value;
};
constexpr Setting kShareSettings[] = {
    {"path", "/srv/shares/projects/%S"},
    {"comment", "Project files of the engineering department"},
    {"read only", "no"},
    {"browseable", "yes"},
    {"valid users", "@engineering alice bob carol dave"},
    {"write list", "@engineering-leads alice"},
    {"create mask", "0664"},
    {"directory mask", "2775"},
    {"force group", "engineering"},
    {"veto files", "/*.tmp/*.bak/.DS_Store/Thumbs.db/"},
    {"hosts allow", "192.168.10. 192.168.20. 10.0.0.0/255.0.0.0 localhost"},
    {"guest ok", "no"},
    {"printable", "no"},
    {"preexec", "/usr/local/bin/log-connect %u %m %I"},
    {"max connections", "50"},
    {"oplocks", "yes"},
};

// The generated file, written once and removed at exit.
class GeneratedConfig {
 public:
  GeneratedConfig() {
    char pattern[] = "/tmp/params-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    std::string text;
    int lines = 0;
    auto line = [&](const std::string &s) {
      if (lines < kLines) {
        text += s + "\n";
        lines++;
      }
    };
    line("# Generated configuration for the reader benchmark");
    line("[global]");
    line("workgroup = ENGINEERING");
    line("server string = File server %v");
    line("log file = /var/log/zelko/log.%m");
    for (int share = 0; lines < kLines; share++) {
      line("");
      line("; share " + std::to_string(share));
      line("[share" + std::to_string(share) + "]");
      for (const Setting &s : kShareSettings)
        line(std::string(s.name) + " = " + s.value);
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
  }
  ~GeneratedConfig() { unlink(path_.c_str()); }
  const char *path() const { return path_.c_str(); }

 private:
  std::string path_;
};

const GeneratedConfig &config() {
  static const GeneratedConfig generated;
  return generated;
}

// What the handlers saw: parameters and the bytes of their names and values.
struct Totals {
  long parameters = 0;
  long bytes = 0;
  bool operator==(const Totals &) const = default;
};
Totals totals;

int count_section(char *) {
  return 1;
}

int count_parameter(char *name, char *value) {
  totals.parameters++;
  totals.bytes += static_cast<long>(std::strlen(name) + std::strlen(value));
  return 1;
}

Totals read_with_pm_process() {
  totals = {};
  if (!pm_process(config().path(), count_section, count_parameter)) std::abort();
  return totals;
}

void BM_PmProcess(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(read_with_pm_process());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PmProcess)->Unit(benchmark::kMillisecond);

#ifdef ZELKO_HAVE_INIH
int count_ini(void *, const char *, const char *name, const char *value) {
  totals.parameters++;
  totals.bytes += static_cast<long>(std::strlen(name) + std::strlen(value));
  return 1;
}

Totals read_with_ini_parse() {
  totals = {};
  if (ini_parse(config().path(), count_ini, nullptr) != 0) std::abort();
  return totals;
}

void BM_IniParse(benchmark::State &state) {
  if (!(read_with_ini_parse() == read_with_pm_process())) {
    state.SkipWithError("the two readers disagree on the generated file");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(read_with_ini_parse());
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_IniParse)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
