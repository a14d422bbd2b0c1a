// The MD4 message digest (RFC 1320) in one pass over the input, without allocation.
//
// Whole 64-byte blocks are compressed straight from the caller's bytes; only the last 0 to
// 63 bytes are copied, into a 128-byte buffer that takes the 0x80 marker and the bit length
// and is compressed as one or two blocks. The state lives on the stack for the length of one
// call, so digests never share anything; the state and the padding buffer (which holds the
// end of the message) are cleared before the call returns.

#include "zelko/md4.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "byteorder.h"

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kDigestSize = 16;
// The last block of a message that leaves more than 55 bytes in its last block does not have
// room for the marker byte and the 8-byte length, so the padding spills into a second block.
constexpr size_t kPaddingSize = 2 * kBlockSize;
constexpr size_t kLengthOffsetInBlock = kBlockSize - 8;
constexpr size_t kMostBytesInOneFinalBlock = kLengthOffsetInBlock - 1;
static_assert(kMostBytesInOneFinalBlock == 55);

constexpr uint8_t kPaddingMarker = 0x80;

// The initial chaining values and the constants of rounds 2 and 3 (square roots of 2 and 3).
constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr uint32_t kRound2 = 0x5A827999;
constexpr uint32_t kRound3 = 0x6ED9EBA1;

// Clears memory in a way the optimiser cannot drop as a store to a dying object.
void wipe(void *p, size_t n) {
  std::memset(p, 0, n);
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// The steps of the three rounds. Each step waits for the b just computed, so the round
// functions are written to put as few operations after b as they can: the message word and
// the constant are added first, and the two disjoint halves of G (never both 1 in one bit)
// are added one by one instead of being ORed together.
template <int S>
inline void step1(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
  // F(b, c, d) = (b AND c) OR (NOT b AND d): b selects between c and d
  a = std::rotl(a + x + (d ^ (b & (c ^ d))), S);
}
template <int S>
inline void step2(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
  // G(b, c, d) = majority = (b AND c) OR (d AND (b OR c)) = (c AND d) + (b AND (c XOR d))
  a = std::rotl(a + x + kRound2 + (c & d) + (b & (c ^ d)), S);
}
template <int S>
inline void step3(uint32_t &a, uint32_t b, uint32_t c, uint32_t d, uint32_t x) {
  // H(b, c, d) = b XOR c XOR d
  a = std::rotl(a + x + kRound3 + (b ^ (c ^ d)), S);
}

// Compresses one 64-byte block into the state. The sixteen words are read from the block
// as each step needs them, so no copy of the message is made.
inline void compress(std::array<uint32_t, 4> &state, const unsigned char *block) {
  uint32_t a = state[0];
  uint32_t b = state[1];
  uint32_t c = state[2];
  uint32_t d = state[3];
  const auto x = [block](int i) { return zelko::byteorder::load_le32(block + 4 * i); };

  step1<3>(a, b, c, d, x(0));
  step1<7>(d, a, b, c, x(1));
  step1<11>(c, d, a, b, x(2));
  step1<19>(b, c, d, a, x(3));
  step1<3>(a, b, c, d, x(4));
  step1<7>(d, a, b, c, x(5));
  step1<11>(c, d, a, b, x(6));
  step1<19>(b, c, d, a, x(7));
  step1<3>(a, b, c, d, x(8));
  step1<7>(d, a, b, c, x(9));
  step1<11>(c, d, a, b, x(10));
  step1<19>(b, c, d, a, x(11));
  step1<3>(a, b, c, d, x(12));
  step1<7>(d, a, b, c, x(13));
  step1<11>(c, d, a, b, x(14));
  step1<19>(b, c, d, a, x(15));

  step2<3>(a, b, c, d, x(0));
  step2<5>(d, a, b, c, x(4));
  step2<9>(c, d, a, b, x(8));
  step2<13>(b, c, d, a, x(12));
  step2<3>(a, b, c, d, x(1));
  step2<5>(d, a, b, c, x(5));
  step2<9>(c, d, a, b, x(9));
  step2<13>(b, c, d, a, x(13));
  step2<3>(a, b, c, d, x(2));
  step2<5>(d, a, b, c, x(6));
  step2<9>(c, d, a, b, x(10));
  step2<13>(b, c, d, a, x(14));
  step2<3>(a, b, c, d, x(3));
  step2<5>(d, a, b, c, x(7));
  step2<9>(c, d, a, b, x(11));
  step2<13>(b, c, d, a, x(15));

  step3<3>(a, b, c, d, x(0));
  step3<9>(d, a, b, c, x(8));
  step3<11>(c, d, a, b, x(4));
  step3<15>(b, c, d, a, x(12));
  step3<3>(a, b, c, d, x(2));
  step3<9>(d, a, b, c, x(10));
  step3<11>(c, d, a, b, x(6));
  step3<15>(b, c, d, a, x(14));
  step3<3>(a, b, c, d, x(1));
  step3<9>(d, a, b, c, x(9));
  step3<11>(c, d, a, b, x(5));
  step3<15>(b, c, d, a, x(13));
  step3<3>(a, b, c, d, x(3));
  step3<9>(d, a, b, c, x(11));
  step3<11>(c, d, a, b, x(7));
  step3<15>(b, c, d, a, x(15));

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

extern "C" void mdfour(unsigned char *out, const unsigned char *in, int n) {
  size_t remaining = n > 0 ? static_cast<size_t>(n) : 0;
  const uint64_t bit_length = static_cast<uint64_t>(remaining) * 8;
  std::array<uint32_t, 4> state = kInitialState;

  while (remaining >= kBlockSize) {
    compress(state, in);
    in += kBlockSize;
    remaining -= kBlockSize;
  }

  // The last 0 to 63 bytes, the marker, zeros and the length fill one or two blocks; only
  // those are written, and cleared again.
  std::array<unsigned char, kPaddingSize> padding;
  const size_t used = remaining <= kMostBytesInOneFinalBlock ? kBlockSize : kPaddingSize;
  if (remaining > 0) std::memcpy(padding.data(), in, remaining);
  padding[remaining] = kPaddingMarker;
  std::memset(padding.data() + remaining + 1, 0, used - 8 - (remaining + 1));
  zelko::byteorder::store_le64(padding.data() + used - 8, bit_length);
  for (size_t offset = 0; offset < used; offset += kBlockSize)
    compress(state, padding.data() + offset);

  for (size_t i = 0; i < state.size(); i++)
    zelko::byteorder::store_le32(out + 4 * i, state[i]);
  static_assert(sizeof(state) == kDigestSize);

  wipe(padding.data(), used);
  wipe(state.data(), sizeof(state));
}
