// next_token and toktocliplist with arbitrary separators, buffer sizes and texts. The token
// buffer is exactly the size passed, so any write past it is caught.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelko/kanji.h"
#include "zelko/util_str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: buffer size (0 to 63); byte 1: separator set length (0 to 7, 7 = default set);
  // byte 2: the client code page, so the separator search runs under every multibyte rule.
  constexpr int kCodePages[] = {850, 932, 936, 949, 950};
  const size_t bufsize = data[0] % 64;
  const size_t sep_len = data[1] % 8;
  initialize_multibyte_vectors(kCodePages[data[2] % 5]);
  data += 3;
  size -= 3;
  std::string separators;
  const bool default_seps = sep_len == 7;
  if (!default_seps) {
    const size_t n = sep_len < size ? sep_len : size;
    separators.assign(reinterpret_cast<const char *>(data), n);
    data += n;
    size -= n;
  }
  const char *sep = default_seps ? nullptr : separators.c_str();

  std::string text(reinterpret_cast<const char *>(data), size);
  char *token = static_cast<char *>(std::malloc(bufsize == 0 ? 1 : bufsize));
  char *cursor = text.data();
  const char *end = text.c_str() + std::strlen(text.c_str());
  for (int guard = 0; guard <= static_cast<int>(size) + 1; guard++) {
    if (!next_token(&cursor, token, sep, bufsize)) break;
    if (std::strlen(token) >= bufsize || cursor > end) std::abort();
  }
  std::free(token);

  std::string copy(reinterpret_cast<const char *>(data), size);
  set_first_token(copy.data());
  int count = 0;
  char **tokens = toktocliplist(&count, sep);
  if (tokens != nullptr) {
    for (int i = 0; i < count; i++) {
      if (tokens[i] < copy.data() || tokens[i] > copy.data() + copy.size()) std::abort();
    }
    std::free(tokens);
  }
  return 0;
}
