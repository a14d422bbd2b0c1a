// MD4: the RFC 1320 test suite, and agreement with nettle's MD4 on random buffers of every
// length around the padding boundaries, on large buffers and past the 32-bit bit count.

#include "zelko/md4.h"

#include <gtest/gtest.h>
#include <nettle/md4.h>
#include <sys/mman.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/random_data.h"

namespace {

using Digest = std::array<unsigned char, 16>;
using zelko_test::random_bytes;

std::string hex(const Digest &d) {
  std::string s;
  char byte[3];
  for (unsigned char c : d) {
    std::snprintf(byte, sizeof(byte), "%02x", c);
    s += byte;
  }
  return s;
}

Digest ours(const unsigned char *p, size_t n) {
  Digest d;
  mdfour(d.data(), p, static_cast<int>(n));
  return d;
}

Digest nettles(const unsigned char *p, size_t n) {
  md4_ctx ctx;
  md4_init(&ctx);
  md4_update(&ctx, n, p);
  Digest d;
  md4_digest(&ctx, d.size(), d.data());
  return d;
}

TEST(Mdfour, Rfc1320TestSuite) {
  const struct {
    const char *message;
    const char *digest;
  } cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "043f8582f241db351ce627e153e7f0e4"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto &c : cases) {
    const std::string m = c.message;
    EXPECT_EQ(hex(ours(reinterpret_cast<const unsigned char *>(m.data()), m.size())), c.digest)
        << '"' << m << '"';
  }
}

// Every length from 0 to 300 covers the padding boundaries (55, 56, 63, 64, 65 and their
// counterparts after whole blocks); each at an odd address as well.
TEST(Mdfour, MatchesNettleOnEveryShortLength) {
  const auto data = random_bytes(301 + 3, 1);
  for (size_t offset : {0, 3}) {
    for (size_t n = 0; n <= 300; n++) {
      const unsigned char *p = data.data() + offset;
      ASSERT_EQ(hex(ours(p, n)), hex(nettles(p, n))) << "length " << n << " offset " << offset;
    }
  }
}

TEST(Mdfour, MatchesNettleOnLargeBuffers) {
  for (size_t n : {size_t{1} << 16, (size_t{1} << 20) + 55, (size_t{3} << 20) + 64 + 7}) {
    const auto data = random_bytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(hex(ours(data.data(), n)), hex(nettles(data.data(), n))) << "length " << n;
  }
}

// From 512 MiB on, the bit count no longer fits 32 bits; the digest stays the standard one.
// The zero bytes come from untouched anonymous pages, which cost no memory.
TEST(Mdfour, BitCountPastThirtyTwoBits) {
  const size_t n = (size_t{1} << 29) + 5;
  void *map = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  const auto *p = static_cast<const unsigned char *>(map);
  EXPECT_EQ(hex(ours(p, n)), hex(nettles(p, n)));
  munmap(map, n);
}

TEST(Mdfour, WritesSixteenBytesAndReadsNoneForEmptyInput) {
  std::array<unsigned char, 20> out;
  out.fill(0xEE);
  mdfour(out.data(), nullptr, 0);
  EXPECT_EQ(out[15], 0xc0);
  for (size_t i = 16; i < out.size(); i++)
    EXPECT_EQ(out[i], 0xEE) << i;
  Digest negative;
  mdfour(negative.data(), nullptr, -5);
  EXPECT_EQ(hex(negative), "31d6cfe0d16ae931b73c59d7e0c089c0");
}

}  // namespace
