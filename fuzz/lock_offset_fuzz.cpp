// map_lock_offset and the lock range adjustment of fcntl_lock over arbitrary offsets and
// counts, at 32 and 64 bits, with and without "ole locking compatibility". Each result is
// checked against the rule stated as plainly as possible, independently of how the library
// computes it.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "lib/util_file_internal.h"
#include "zelko/util_file.h"

namespace {

template <typename T>
T take(const uint8_t *&data, size_t &size) {
  T value{};
  const size_t n = std::min(size, sizeof value);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// The top set bit of high lands on bit 30 and low fills the bits below it; anything that
// does not fit maps to 0.
void check_map(uint32_t high, uint32_t low) {
  const uint32_t got = map_lock_offset(high, low);
  const int significant = 32 - std::countl_zero(high);
  if (significant == 32) {
    if (got != 0) abort();
    return;
  }
  const uint64_t room = uint64_t{1} << (31 - significant);  // values low may take
  const uint64_t expected = low < room ? uint64_t{high} * room + low : 0;
  if (got != expected) abort();
  if (got >= (uint64_t{1} << 31)) abort();
}

// Without compatibility: the top bit goes from a negative count and offset, and the offset
// keeps only as many low bits as let offset + count stay within the type.
template <typename Offset>
void check_plain(Offset offset, Offset count) {
  using U = std::make_unsigned_t<Offset>;
  constexpr int kBits = std::numeric_limits<U>::digits;
  constexpr U kMax = std::numeric_limits<Offset>::max();
  const U cnt = count < 0 ? static_cast<U>(count) - (U{1} << (kBits - 1)) : static_cast<U>(count);
  const U off =
      offset < 0 ? static_cast<U>(offset) - (U{1} << (kBits - 1)) : static_cast<U>(offset);
  U expected_offset = 0;
  for (int keep = kBits - 1; keep >= 0; keep--) {
    const U candidate = off % (U{1} << keep);
    if (candidate <= kMax - cnt) {  // candidate + cnt stays within the type
      expected_offset = candidate;
      break;
    }
  }
  const auto got = zelko::locks::adjust_lock_range<Offset>(offset, count, false);
  if (got.offset < 0 || got.count < 0) abort();
  if (static_cast<U>(got.count) != cnt || static_cast<U>(got.offset) != expected_offset) abort();
}

// With compatibility: the count loses its top two bits; an offset with either of them set has
// its top four bits replaced by 00 followed by those two.
template <typename Offset>
void check_ole(Offset offset, Offset count) {
  using U = std::make_unsigned_t<Offset>;
  constexpr int kBits = std::numeric_limits<U>::digits;
  const U quarter = U{1} << (kBits - 2);
  const U sixteenth = U{1} << (kBits - 4);
  const U cnt = static_cast<U>(count) % quarter;
  const U off = static_cast<U>(offset);
  const U top_two = off / quarter;
  const U expected_offset = top_two == 0 ? off : top_two * sixteenth + off % sixteenth;
  const auto got = zelko::locks::adjust_lock_range<Offset>(offset, count, true);
  if (got.offset < 0 || got.count < 0) abort();
  if (static_cast<U>(got.count) != cnt || static_cast<U>(got.offset) != expected_offset) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const auto high = take<uint32_t>(data, size);
  const auto low = take<uint32_t>(data, size);
  const auto offset64 = take<int64_t>(data, size);
  const auto count64 = take<int64_t>(data, size);
  check_map(high, low);
  check_plain<int64_t>(offset64, count64);
  check_ole<int64_t>(offset64, count64);
  // The same bits as 32-bit offsets and counts.
  check_plain<int32_t>(static_cast<int32_t>(high), static_cast<int32_t>(low));
  check_ole<int32_t>(static_cast<int32_t>(high), static_cast<int32_t>(low));
  check_plain<int32_t>(static_cast<int32_t>(offset64), static_cast<int32_t>(count64 >> 32));
  return 0;
}
