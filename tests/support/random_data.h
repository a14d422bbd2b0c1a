// Test helper: reproducible pseudo-random bytes, the input on which the digest tests compare
// the library with its peers.
#ifndef ZELKO_TESTS_SUPPORT_RANDOM_DATA_H
#define ZELKO_TESTS_SUPPORT_RANDOM_DATA_H

#include <cstddef>
#include <random>
#include <vector>

namespace zelko_test {

// n bytes from a Mersenne Twister seeded with seed: the same bytes for the same seed.
inline std::vector<unsigned char> random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> v(n);
  for (auto &c : v)
    c = static_cast<unsigned char>(rng());
  return v;
}

}  // namespace zelko_test

#endif  // ZELKO_TESTS_SUPPORT_RANDOM_DATA_H
