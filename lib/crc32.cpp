// CRC-32 (ISO 3309, the reflected polynomial 0xEDB88320) over a buffer.
//
// `CRCTable` is the byte-wise table of the polynomial; fifteen more tables derived from it let
// the portable kernel take sixteen bytes per step. On x86-64 the register is advanced with
// carry-less multiplication instead, chosen once at the first call from what the processor
// offers: 128-bit PCLMULQDQ, or VPCLMULQDQ on 256-bit (AVX2) or 512-bit (AVX-512) vectors.
// Those kernels are compiled with target attributes, so the library itself needs nothing
// beyond baseline x86-64 and builds unchanged for other processors.
//
// How the folding works. Read a 16-byte piece of the message as a polynomial X of degree
// below 128, its first byte's low bit the highest power. The CRC only needs the message
// modulo P, and a piece that stands D bits before the end of the message contributes
// X * x^D. Such a piece can therefore be replaced by a smaller one further on: with X split
// into the halves X_H (first 8 bytes) and X_L, X * x^D = X_H * x^(D+64) + X_L * x^D, and each
// power can be taken modulo P first, leaving two 64 x 32-bit carry-less products that are
// added into the piece D bits further on. The multiplier works on bit-reflected values, which
// multiplies every product by x once more; the folding constants are therefore
// x^(D+63) mod P and x^(D-1) mod P, bit-reflected into the upper half of a 64-bit word. They
// are computed below at compile time. When one 16-byte value is left, the table finishes it
// and the last few bytes.

#include "zelko/crc32.h"

#include <array>
#include <cstdint>

#include "byteorder.h"
#include "cpu_features.h"
#include "crc32_kernels.h"
#include "zelko/debug.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKO_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;
// The same polynomial in the usual bit order, without its x^32 term.
constexpr uint32_t kPolynomial = 0x04C11DB7;

constexpr uint32_t reverse_bits(uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; i++, v >>= 1)
    r = (r << 1) | (v & 1);
  return r;
}
static_assert(reverse_bits(kPolynomial) == kReflectedPolynomial);

constexpr uint32_t kInitial = 0xFFFFFFFF;
constexpr uint32_t kFinalXor = 0xFFFFFFFF;

// Entry n is n after eight steps of: shift right one bit, and XOR the polynomial when the bit
// shifted out was 1.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++)
      c = (c & 1) ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> CRCTable = make_table();
static_assert(CRCTable[1] == 0x77073096 && CRCTable[128] == 0xEDB88320);

// slices[k][n]: the register contribution of byte value n followed by k zero bytes.
constexpr int kSlices = 16;
constexpr std::array<std::array<uint32_t, 256>, kSlices> make_slices() {
  std::array<std::array<uint32_t, 256>, kSlices> slices{};
  slices[0] = CRCTable;
  for (int k = 1; k < kSlices; k++)
    for (int n = 0; n < 256; n++)
      slices[k][n] = (slices[k - 1][n] >> 8) ^ CRCTable[slices[k - 1][n] & 0xFF];
  return slices;
}

constexpr auto kSliceTables = make_slices();

// Sixteen bytes per step through the sliced tables, then byte by byte.
uint32_t sliced(uint32_t crc, const unsigned char *p, size_t n) {
  const auto &t = kSliceTables;
  while (n >= 16) {
    const uint64_t lo = zelko::byteorder::load_le64(p) ^ crc;
    const uint64_t hi = zelko::byteorder::load_le64(p + 8);
    crc = t[15][lo & 0xFF] ^ t[14][(lo >> 8) & 0xFF] ^ t[13][(lo >> 16) & 0xFF] ^
          t[12][(lo >> 24) & 0xFF] ^ t[11][(lo >> 32) & 0xFF] ^ t[10][(lo >> 40) & 0xFF] ^
          t[9][(lo >> 48) & 0xFF] ^ t[8][lo >> 56] ^ t[7][hi & 0xFF] ^ t[6][(hi >> 8) & 0xFF] ^
          t[5][(hi >> 16) & 0xFF] ^ t[4][(hi >> 24) & 0xFF] ^ t[3][(hi >> 32) & 0xFF] ^
          t[2][(hi >> 40) & 0xFF] ^ t[1][(hi >> 48) & 0xFF] ^ t[0][hi >> 56];
    p += 16;
    n -= 16;
  }
  return zelko::crc32::bytewise(crc, p, n);
}

#ifdef ZELKO_CRC32_CLMUL

// x^e modulo P, in the usual bit order (bit d is the coefficient of x^d).
constexpr uint32_t x_power_mod(unsigned e) {
  uint32_t r = 1;
  for (unsigned i = 0; i < e; i++)
    r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
  return r;
}
static_assert(x_power_mod(31) == 0x80000000u && x_power_mod(32) == kPolynomial);

// The multiplier for a half that must move forward by e bits: x^(e-1) mod P, bit-reflected
// into the upper half of a 64-bit word (the product gains the missing factor x).
constexpr uint64_t fold_constant(unsigned e) {
  return static_cast<uint64_t>(reverse_bits(x_power_mod(e - 1))) << 32;
}

// The pair of multipliers that moves a 16-byte piece forward by distance bits: the first
// half by distance + 64, the second by distance.
struct FoldPair {
  uint64_t first_half;
  uint64_t second_half;
};
constexpr FoldPair fold_pair(unsigned distance) {
  return {fold_constant(distance + 64), fold_constant(distance)};
}

constexpr FoldPair kFold128 = fold_pair(128);
constexpr FoldPair kFold256 = fold_pair(256);
constexpr FoldPair kFold384 = fold_pair(384);
constexpr FoldPair kFold512 = fold_pair(512);
constexpr FoldPair kFold768 = fold_pair(768);
constexpr FoldPair kFold1024 = fold_pair(1024);
constexpr FoldPair kFold1536 = fold_pair(1536);
constexpr FoldPair kFold2048 = fold_pair(2048);

// Loop sizes: four independent accumulators hide the multiplier's latency.
constexpr size_t kLanes = 4;
constexpr size_t kXmmBytes = 16;
constexpr size_t kYmmBytes = 32;
constexpr size_t kZmmBytes = 64;

#define ZELKO_TARGET_CLMUL __attribute__((target("sse4.1,pclmul")))
#define ZELKO_TARGET_VCLMUL256 __attribute__((target("avx2,pclmul,vpclmulqdq")))
#define ZELKO_TARGET_VCLMUL512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,pclmul,vpclmulqdq")))

ZELKO_TARGET_CLMUL inline __m128i constants128(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.second_half),
                        static_cast<long long>(k.first_half));
}

// x moved forward by the distance of k.
ZELKO_TARGET_CLMUL inline __m128i fold128(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

ZELKO_TARGET_CLMUL inline __m128i load128(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Finishes a run whose folded value is x: the remaining whole 16-byte pieces are folded in,
// then the table reduces x (a register of 0 over its 16 bytes gives x * x^32 mod P) and goes
// on over the last bytes.
ZELKO_TARGET_CLMUL uint32_t finish128(__m128i x, const unsigned char *p, size_t n) {
  const __m128i k128 = constants128(kFold128);
  while (n >= kXmmBytes) {
    x = _mm_xor_si128(fold128(x, k128), load128(p));
    p += kXmmBytes;
    n -= kXmmBytes;
  }
  alignas(16) unsigned char folded[kXmmBytes];
  _mm_store_si128(reinterpret_cast<__m128i *>(folded), x);
  return sliced(sliced(0, folded, sizeof(folded)), p, n);
}

ZELKO_TARGET_CLMUL uint32_t clmul128(uint32_t crc, const unsigned char *p, size_t n) {
  constexpr size_t kStep = kLanes * kXmmBytes;
  if (n < kStep) return sliced(crc, p, n);
  // The register enters as an XOR into the first four message bytes.
  __m128i x0 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(p + 16);
  __m128i x2 = load128(p + 32);
  __m128i x3 = load128(p + 48);
  p += kStep;
  n -= kStep;
  const __m128i k512 = constants128(kFold512);
  while (n >= kStep) {
    x0 = _mm_xor_si128(fold128(x0, k512), load128(p));
    x1 = _mm_xor_si128(fold128(x1, k512), load128(p + 16));
    x2 = _mm_xor_si128(fold128(x2, k512), load128(p + 32));
    x3 = _mm_xor_si128(fold128(x3, k512), load128(p + 48));
    p += kStep;
    n -= kStep;
  }
  __m128i x =
      _mm_xor_si128(fold128(x0, constants128(kFold384)), fold128(x1, constants128(kFold256)));
  x = _mm_xor_si128(x, _mm_xor_si128(fold128(x2, constants128(kFold128)), x3));
  return finish128(x, p, n);
}

ZELKO_TARGET_VCLMUL256 inline __m256i constants256(FoldPair k) {
  return _mm256_broadcastsi128_si256(constants128(k));
}

ZELKO_TARGET_VCLMUL256 inline __m256i fold256(__m256i x, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                          _mm256_clmulepi64_epi128(x, k, 0x11));
}

ZELKO_TARGET_VCLMUL256 inline __m256i load256(const unsigned char *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

ZELKO_TARGET_VCLMUL256 uint32_t vclmul256(uint32_t crc, const unsigned char *p, size_t n) {
  constexpr size_t kStep = kLanes * kYmmBytes;
  if (n < kStep) return clmul128(crc, p, n);
  __m256i y0 = _mm256_xor_si256(load256(p),
                                _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i y1 = load256(p + 32);
  __m256i y2 = load256(p + 64);
  __m256i y3 = load256(p + 96);
  p += kStep;
  n -= kStep;
  const __m256i k1024 = constants256(kFold1024);
  while (n >= kStep) {
    y0 = _mm256_xor_si256(fold256(y0, k1024), load256(p));
    y1 = _mm256_xor_si256(fold256(y1, k1024), load256(p + 32));
    y2 = _mm256_xor_si256(fold256(y2, k1024), load256(p + 64));
    y3 = _mm256_xor_si256(fold256(y3, k1024), load256(p + 96));
    p += kStep;
    n -= kStep;
  }
  __m256i y =
      _mm256_xor_si256(fold256(y0, constants256(kFold768)), fold256(y1, constants256(kFold512)));
  y = _mm256_xor_si256(y, _mm256_xor_si256(fold256(y2, constants256(kFold256)), y3));
  // The two 16-byte halves: the first moves forward by 128 bits onto the second.
  const __m128i x = _mm_xor_si128(fold128(_mm256_castsi256_si128(y), constants128(kFold128)),
                                  _mm256_extracti128_si256(y, 1));
  return finish128(x, p, n);
}

// The pair repeated in all four 16-byte quarters (written out: GCC 12 warns about its own
// broadcast and extract intrinsics).
ZELKO_TARGET_VCLMUL512 inline __m512i constants512(FoldPair k) {
  const auto first = static_cast<long long>(k.first_half);
  const auto second = static_cast<long long>(k.second_half);
  return _mm512_set_epi64(second, first, second, first, second, first, second, first);
}

// fold(x) XOR data in one three-way XOR.
ZELKO_TARGET_VCLMUL512 inline __m512i fold512_xor(__m512i x, __m512i k, __m512i data) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), data, 0x96);
}

ZELKO_TARGET_VCLMUL512 inline __m512i load512(const unsigned char *p) {
  return _mm512_loadu_si512(p);
}

ZELKO_TARGET_VCLMUL512 uint32_t vclmul512(uint32_t crc, const unsigned char *p, size_t n) {
  constexpr size_t kStep = kLanes * kZmmBytes;
  if (n < kStep) return clmul128(crc, p, n);
  __m512i z0 = _mm512_xor_si512(load512(p),
                                _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i z1 = load512(p + 64);
  __m512i z2 = load512(p + 128);
  __m512i z3 = load512(p + 192);
  p += kStep;
  n -= kStep;
  const __m512i k2048 = constants512(kFold2048);
  while (n >= kStep) {
    z0 = fold512_xor(z0, k2048, load512(p));
    z1 = fold512_xor(z1, k2048, load512(p + 64));
    z2 = fold512_xor(z2, k2048, load512(p + 128));
    z3 = fold512_xor(z3, k2048, load512(p + 192));
    p += kStep;
    n -= kStep;
  }
  __m512i z =
      fold512_xor(z0, constants512(kFold1536), fold512_xor(z1, constants512(kFold1024), z3));
  z = fold512_xor(z2, constants512(kFold512), z);
  const __m512i k512 = constants512(kFold512);
  while (n >= kZmmBytes) {
    z = fold512_xor(z, k512, load512(p));
    p += kZmmBytes;
    n -= kZmmBytes;
  }
  // The four 16-byte quarters move forward by 384, 256 and 128 bits onto the last one.
  const __m512i quarters = _mm512_set_epi64(
      0, 0, static_cast<long long>(kFold128.second_half),
      static_cast<long long>(kFold128.first_half), static_cast<long long>(kFold256.second_half),
      static_cast<long long>(kFold256.first_half), static_cast<long long>(kFold384.second_half),
      static_cast<long long>(kFold384.first_half));
  const __m512i moved = _mm512_xor_si512(_mm512_clmulepi64_epi128(z, quarters, 0x00),
                                         _mm512_clmulepi64_epi128(z, quarters, 0x11));
  // Lane 3 of moved is 0; the last quarter itself goes in its place.
  constexpr __mmask8 kLastQuarter = 0xC0;
  alignas(64) unsigned char pieces[kZmmBytes];
  _mm512_store_si512(pieces, _mm512_mask_xor_epi64(moved, kLastQuarter, moved, z));
  const __m128i x = _mm_xor_si128(_mm_xor_si128(load128(pieces), load128(pieces + 16)),
                                  _mm_xor_si128(load128(pieces + 32), load128(pieces + 48)));
  return finish128(x, p, n);
}

#undef ZELKO_TARGET_CLMUL
#undef ZELKO_TARGET_VCLMUL256
#undef ZELKO_TARGET_VCLMUL512

// What the processor and the operating system together allow.
struct CpuFeatures {
  bool clmul = false;
  bool vclmul256 = false;
  bool vclmul512 = false;
};

CpuFeatures detect_features() {
  using namespace zelko::cpu;
  CpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.clmul = all_of(c, kPclmul | kSse41);
  if (!f.clmul || !all_of(c, kOsxsave | kAvx)) return f;
  const uint64_t state = enabled_register_state();
  if (!all_of(static_cast<uint32_t>(state), kYmmState)) return f;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  const bool vpclmul = all_of(c, kVpclmul);
  f.vclmul256 = vpclmul && all_of(b, kAvx2);
  f.vclmul512 = vpclmul && all_of(b, kAvx512f | kAvx512bw | kAvx512vl) &&
                all_of(static_cast<uint32_t>(state), kYmmState | kZmmState);
  return f;
}

#endif  // ZELKO_CRC32_CLMUL

struct KernelList {
  std::array<zelko::crc32::NamedKernel, 4> kernels{};
  size_t count = 0;
};

KernelList find_kernels() {
  KernelList list;
  list.kernels[list.count++] = {"sliced", sliced};
#ifdef ZELKO_CRC32_CLMUL
  const CpuFeatures f = detect_features();
  if (f.clmul) list.kernels[list.count++] = {"pclmul", clmul128};
  if (f.vclmul256) list.kernels[list.count++] = {"vpclmul256", vclmul256};
  if (f.vclmul512) list.kernels[list.count++] = {"vpclmul512", vclmul512};
#endif
  return list;
}

// The kernel in use: resolved by its first call, which then points here at the best one.
uint32_t resolve_kernel(uint32_t crc, const unsigned char *p, size_t n);
zelko::crc32::Kernel active_kernel = resolve_kernel;

uint32_t resolve_kernel(uint32_t crc, const unsigned char *p, size_t n) {
  const auto kernels = zelko::crc32::available_kernels();
  active_kernel = kernels.back().run;
  return active_kernel(crc, p, n);
}

}  // namespace

namespace zelko::crc32 {

uint32_t bytewise(uint32_t crc, const unsigned char *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    crc = (crc >> 8) ^ CRCTable[(crc ^ p[i]) & 0xFF];
  return crc;
}

std::span<const NamedKernel> available_kernels() {
  static const KernelList list = find_kernels();
  return {list.kernels.data(), list.count};
}

}  // namespace zelko::crc32

extern "C" uint32_t crc32_calc_buffer(const char *buffer, uint32_t count) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(buffer);
  const uint32_t crc = active_kernel(kInitial, bytes, count) ^ kFinalXor;
  DEBUG(10, ("crc32_calc_buffer: %x\n", crc));
  // The level-100 dump of the buffer belongs to the protocol helpers, a layer above this one.
  return crc;
}
