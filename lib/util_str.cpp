// String operations of the library. The bounded copies, the token scanner with its shared
// cursor and the heap strings come first; the case-aware operations, which read the case maps
// of the client code page, follow. Every character search goes through the multibyte vectors,
// so a double-byte client code page never has a trail byte mistaken for a separator.

#include "zelko/util_str.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "zelko/debug.h"
#include "zelko/kanji.h"

namespace {

// Separators used when a caller passes none: space, tab, line feed, carriage return.
constexpr const char *kDefaultSeparators = " \t\n\r";

// Groups separators into one token; never copied into the token.
constexpr char kQuote = '"';

// Where next_token(NULL, ...) and toktocliplist continue.
char *last_ptr = nullptr;

// The one-byte empty string shared by every empty heap string; never freed.
char *null_string = nullptr;

// True when c is one of the separators. The NUL is never a separator, whatever the
// character search would say about the set's terminator.
bool is_separator(char c, const char *separators) {
  return c != '\0' && multibyte_strchr(separators, c) != nullptr;
}

}  // namespace

extern "C" int next_token(char **ptr, char *buff, const char *sep, size_t bufsize) {
  if (ptr == nullptr) ptr = &last_ptr;
  if (sep == nullptr) sep = kDefaultSeparators;
  char *s = *ptr;
  if (s == nullptr || buff == nullptr || bufsize == 0) return 0;

  while (is_separator(*s, sep))
    s++;
  if (*s == '\0') return 0;

  // The running count starts at 1 to leave room for the terminator.
  size_t count = 1;
  bool quoted = false;
  size_t stored = 0;
  for (; count < bufsize && *s != '\0' && (quoted || !is_separator(*s, sep)); s++) {
    if (*s == kQuote) {
      quoted = !quoted;
    } else {
      buff[stored++] = *s;
      count++;
    }
  }
  // Stopped on a separator, or on any character because the buffer filled: consume it.
  if (*s != '\0') s++;
  *ptr = s;
  last_ptr = s;
  buff[stored] = '\0';
  return 1;
}

extern "C" void set_first_token(char *ptr) {
  last_ptr = ptr;
}

extern "C" char **toktocliplist(int *ctok, const char *sep) {
  if (sep == nullptr) sep = kDefaultSeparators;
  char *s = last_ptr;
  if (s == nullptr) return nullptr;

  while (is_separator(*s, sep))
    s++;
  if (*s == '\0') return nullptr;
  char *const first = s;

  int count = 0;
  do {
    count++;
    while (*s != '\0' && !is_separator(*s, sep))
      s++;
    while (is_separator(*s, sep))
      *s++ = '\0';
  } while (*s != '\0');
  if (ctok != nullptr) *ctok = count;

  auto **tokens = static_cast<char **>(std::malloc(sizeof(char *) * static_cast<size_t>(count)));
  if (tokens == nullptr) return nullptr;
  s = first;
  for (int i = 0; i < count; i++) {
    tokens[i] = s;
    if (i + 1 == count) break;  // never walk past the last token
    s += std::strlen(s);
    while (*s == '\0')
      s++;
  }
  return tokens;
}

extern "C" char *safe_strcpy(char *dest, const char *src, size_t maxlength) {
  if (dest == nullptr) {
    DEBUG(0, ("ERROR: NULL dest in safe_strcpy\n"));
    return nullptr;
  }
  if (src == nullptr) {
    *dest = '\0';
    return dest;
  }
  size_t len = std::strlen(src);
  if (len > maxlength) {
    DEBUG(0, ("ERROR: string overflow by %d in safe_strcpy [%.50s]\n",
              static_cast<int>(len - maxlength), src));
    len = maxlength;
  }
  std::memmove(dest, src, len);
  dest[len] = '\0';
  return dest;
}

extern "C" char *safe_strcat(char *dest, const char *src, size_t maxlength) {
  if (dest == nullptr) {
    DEBUG(0, ("ERROR: NULL dest in safe_strcat\n"));
    return nullptr;
  }
  if (src == nullptr) return dest;

  const size_t dest_len = std::strlen(dest);
  size_t src_len = std::strlen(src);
  if (dest_len + src_len > maxlength) {
    DEBUG(0, ("ERROR: string overflow by %d in safe_strcat [%.50s]\n",
              static_cast<int>(dest_len + src_len - maxlength), src));
    src_len = dest_len >= maxlength ? 0 : maxlength - dest_len;
  }
  std::memmove(dest + dest_len, src, src_len);
  dest[dest_len + src_len] = '\0';
  return dest;
}

extern "C" char *StrnCpy(char *dest, const char *src, size_t n) {
  if (dest == nullptr) return nullptr;
  if (src == nullptr) {
    *dest = '\0';
    return dest;
  }
  size_t copied = 0;
  while (copied < n && src[copied] != '\0') {
    dest[copied] = src[copied];
    copied++;
  }
  dest[copied] = '\0';
  return dest;
}

extern "C" char *strncpyn(char *dest, const char *src, size_t n, char c) {
  if (dest == nullptr || src == nullptr) return nullptr;
  char *separator = multibyte_strchr(src, c);
  if (separator == nullptr) {
    DEBUG(5, ("strncpyn: separator character (%c) not found\n", c));
    return nullptr;
  }
  size_t len = static_cast<size_t>(separator - src);
  if (len > n) len = n;
  std::memcpy(dest, src, len);
  dest[len] = '\0';
  return separator;
}

extern "C" int string_init(char **dest, const char *src) {
  if (src == nullptr) src = "";
  const size_t len = std::strlen(src);
  if (len == 0) {
    if (null_string == nullptr) {
      null_string = static_cast<char *>(std::malloc(1));
      if (null_string == nullptr) {
        DEBUG(0, ("string_init: malloc fail for null_string.\n"));
        return 0;
      }
      *null_string = '\0';
    }
    *dest = null_string;
    return 1;
  }
  auto *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr) {
    DEBUG(0, ("Out of memory in string_init\n"));
    return 0;
  }
  // The block holds the whole source: a long setting (a deny list, say) must never lose
  // its tail.
  safe_strcpy(block, src, len);
  *dest = block;
  return 1;
}

extern "C" void string_free(char **s) {
  if (s == nullptr || *s == nullptr) return;
  if (*s != null_string) std::free(*s);
  *s = nullptr;
}

extern "C" int string_set(char **dest, const char *src) {
  string_free(dest);
  return string_init(dest, src);
}
