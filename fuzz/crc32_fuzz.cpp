// Fuzzes the CRC-32 kernels against the byte-wise definition: the input, copied into a heap
// block of exactly its size so that any read past the end is caught, is checked whole and
// split in two at a point taken from its first bytes (the register carried across), through
// every kernel this processor runs and through crc32_calc_buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "lib/crc32_kernels.h"
#include "zelko/crc32.h"
#include "zelko/debug.h"

namespace {

constexpr uint32_t kInitial = 0xFFFFFFFF;

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  DEBUGLEVEL = -1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<unsigned char[]> copy(new unsigned char[size]);
  if (size > 0) std::memcpy(copy.get(), data, size);
  const unsigned char *p = copy.get();

  size_t split = 0;
  if (size >= 2) split = (static_cast<size_t>(data[0]) << 8 | data[1]) % (size + 1);

  const uint32_t expected = zelko::crc32::bytewise(kInitial, p, size);
  for (const auto &k : zelko::crc32::available_kernels()) {
    check(k.run(kInitial, p, size) == expected);
    check(k.run(k.run(kInitial, p, split), p + split, size - split) == expected);
  }
  if (size <= UINT32_MAX)
    check(crc32_calc_buffer(reinterpret_cast<const char *>(p), static_cast<uint32_t>(size)) ==
          (expected ^ 0xFFFFFFFF));
  return 0;
}
