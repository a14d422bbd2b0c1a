// What the x86-64 processor and the system offer to the vector code of the strings and the
// CRC-32: the cpuid bits and the register states the system saves. Each user asks when it
// first needs the answer, instead of through the compiler's start-up probe, which would run
// in every program that links the strings (the map compiler included, which never needs it).
#ifndef ZELKO_LIB_CPU_FEATURES_H
#define ZELKO_LIB_CPU_FEATURES_H

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKO_CPU_FEATURES 1

#include <cpuid.h>

#include <cstdint>

namespace zelko::cpu {

// cpuid leaf 1, ecx.
inline constexpr uint32_t kPclmul = 1u << 1, kSse41 = 1u << 19, kOsxsave = 1u << 27,
                          kAvx = 1u << 28;
// cpuid leaf 7, ebx and ecx.
inline constexpr uint32_t kAvx2 = 1u << 5, kAvx512f = 1u << 16, kAvx512bw = 1u << 30,
                          kAvx512vl = 1u << 31, kVpclmul = 1u << 10;
// xgetbv: the SSE and AVX registers, and the three AVX-512 register states.
inline constexpr uint64_t kYmmState = 0x6, kZmmState = 0xE0;

inline bool all_of(uint32_t reg, uint32_t bits) {
  return (reg & bits) == bits;
}

// The register states the system saves (xgetbv 0); ask only when cpuid reports OSXSAVE.
inline uint64_t enabled_register_state() {
  uint32_t eax;
  uint32_t edx;
  __asm__("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}

// Whether AVX2 code runs: the processor has it and the system saves the AVX registers.
inline bool detect_avx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !all_of(c, kOsxsave | kAvx)) return false;
  if (!all_of(static_cast<uint32_t>(enabled_register_state()), kYmmState)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return all_of(b, kAvx2);
}

}  // namespace zelko::cpu

#endif
#endif  // ZELKO_LIB_CPU_FEATURES_H
