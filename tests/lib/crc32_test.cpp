// CRC-32: the standard check values, the log message, and agreement of every kernel this
// processor runs with zlib's crc32 on random buffers of every length and alignment, on large
// buffers, and on buffers that end at an unreadable page.

#include "zelko/crc32.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "lib/crc32_kernels.h"
#include "support/capture.h"
#include "support/random_data.h"

namespace {

using zelko::crc32::NamedKernel;
using zelko_test::random_bytes;

constexpr uint32_t kInitial = 0xFFFFFFFF;
constexpr uint32_t kFinalXor = 0xFFFFFFFF;

uint32_t zlib_crc(const unsigned char *p, size_t n) {
  return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
}

uint32_t kernel_crc(const NamedKernel &k, const unsigned char *p, size_t n) {
  return k.run(kInitial, p, n) ^ kFinalXor;
}

TEST(Crc32CalcBuffer, CheckValues) {
  const struct {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0},
      {"a", 0xE8B7BE43},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
      {std::string(32, '\xff'), 0xFF6CAB0B},
  };
  for (const auto &c : cases)
    EXPECT_EQ(crc32_calc_buffer(c.text.data(), static_cast<uint32_t>(c.text.size())), c.crc)
        << '"' << c.text << '"';
  EXPECT_EQ(crc32_calc_buffer(nullptr, 0), 0u);
}

TEST(Crc32CalcBuffer, LogsTheValueAtLevelTen) {
  {
    zelko_test::LogCapture log(10);
    crc32_calc_buffer("123456789", 9);
    EXPECT_EQ(log.bodies(), "crc32_calc_buffer: cbf43926\n");
  }
  zelko_test::LogCapture quiet(9);
  crc32_calc_buffer("123456789", 9);
  EXPECT_EQ(quiet.text(), "");
}

// Lengths up to 1100 take every kernel through each of its stages (the wide loop, the
// narrower loops, the last 16-byte pieces and the last bytes); 64 offsets cover every
// alignment of a vector load.
TEST(Crc32Kernels, MatchZlibOnEveryLengthAndAlignment) {
  constexpr size_t kMaxLength = 1100;
  constexpr size_t kAlignments = 64;
  const auto data = random_bytes(kMaxLength + kAlignments, 7);
  for (const NamedKernel &k : zelko::crc32::available_kernels()) {
    SCOPED_TRACE(k.name);
    for (size_t offset = 0; offset < kAlignments; offset++)
      for (size_t n = 0; n <= kMaxLength; n++) {
        const unsigned char *p = data.data() + offset;
        ASSERT_EQ(kernel_crc(k, p, n), zlib_crc(p, n)) << "length " << n << " offset " << offset;
      }
  }
}

TEST(Crc32Kernels, MatchZlibOnLargeBuffers) {
  for (size_t n : {(size_t{1} << 20), (size_t{1} << 20) + 255, (size_t{5} << 20) + 13}) {
    const auto data = random_bytes(n + 1, static_cast<unsigned>(n));
    for (const NamedKernel &k : zelko::crc32::available_kernels())
      EXPECT_EQ(kernel_crc(k, data.data() + 1, n), zlib_crc(data.data() + 1, n))
          << k.name << " length " << n;
    EXPECT_EQ(
        crc32_calc_buffer(reinterpret_cast<const char *>(data.data()), static_cast<uint32_t>(n)),
        zlib_crc(data.data(), n))
        << "length " << n;
  }
}

// A register carried from one piece to the next gives the CRC of the whole.
TEST(Crc32Kernels, ContinueFromAnyRegister) {
  const auto data = random_bytes(3000, 11);
  for (const NamedKernel &k : zelko::crc32::available_kernels())
    for (size_t split : {0, 1, 5, 64, 255, 256, 1000, 2999}) {
      const uint32_t first = k.run(kInitial, data.data(), split);
      const uint32_t whole = k.run(first, data.data() + split, data.size() - split) ^ kFinalXor;
      EXPECT_EQ(whole, zlib_crc(data.data(), data.size())) << k.name << " split " << split;
    }
}

// Buffers that end right before an unreadable page: no kernel reads past the end.
TEST(Crc32Kernels, ReadNothingPastTheEnd) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void *map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  auto *base = static_cast<unsigned char *>(map);
  const auto data = random_bytes(page, 3);
  std::copy(data.begin(), data.end(), base);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  for (const NamedKernel &k : zelko::crc32::available_kernels())
    for (size_t n = 0; n <= 600; n++) {
      const unsigned char *p = base + page - n;
      ASSERT_EQ(kernel_crc(k, p, n), zlib_crc(p, n)) << k.name << " length " << n;
    }
  munmap(map, 2 * page);
}

}  // namespace
