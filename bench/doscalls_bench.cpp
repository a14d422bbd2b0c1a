// Speed of dos_stat and dos_open, which pass each name through the conversion from the
// client's form, against plain stat and open of the same names, for names of 8 to 64 bytes,
// measured in one run. Each pair is compared by time per iteration; the goal is the file call
// within 10% of the system call. Names are relative to a directory of their own (the process
// changes into it), so each name is exactly as long as stated; the conversion is the
// single-byte translation that a server starts with.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "zelko/charset.h"
#include "zelko/doscalls.h"

namespace {

// A directory holding one file per name length, made once for the whole run.
class Files {
 public:
  Files() {
    charset_initialise();
    std::string pattern = (std::filesystem::temp_directory_path() / "zelko-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    dir_ = pattern;
    for (int len = 8; len <= 64; len *= 2) {
      const int fd = open(name(len).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0) std::abort();
      close(fd);
    }
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // A name of len bytes, the same for each length.
  static std::string name(int len) { return std::string(static_cast<size_t>(len - 2), 'n') + ".x"; }

 private:
  std::string dir_;
};

const Files &files() {
  static const Files instance;
  return instance;
}

void BM_Stat_Plain(benchmark::State &state) {
  files();
  const std::string name = Files::name(static_cast<int>(state.range(0)));
  struct stat st;
  for (auto _ : state) {
    if (stat(name.c_str(), &st) != 0) std::abort();
    benchmark::DoNotOptimize(st.st_size);
  }
}

void BM_Stat_DosStat(benchmark::State &state) {
  files();
  const std::string name = Files::name(static_cast<int>(state.range(0)));
  struct stat st;
  for (auto _ : state) {
    if (dos_stat(name.c_str(), &st) != 0) std::abort();
    benchmark::DoNotOptimize(st.st_size);
  }
}

void BM_Open_Plain(benchmark::State &state) {
  files();
  const std::string name = Files::name(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int fd = open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) std::abort();
    close(fd);
  }
}

void BM_Open_DosOpen(benchmark::State &state) {
  files();
  const std::string name = Files::name(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const int fd = dos_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) std::abort();
    close(fd);
  }
}

// The work is in the kernel, so the wall-clock time is what counts. Run with
// --benchmark_enable_random_interleaving=true so that load on the machine falls on both alike.
void name_lengths(benchmark::internal::Benchmark *b) {
  b->RangeMultiplier(2)->Range(8, 64)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
}
BENCHMARK(BM_Stat_Plain)->Apply(name_lengths);
BENCHMARK(BM_Stat_DosStat)->Apply(name_lengths);
BENCHMARK(BM_Open_Plain)->Apply(name_lengths);
BENCHMARK(BM_Open_DosOpen)->Apply(name_lengths);

}  // namespace

BENCHMARK_MAIN();
