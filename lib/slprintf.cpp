// Formatting into a bounded buffer. The buffer holds limit + 1 bytes; the standard bounded
// formatter is given limit as the size, so the byte at index limit is only ever a NUL.

#include "zelko/slprintf.h"

#include <cstdio>

extern "C" int vslprintf(char *str, int n, const char *format, va_list ap) {
  if (str == nullptr || n < 0) return -1;
  const int len = std::vsnprintf(str, static_cast<size_t>(n), format, ap);
  // A text of n characters or more lost at least its last character: report it as cut.
  if (len < 0 || len >= n) {
    str[n] = '\0';
    return -1;
  }
  str[len] = '\0';
  return len;
}

extern "C" int slprintf(char *str, int n, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  const int ret = vslprintf(str, n, format, ap);
  va_end(ap);
  return ret;
}
