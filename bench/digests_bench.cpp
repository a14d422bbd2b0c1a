// Speed of the digests against their peers, measured in one run:
//  - crc32_calc_buffer against zlib's crc32, on 64 bytes, 4 KiB and 1 MiB, and each CRC-32
//    kernel this processor runs on 1 MiB (the call picks the last one listed);
//  - mdfour against nettle's MD4 (init, update, digest), on 64 bytes and 1 MiB;
//  - generate_random_buffer drawing an 8-byte challenge and 1 KiB.
// Every benchmark reports bytes per second; compare the pairs by their time per iteration.

#include <benchmark/benchmark.h>
#include <nettle/md4.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "lib/crc32_kernels.h"
#include "zelko/crc32.h"
#include "zelko/genrand.h"
#include "zelko/md4.h"

namespace {

const std::vector<unsigned char> &input(size_t n) {
  static std::vector<unsigned char> data = [] {
    std::vector<unsigned char> v(size_t{1} << 20);
    std::mt19937 rng(42);
    for (auto &c : v)
      c = static_cast<unsigned char>(rng());
    return v;
  }();
  if (n > data.size()) std::abort();
  return data;
}

void BM_Crc32_Zelko(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const char *p = reinterpret_cast<const char *>(input(n).data());
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32_calc_buffer(p, static_cast<uint32_t>(n)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Crc32_Zlib(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const unsigned char *p = input(n).data();
  for (auto _ : state)
    benchmark::DoNotOptimize(crc32(0, p, static_cast<uInt>(n)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Crc32_Kernel(benchmark::State &state, zelko::crc32::Kernel kernel) {
  const auto n = static_cast<size_t>(state.range(0));
  const unsigned char *p = input(n).data();
  for (auto _ : state)
    benchmark::DoNotOptimize(kernel(0xFFFFFFFF, p, n));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Md4_Zelko(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const unsigned char *p = input(n).data();
  unsigned char digest[16];
  for (auto _ : state) {
    mdfour(digest, p, static_cast<int>(n));
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_Md4_Nettle(benchmark::State &state) {
  const auto n = static_cast<size_t>(state.range(0));
  const unsigned char *p = input(n).data();
  unsigned char digest[16];
  for (auto _ : state) {
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, n, p);
    md4_digest(&ctx, sizeof(digest), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_GenerateRandomBuffer(benchmark::State &state) {
  std::vector<unsigned char> out(static_cast<size_t>(state.range(0)));
  generate_random_buffer(out.data(), 0, 0);  // seeding is not part of the measure
  for (auto _ : state) {
    generate_random_buffer(out.data(), static_cast<int>(out.size()), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}

constexpr int64_t kMiB = 1 << 20;

BENCHMARK(BM_Crc32_Zelko)->Arg(64)->Arg(4096)->Arg(kMiB);
BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(4096)->Arg(kMiB);
BENCHMARK(BM_Md4_Zelko)->Arg(64)->Arg(kMiB);
BENCHMARK(BM_Md4_Nettle)->Arg(64)->Arg(kMiB);
BENCHMARK(BM_GenerateRandomBuffer)->Arg(8)->Arg(1024);

// One entry per kernel, named after it.
const bool kernels_registered = [] {
  for (const auto &k : zelko::crc32::available_kernels())
    benchmark::RegisterBenchmark((std::string("BM_Crc32_Kernel/") + k.name).c_str(),
                                 BM_Crc32_Kernel, k.run)
        ->Arg(kMiB);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
