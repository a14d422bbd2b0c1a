// The interchangeable ways of advancing a CRC-32 register behind crc32_calc_buffer, reachable
// from the library's tests, fuzz targets and benchmarks. Internal: not installed.
#ifndef ZELKO_LIB_CRC32_KERNELS_H
#define ZELKO_LIB_CRC32_KERNELS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelko::crc32 {

// Advances the register crc (as it stands between bytes: not inverted) over the n bytes at p
// and returns it. Every kernel gives the same result for every input and alignment.
using Kernel = uint32_t (*)(uint32_t crc, const unsigned char *p, size_t n);

struct NamedKernel {
  const char *name;
  Kernel run;
};

// One table lookup per byte: the definition the others are checked against.
uint32_t bytewise(uint32_t crc, const unsigned char *p, size_t n);

// The kernels this processor can run, the portable table-driven one first and the one that
// crc32_calc_buffer picks last.
std::span<const NamedKernel> available_kernels();

}  // namespace zelko::crc32

#endif  // ZELKO_LIB_CRC32_KERNELS_H
