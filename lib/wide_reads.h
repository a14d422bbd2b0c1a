// Reading a text a word or a vector at a time. Such a read may take bytes past the text's NUL
// (or before its start), which is safe as long as it stays within the text's page: memory is
// mapped a page at a time, so every byte of a page that holds one readable byte can be read.
// The functions that make such reads are exempt from the address sanitizer, which would
// report the bytes that do not belong to the text.
#ifndef ZELKO_LIB_WIDE_READS_H
#define ZELKO_LIB_WIDE_READS_H

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
#define ZELKO_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define ZELKO_NO_ASAN
#endif

namespace zelko::wide_reads {

// The smallest page size of the systems the library runs on; larger pages are multiples of it.
inline constexpr uintptr_t kPageBytes = 4096;

// The bytes from p to the end of its page, p's own included: 1 to kPageBytes.
inline size_t room_in_page(const void *p) {
  return kPageBytes - (reinterpret_cast<uintptr_t>(p) & (kPageBytes - 1));
}

}  // namespace zelko::wide_reads

#endif  // ZELKO_LIB_WIDE_READS_H
