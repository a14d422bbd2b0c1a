// Speed of write_data + read_data over a loopback TCP connection against a plain write/read
// loop on the same connection, with 64 KiB packets, measured in one run. Each iteration writes
// one packet on one end and reads it whole on the other. Compare the pair by time per
// iteration; the goal is the library within 10% of the plain loop.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "zelko/util_sock.h"

namespace {

constexpr size_t kPacket = 64 * 1024;
// Room for a whole packet in flight on both ends, so one thread can write and then read.
constexpr int kSocketBuffer = 1024 * 1024;

struct Loopback {
  int writer = -1;
  int reader = -1;
  Loopback() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      std::abort();
    }
    writer = socket(AF_INET, SOCK_STREAM, 0);
    setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    if (connect(writer, reinterpret_cast<sockaddr *>(&addr), len) != 0) std::abort();
    reader = accept(listener, nullptr, nullptr);
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));
    close(listener);
  }
  ~Loopback() {
    close(writer);
    close(reader);
  }
};

void plain_write(int fd, const char *buf, size_t n) {
  for (size_t done = 0; done < n;) {
    const ssize_t ret = write(fd, buf + done, n - done);
    if (ret <= 0) std::abort();
    done += static_cast<size_t>(ret);
  }
}

void plain_read(int fd, char *buf, size_t n) {
  for (size_t done = 0; done < n;) {
    const ssize_t ret = read(fd, buf + done, n - done);
    if (ret <= 0) std::abort();
    done += static_cast<size_t>(ret);
  }
}

void BM_Loopback_Plain(benchmark::State &state) {
  Loopback conn;
  std::vector<char> out(kPacket, 'x');
  std::vector<char> in(kPacket);
  for (auto _ : state) {
    plain_write(conn.writer, out.data(), out.size());
    plain_read(conn.reader, in.data(), in.size());
    benchmark::DoNotOptimize(in.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPacket));
}

void BM_Loopback_WriteDataReadData(benchmark::State &state) {
  Loopback conn;
  std::vector<char> out(kPacket, 'x');
  std::vector<char> in(kPacket);
  for (auto _ : state) {
    if (write_data(conn.writer, out.data(), out.size()) != static_cast<ssize_t>(kPacket) ||
        read_data(conn.reader, in.data(), in.size()) != static_cast<ssize_t>(kPacket)) {
      std::abort();
    }
    benchmark::DoNotOptimize(in.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPacket));
}

// The work is in the kernel, so the wall-clock time is what counts. Run with
// --benchmark_enable_random_interleaving=true so that load on the machine falls on both alike.
BENCHMARK(BM_Loopback_Plain)->UseRealTime()->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(BM_Loopback_WriteDataReadData)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
