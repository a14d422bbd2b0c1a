// Lets a test make the heap run out. Included by exactly one file of a test program, it
// replaces malloc, calloc, realloc and free for the whole program with pass-throughs to the C
// library that fail once a given number of further allocations has been served. Under
// AddressSanitizer, which owns the allocator, nothing is replaced and kCanFailMalloc is false.
#ifndef ZELKO_TESTS_LIB_FAILING_MALLOC_H
#define ZELKO_TESTS_LIB_FAILING_MALLOC_H

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZELKO_TEST_ASAN 1
#endif

namespace failing_malloc {

// Allocations still served before every further one fails; -1: never fail.
inline long allowed = -1;
// Counts calls of free with this pointer (for tests that check ownership).
inline const void *watched = nullptr;
inline int watched_frees = 0;

// Starts counting the frees of p, from zero.
inline void watch(const void *p) {
  watched = p;
  watched_frees = 0;
}

// Serves n more allocations, then fails every one until reset.
inline void fail_after(long n) {
  allowed = n;
}
inline void reset() {
  allowed = -1;
}

#ifdef ZELKO_TEST_ASAN
constexpr bool kCanFailMalloc = false;
#else
constexpr bool kCanFailMalloc = true;

inline bool may_allocate() {
  if (allowed == 0) return false;
  if (allowed > 0) allowed--;
  return true;
}
#endif

}  // namespace failing_malloc

#ifndef ZELKO_TEST_ASAN
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void __libc_free(void *block);

void *malloc(size_t size) noexcept {
  return failing_malloc::may_allocate() ? __libc_malloc(size) : nullptr;
}
void *calloc(size_t count, size_t size) noexcept {
  return failing_malloc::may_allocate() ? __libc_calloc(count, size) : nullptr;
}
void *realloc(void *block, size_t size) noexcept {
  return failing_malloc::may_allocate() ? __libc_realloc(block, size) : nullptr;
}
void free(void *block) noexcept {
  if (block != nullptr && block == failing_malloc::watched) failing_malloc::watched_frees++;
  __libc_free(block);
}
}
#endif

// Skips the current test when the heap cannot be made to fail.
#define SKIP_WITHOUT_FAILING_MALLOC()                                                 \
  do {                                                                                \
    if (!failing_malloc::kCanFailMalloc) GTEST_SKIP() << "allocator not replaceable"; \
  } while (0)

#endif  // ZELKO_TESTS_LIB_FAILING_MALLOC_H
