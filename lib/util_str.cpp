// String operations of the library. The bounded copies, the token scanner with its shared
// cursor and the heap strings come first; the case-aware operations, which read the case maps
// of the client code page, follow. Every character search goes through the multibyte vectors,
// so a double-byte client code page never has a trail byte mistaken for a separator.
//
// The strings read one setting, the client code page (code page 932 selects the fixed
// Shift-JIS rules), from the record that the settings layer hands them; they never call a
// settings accessor.

#include "zelko/util_str.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// The case-blind comparison scans 16 or 32 bytes a step on x86-64 (see below).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELKO_X86_SCAN 1
#include <immintrin.h>
#endif

#include "chartables_internal.h"
#include "cpu_features.h"
#include "shift_jis.h"
#include "util_str_internal.h"
#include "wide_reads.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/slprintf.h"

// ---------------------------------------------------------------------------------------------
// The process-wide variable the API names: the case strnorm and strisnormal normalise to. The
// file server sets it; reset by zelko::strings::reset.

int case_default = 0;

// ---------------------------------------------------------------------------------------------

namespace {

// Separators used when a caller passes none: space, tab, line feed, carriage return.
constexpr const char *kDefaultSeparators = " \t\n\r";

// Groups separators into one token; never copied into the token.
constexpr char kQuote = '"';

// The facility's own state. Reset by zelko::strings::reset.
struct State {
  // Where next_token(NULL, ...) and toktocliplist continue.
  char *last_ptr = nullptr;
  // The one-byte empty string shared by every empty heap string: made on first use and never
  // freed or changed after, so a reset keeps it (heap strings may still point to it).
  char *null_string = nullptr;
  // The settings handed over by the settings layer; unloaded values until then.
  zelko::strings::Settings settings;
};
State strings_state;

// Texts shared by many heap strings and never freed, as the empty string is: the default
// values that every new service copies. Kept by a reset, as heap strings may still point into
// it; full, it shares nothing more.
struct SharedTexts {
  static constexpr size_t kBytes = 4096;
  std::array<char, kBytes> bytes{};
  size_t used = 0;
};
SharedTexts shared_texts;

// True when c is one of the separators. The NUL is never a separator, whatever the
// character search would say about the set's terminator.
bool is_separator(char c, const char *separators) {
  // The default set holds four ASCII bytes, which every code page's search finds alike, so
  // the hot path of the scanner skips the search.
  if (separators == kDefaultSeparators) return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  return c != '\0' && multibyte_strchr(separators, c) != nullptr;
}

}  // namespace

extern "C" int next_token(char **ptr, char *buff, const char *sep, size_t bufsize) {
  if (ptr == nullptr) ptr = &strings_state.last_ptr;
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
  strings_state.last_ptr = s;
  assert(stored < bufsize);  // the count started at 1: the terminator always has its byte
  buff[stored] = '\0';
  return 1;
}

extern "C" void set_first_token(char *ptr) {
  strings_state.last_ptr = ptr;
}

extern "C" char **toktocliplist(int *ctok, const char *sep) {
  if (sep == nullptr) sep = kDefaultSeparators;
  char *s = strings_state.last_ptr;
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
    if (strings_state.null_string == nullptr) {
      strings_state.null_string = static_cast<char *>(std::malloc(1));
      if (strings_state.null_string == nullptr) {
        DEBUG(0, ("string_init: malloc fail for null_string.\n"));
        return 0;
      }
      *strings_state.null_string = '\0';
    }
    *dest = strings_state.null_string;
    return 1;
  }
  auto *block = static_cast<char *>(std::malloc(len + 1));
  if (block == nullptr) {
    DEBUG(0, ("Out of memory in string_init\n"));
    return 0;
  }
  // The block holds the whole source: a long setting (a deny list, say) must never lose
  // its tail.
  std::memcpy(block, src, len + 1);
  *dest = block;
  return 1;
}

extern "C" void string_free(char **s) {
  if (s == nullptr || *s == nullptr) return;
  if (*s != strings_state.null_string && !zelko::strings::is_shared_text(*s)) std::free(*s);
  *s = nullptr;
}

extern "C" int string_set(char **dest, const char *src) {
  string_free(dest);
  return string_init(dest, src);
}

// ---------------------------------------------------------------------------------------------
// Case-aware operations. Case comes only from the case maps of the client code page; with a
// multibyte code page the walks pass over multibyte characters whole, and with client code
// page 932 the fixed Shift-JIS rules apply. No walk ever steps over the terminating NUL.

namespace {

using zelko::sjis::is_kana;
using zelko::sjis::is_lead;

// Size of the token buffer in_list reads each item into (a pstring).
constexpr size_t kListItemSize = sizeof(pstring);

// Separators of the items of a list: blank, tab, comma, semicolon, colon and line ends.
constexpr const char *kListSeparators = " \t,;:\n\r";

// The digits strhex_to_str looks an upper-cased character up in; the index is its value.
constexpr const char *kHexDigits = "0123456789ABCDEF";

// Room of octal_string's static buffer: "0" and the digits of any int, with plenty to spare.
constexpr size_t kOctalBufferSize = 64;
static_assert(kOctalBufferSize >= 1 + (sizeof(unsigned) * 8 + 2) / 3 + 1,
              "a leading 0, the octal digits of any unsigned and the NUL fit");

// What string_sub writes instead of a byte that could change what a command or a path does.
constexpr char kEscapedByte = '_';

inline unsigned char byte_at(const char *s) {
  return static_cast<unsigned char>(*s);
}

bool shift_jis_rules() {
  return strings_state.settings.client_code_page == zelko::sjis::kCodePage;
}

// A Shift-JIS double-byte character starts at s: a lead byte with a trail byte after it. A
// lead byte right before the NUL is a single byte.
bool sjis_double_at(const char *s) {
  return is_lead(byte_at(s)) && s[1] != '\0';
}

bool is_upper_byte(unsigned char b) {
  return lower_char_map[b] != b;
}
bool is_lower_byte(unsigned char b) {
  return upper_char_map[b] != b;
}

// The character walk: the number of bytes at s that are passed over without being handled
// (the bytes of a multibyte character, never the NUL), or 0 when the byte at s is handled.
size_t walk_skip(const char *s) {
  if (!global_is_multibyte_codepage) return 0;
  const int n = (*_skip_multibyte_char)(*s);
  size_t skipped = 0;
  while (static_cast<int>(skipped) < n && s[skipped] != '\0')
    skipped++;
  return skipped;
}

// One step of the character walk from s (s not at the NUL): a whole multibyte character, or
// one byte.
size_t walk_step(const char *s) {
  const size_t skipped = walk_skip(s);
  return skipped != 0 ? skipped : 1;
}

// Maps a full-width small Latin letter's trail byte to its capital's; other bytes unchanged.
unsigned char fold_full_width_trail(unsigned char b) {
  return zelko::sjis::is_full_small_trail(b)
             ? static_cast<unsigned char>(b - zelko::sjis::kSmallOffset)
             : b;
}

// The generic comparison. The case map is consulted only where the raw bytes differ. At the
// first identical byte the rest is tried once for exact equality with the C library's strcmp,
// which compares many bytes per step: a name that matches mostly matches in case, and
// identical strings are equal ignoring case. Names that differ in their first byte (most of a
// directory scan) never pay for the probe; it runs only once because a failed probe repeats
// work.
constexpr size_t kExactProbe = 1;

int compare_generic(const unsigned char *s, const unsigned char *t) {
  const unsigned char *const upper = upper_char_map;
  size_t identical = 0;  // identical bytes so far; the probe runs at the kExactProbe-th
  for (;; s++, t++) {
    const unsigned char a = *s;
    const unsigned char b = *t;
    if (a == b) {
      if (a == '\0') return 0;
      if (++identical == kExactProbe && std::strcmp(reinterpret_cast<const char *>(s + 1),
                                                    reinterpret_cast<const char *>(t + 1)) == 0) {
        return 0;
      }
      continue;
    }
    const int diff = upper[a] - upper[b];
    if (diff != 0 || a == '\0' || b == '\0') return diff;
  }
}

// The generic comparison over at most limit bytes, with the same probe through strncmp.
int compare_generic_bounded(const unsigned char *s, const unsigned char *t, size_t limit) {
  const unsigned char *const upper = upper_char_map;
  size_t identical = 0;
  for (; limit != 0; limit--, s++, t++) {
    const unsigned char a = *s;
    const unsigned char b = *t;
    if (a == b) {
      if (a == '\0') return 0;
      if (++identical == kExactProbe &&
          std::strncmp(reinterpret_cast<const char *>(s + 1), reinterpret_cast<const char *>(t + 1),
                       limit - 1) == 0) {
        return 0;
      }
      continue;
    }
    const int diff = upper[a] - upper[b];
    if (diff != 0 || a == '\0' || b == '\0') return diff;
  }
  return 0;
}

// The code page 932 comparison over at most limit bytes (a double-byte step uses two of them,
// and is still compared whole when only one is left).
int compare_shift_jis(const char *s, const char *t, size_t limit) {
  const unsigned char *const upper = upper_char_map;
  while (limit != 0) {
    const unsigned char a = byte_at(s);
    const unsigned char b = byte_at(t);
    if (a == '\0' || b == '\0') return upper[a] - upper[b];
    const bool double_s = sjis_double_at(s);
    const bool double_t = sjis_double_at(t);
    if (double_s && double_t) {
      const unsigned char trail_s = byte_at(s + 1);
      const unsigned char trail_t = byte_at(t + 1);
      if (a == zelko::sjis::kLatinLead && b == zelko::sjis::kLatinLead) {
        const int diff = fold_full_width_trail(trail_s) - fold_full_width_trail(trail_t);
        if (diff != 0) return diff;
      } else {
        if (a != b) return a - b;
        if (trail_s != trail_t) return trail_s - trail_t;
      }
      s += 2;
      t += 2;
      limit = limit > 2 ? limit - 2 : 0;
    } else if (double_s) {
      return 1;
    } else if (double_t) {
      return -1;
    } else {
      const int diff = upper[a] - upper[b];
      if (diff != 0) return diff;
      s++;
      t++;
      limit--;
    }
  }
  return 0;
}

enum class Case { kLower, kUpper };

// strlower and strupper under code page 932: full-width Latin letters change case, half-width
// katakana and other double-byte characters stay, every other byte goes through the case map.
void change_case_shift_jis(char *s, Case to) {
  const unsigned char *const map = to == Case::kUpper ? upper_char_map : lower_char_map;
  while (*s != '\0') {
    const unsigned char b = byte_at(s);
    if (sjis_double_at(s)) {
      const unsigned char trail = byte_at(s + 1);
      if (b == zelko::sjis::kLatinLead) {
        if (to == Case::kLower && zelko::sjis::is_full_capital_trail(trail)) {
          s[1] = static_cast<char>(trail + zelko::sjis::kSmallOffset);
        } else if (to == Case::kUpper && zelko::sjis::is_full_small_trail(trail)) {
          s[1] = static_cast<char>(trail - zelko::sjis::kSmallOffset);
        }
      }
      s += 2;
    } else if (is_kana(b)) {
      s++;
    } else {
      *s++ = static_cast<char>(map[b]);
    }
  }
}

void change_case(char *s, Case to) {
  if (s == nullptr) return;
  if (shift_jis_rules()) {
    change_case_shift_jis(s, to);
    return;
  }
  const unsigned char *const map = to == Case::kUpper ? upper_char_map : lower_char_map;
  while (*s != '\0') {
    if (const size_t skipped = walk_skip(s); skipped != 0) {
      s += skipped;
      continue;
    }
    *s = static_cast<char>(map[byte_at(s)]);
    s++;
  }
}

// True when a handled byte of s satisfies test. Under code page 932 double-byte characters
// and half-width katakana are passed over; otherwise the character walk decides.
template <typename Test>
bool any_handled_byte(const char *s, Test test) {
  if (s == nullptr) return false;
  const bool sjis = shift_jis_rules();
  while (*s != '\0') {
    if (sjis) {
      if (sjis_double_at(s)) {
        s += 2;
        continue;
      }
      if (is_kana(byte_at(s))) {
        s++;
        continue;
      }
    } else if (const size_t skipped = walk_skip(s); skipped != 0) {
      s += skipped;
      continue;
    }
    if (test(byte_at(s))) return true;
    s++;
  }
  return false;
}

// Calls handle for each byte of s that count_chars and str_is_all look at: every byte outside
// double-byte characters under code page 932, the bytes the character walk handles otherwise.
// Stops early when handle returns false.
template <typename Handle>
void for_each_counted_byte(const char *s, Handle handle) {
  const bool sjis = shift_jis_rules();
  while (*s != '\0') {
    size_t skipped = 0;
    if (sjis) {
      skipped = sjis_double_at(s) ? 2 : 0;
    } else {
      skipped = walk_skip(s);
    }
    if (skipped != 0) {
      s += skipped;
      continue;
    }
    if (!handle(byte_at(s))) return;
    s++;
  }
}

// True when the byte is one that string_sub never writes from an insert: it could quote,
// chain or expand a command, or end a line.
bool is_dangerous_byte(char c) {
  switch (c) {
    case '`':
    case '"':
    case '\'':
    case ';':
    case '$':
    case '%':
    case '\r':
    case '\n':
      return true;
    default:
      return false;
  }
}

// The substitution shared by string_sub and all_string_sub; escape selects string_sub's
// writing of dangerous bytes as underscores. name is the operation for the overflow message.
bool substitute(char *s, const char *pattern, const char *insert, size_t len, bool escape,
                const char *name) {
  if (s == nullptr || pattern == nullptr || insert == nullptr || *pattern == '\0') return false;
  const size_t pattern_len = std::strlen(pattern);
  const size_t insert_len = std::strlen(insert);
  size_t string_len = std::strlen(s);  // the whole string, for the bound
  bool found = false;
  char *p = nullptr;
  while (pattern_len <= string_len && (p = multibyte_strstr(s, pattern)) != nullptr) {
    found = true;
    const size_t new_len = string_len + insert_len - pattern_len;
    if (len != 0 && new_len >= len) {
      DEBUG(0, ("ERROR: string overflow by %d in %s(%.50s, %d)\n", static_cast<int>(new_len - len),
                name, pattern, static_cast<int>(len)));
      break;
    }
    if (insert_len != pattern_len) {
      std::memmove(p + insert_len, p + pattern_len, std::strlen(p + pattern_len) + 1);
    }
    for (size_t i = 0; i < insert_len; i++) {
      p[i] = escape && is_dangerous_byte(insert[i]) ? kEscapedByte : insert[i];
    }
    s = p + insert_len;  // an insert is never searched again
    string_len = new_len;
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// The scans of the case-blind comparisons. While the case maps fold the ASCII letters as the
// defaults (zelko::chartables::ascii_case_default, recomputed whenever the maps change), two
// names are compared 16 or 32 bytes a step, and the maps are consulted only where a scan
// stops. Every pair of bytes a scan passes over the maps would have found equal, so the
// result stays exactly the maps' result:
//  - the ASCII scan passes over equal ASCII bytes and ASCII letters that differ only in case,
//    and stops at the end of the first name, at a byte of 0x80 or above on either side, or at
//    any other pair; where it stops a character starts, which the code page 932 rules need;
//  - StrCaseCmp's scan passes over all equal bytes (equal under any maps) as well, and leaves
//    the maps to decide where it stops.
// The steps read whole vectors, possibly past the NUL of a name (or, near a page's end, before
// its start), but never into another page: where a step could cross a boundary of the smallest
// page size, the ASCII scan goes a byte at a time, and StrCaseCmp's AVX2 scan takes the bytes
// up to the boundary out of the vector that ends the page. The memory past the NUL can be
// read, but the address sanitizer would report it, so the functions that load steps are not
// instrumented (all of them: a function that is is not inlined into one that is not).

// The ASCII upper-case form of a byte below 0x80.
constexpr unsigned char ascii_upper(unsigned char b) {
  return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - ('a' - 'A')) : b;
}

// True where the ASCII scan stops (see above).
constexpr bool ends_ascii_scan(unsigned char a, unsigned char b) {
  return a == '\0' || ((a | b) & 0x80) != 0 || ascii_upper(a) != ascii_upper(b);
}

using zelko::wide_reads::kPageBytes;
using zelko::wide_reads::room_in_page;

// True when kBytes bytes from s and from t each lie within one page.
template <size_t kBytes>
bool fit_pages(const unsigned char *s, const unsigned char *t) {
  static_assert(kBytes <= kPageBytes);
  constexpr uintptr_t kLastStart = kPageBytes - kBytes;
  return std::max(reinterpret_cast<uintptr_t>(s) & (kPageBytes - 1),
                  reinterpret_cast<uintptr_t>(t) & (kPageBytes - 1)) <= kLastStart;
}

#if defined(ZELKO_X86_SCAN)

constexpr size_t kSse2Step = 16;
constexpr size_t kAvx2Step = 32;

// The constants of a step, a byte value repeated. The letter test: a byte with the case bit
// set, plus kLetterBias (wrapping), lies below kPastLetters exactly when it is a to z.
struct alignas(kAvx2Step) StepConstants {
  std::array<signed char, kAvx2Step> case_bit;
  std::array<signed char, kAvx2Step> letter_bias;
  std::array<signed char, kAvx2Step> past_letters;
};
constexpr std::array<signed char, kAvx2Step> repeated(int value) {
  std::array<signed char, kAvx2Step> bytes{};
  bytes.fill(static_cast<signed char>(value));
  return bytes;
}
constexpr StepConstants kStepConstants = {repeated('a' - 'A'), repeated(0x80 - 'a'),
                                          repeated(-0x80 + ('z' - 'a' + 1))};

// The constants as memory the steps load. Left visible, the compiler builds them in registers
// on every call, a dozen instructions where a short name takes forty.
const StepConstants *step_constants() {
  const StepConstants *constants = &kStepConstants;
  asm("" : "+r"(constants));
  return constants;
}

ZELKO_NO_ASAN inline __m128i load16(const void *p) {
  return _mm_loadu_si128(static_cast<const __m128i *>(p));
}

// Bits for the positions of a 16-byte step where the bytes are the same but for the case of an
// ASCII letter, as a mask vector.
ZELKO_NO_ASAN inline __m128i sse2_same(const StepConstants *c, __m128i a, __m128i b) {
  const __m128i case_bit = load16(c->case_bit.data());
  const __m128i differ = _mm_xor_si128(a, b);
  const __m128i letter =
      _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(a, case_bit), load16(c->letter_bias.data())),
                     load16(c->past_letters.data()));
  return _mm_or_si128(_mm_cmpeq_epi8(differ, _mm_setzero_si128()),
                      _mm_and_si128(_mm_cmpeq_epi8(differ, case_bit), letter));
}

// One bit for each position of a step where the ASCII scan stops.
ZELKO_NO_ASAN inline unsigned sse2_ascii_stops(const StepConstants *c, const unsigned char *s,
                                               const unsigned char *t) {
  const __m128i a = load16(s);
  const __m128i b = load16(t);
  const __m128i zero = _mm_setzero_si128();
  const __m128i ends =
      _mm_or_si128(_mm_cmpeq_epi8(a, zero), _mm_cmplt_epi8(_mm_or_si128(a, b), zero));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(ends, sse2_same(c, a, b)))) &
         0xFFFFu;
}

// One bit for each position of a step where the scan of the first bytes stops.
ZELKO_NO_ASAN inline unsigned sse2_first_stops(const StepConstants *c, const unsigned char *s,
                                               const unsigned char *t) {
  const __m128i a = load16(s);
  const __m128i ends = _mm_cmpeq_epi8(a, _mm_setzero_si128());
  return ~static_cast<unsigned>(
             _mm_movemask_epi8(_mm_andnot_si128(ends, sse2_same(c, a, load16(t))))) &
         0xFFFFu;
}

// The same 32 bytes a step, for processors with AVX2, on the bytes of both names.
__attribute__((target("avx2"))) ZELKO_NO_ASAN inline uint32_t avx2_stops(const StepConstants *c,
                                                                         __m256i a, __m256i b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i case_bit = _mm256_load_si256(reinterpret_cast<const __m256i *>(c->case_bit.data()));
  const __m256i differ = _mm256_xor_si256(a, b);
  const __m256i letter = _mm256_cmpgt_epi8(
      _mm256_load_si256(reinterpret_cast<const __m256i *>(c->past_letters.data())),
      _mm256_add_epi8(_mm256_or_si256(a, case_bit),
                      _mm256_load_si256(reinterpret_cast<const __m256i *>(c->letter_bias.data()))));
  // What differs beyond the case bit of a letter: nothing where the bytes are the same.
  const __m256i beyond_case = _mm256_andnot_si256(_mm256_and_si256(letter, case_bit), differ);
  const __m256i same = _mm256_cmpeq_epi8(beyond_case, zero);
  // The unsigned minimum of the mask and the byte is 0 where the bytes are not the same, or
  // where s ends.
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(same, a), zero)));
}

__attribute__((target("avx2"))) ZELKO_NO_ASAN inline __m256i load32(const unsigned char *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

__attribute__((target("avx2"))) ZELKO_NO_ASAN inline uint32_t avx2_first_stops(
    const StepConstants *c, const unsigned char *s, const unsigned char *t) {
  return avx2_stops(c, load32(s), load32(t));
}

// The bytes from p to the end of its page, room of them (fewer than 32), followed by zeros:
// read as the 32 bytes that end the page, which lie in it, and moved into place through a
// buffer.
__attribute__((target("avx2"))) ZELKO_NO_ASAN inline __m256i load_to_page_end(
    const unsigned char *p, size_t room) {
  alignas(32) std::array<unsigned char, 2 * 32> buffer;
  _mm256_store_si256(reinterpret_cast<__m256i *>(buffer.data()), load32(p + room - 32));
  _mm256_store_si256(reinterpret_cast<__m256i *>(buffer.data() + 32), _mm256_setzero_si256());
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(buffer.data() + 32 - room));
}

// 32 bytes from p, or those up to its page's end followed by zeros.
__attribute__((target("avx2"))) ZELKO_NO_ASAN inline __m256i load_within_page(
    const unsigned char *p) {
  const size_t room = room_in_page(p);
  return room >= 32 ? load32(p) : load_to_page_end(p, room);
}

#endif

// The ASCII scan over at most limit positions: the offset where it stops, or limit.
ZELKO_NO_ASAN size_t ascii_scan(const unsigned char *s, const unsigned char *t, size_t limit) {
  size_t i = 0;
#if defined(ZELKO_X86_SCAN)
  const StepConstants *const constants = step_constants();
#endif
  while (i < limit) {
#if defined(ZELKO_X86_SCAN)
    if (fit_pages<kSse2Step>(s + i, t + i)) {
      const unsigned stops = sse2_ascii_stops(constants, s + i, t + i);
      if (stops != 0) {
        const size_t at = i + static_cast<size_t>(std::countr_zero(stops));
        return at < limit ? at : limit;
      }
      if (limit - i <= kSse2Step) return limit;
      i += kSse2Step;
      continue;
    }
#endif
    if (ends_ascii_scan(s[i], t[i])) return i;
    i++;
  }
  return limit;
}

// The generic comparison over at most limit bytes while the maps fold ASCII as the defaults:
// the ASCII scan, and the maps at its stops.
int compare_ascii_scanned(const unsigned char *s, const unsigned char *t, size_t limit) {
  const unsigned char *const upper = upper_char_map;
  for (size_t i = ascii_scan(s, t, limit); i < limit;
       i += 1 + ascii_scan(s + i + 1, t + i + 1, limit - i - 1)) {
    const unsigned char a = s[i];
    const unsigned char b = t[i];
    const int diff = upper[a] - upper[b];
    if (diff != 0 || a == '\0' || b == '\0') return diff;
  }
  return 0;
}

// The rest of StrCaseCmp by the generic rule, maps folding ASCII as the defaults.
[[gnu::noinline]] int compare_rest(const unsigned char *s, const unsigned char *t) {
  return compare_ascii_scanned(s, t, SIZE_MAX);
}

// StrCaseCmp under code page 932, or with maps that fold ASCII otherwise than the defaults.
[[gnu::noinline]] int compare_other_rules(const char *s, const char *t) {
  const auto *a = reinterpret_cast<const unsigned char *>(s);
  const auto *b = reinterpret_cast<const unsigned char *>(t);
  if (!zelko::chartables::ascii_case_default) {
    return shift_jis_rules() ? compare_shift_jis(s, t, SIZE_MAX) : compare_generic(a, b);
  }
  const size_t scanned = ascii_scan(a, b, SIZE_MAX);
  return compare_shift_jis(s + scanned, t + scanned, SIZE_MAX);
}

// Whether StrCaseCmp takes its fast road: the maps fold ASCII as the defaults, and the code
// page 932 rules are off. Both are read with one branch.
inline bool fast_comparison() {
  return static_cast<int>(zelko::chartables::ascii_case_default) &
         static_cast<int>(!shift_jis_rules());
}

// Whether both names surely have kBytes bytes within their pages: one test on both addresses
// at once. It fails for some pairs that do have them (about one in five random pairs for 64
// bytes); the roads take those out of line, through fit_pages, so that the usual road runs on
// without a taken branch.
template <size_t kBytes>
inline bool surely_fit(const unsigned char *s, const unsigned char *t) {
  constexpr uintptr_t kLastStart = kPageBytes - kBytes;
  return ((reinterpret_cast<uintptr_t>(s) | reinterpret_cast<uintptr_t>(t)) & (kPageBytes - 1)) <=
         kLastStart;
}

// The first bytes the SSE2 version scans in steps before it leaves the rest to compare_rest.
constexpr size_t kFirstBytes = 64;

// The upper-case forms the maps hold below 0x80 while they fold ASCII as the defaults.
constexpr std::array<unsigned char, 0x80> kAsciiUpper = [] {
  std::array<unsigned char, 0x80> upper{};
  for (size_t b = 0; b < upper.size(); b++)
    upper[b] = ascii_upper(static_cast<unsigned char>(b));
  return upper;
}();

// The rest of StrCaseCmp where the scan of the first bytes stopped at a byte of 0x80 or above.
[[gnu::noinline]] int compare_from_high_byte(const unsigned char *s, const unsigned char *t,
                                             size_t at) {
  const unsigned char a = s[at];
  const unsigned char b = t[at];
  const int diff = upper_char_map[a] - upper_char_map[b];
  if (diff != 0 || a == '\0' || b == '\0') return diff;
  return compare_rest(s + at + 1, t + at + 1);  // the maps call the two bytes equal
}

// The result where the scan of the first bytes stopped: below 0x80 the defaults decide (the
// scan passed over the same bytes and the cases of letters, so these differ, or s ends).
inline int result_at(const unsigned char *s, const unsigned char *t, size_t at) {
  const unsigned char a = s[at];
  const unsigned char b = t[at];
  if (((a | b) & 0x80) != 0) [[unlikely]]
    return compare_from_high_byte(s, t, at);
  return kAsciiUpper[a] - kAsciiUpper[b];
}

#if defined(ZELKO_X86_SCAN)
// The usual road of fast_strcasecmp_baseline, for names with their first bytes within their
// pages: 16 bytes a step over those, then compare_rest.
ZELKO_NO_ASAN inline int sse2_compare_first_bytes(const unsigned char *a, const unsigned char *b) {
  const StepConstants *const constants = step_constants();
  for (size_t i = 0; i < kFirstBytes; i += kSse2Step) {
    const unsigned stops = sse2_first_stops(constants, a + i, b + i);
    if (stops != 0) {
      return result_at(a, b, i + static_cast<unsigned>(std::countr_zero(stops)));
    }
  }
  return compare_rest(a + kFirstBytes, b + kFirstBytes);
}

// fast_strcasecmp_baseline where surely_fit fails.
[[gnu::noinline]] ZELKO_NO_ASAN int sse2_compare_near_page_end(const unsigned char *a,
                                                               const unsigned char *b) {
  if (fit_pages<kFirstBytes>(a, b)) return sse2_compare_first_bytes(a, b);
  return compare_rest(a, b);
}
#endif

// StrCaseCmp 16 bytes a step on every x86-64 processor (SSE2), elsewhere a byte at a time,
// while fast_comparison() holds.
ZELKO_NO_ASAN int fast_strcasecmp_baseline(const char *s, const char *t) {
  const auto *a = reinterpret_cast<const unsigned char *>(s);
  const auto *b = reinterpret_cast<const unsigned char *>(t);
#if defined(ZELKO_X86_SCAN)
  if (!surely_fit<kFirstBytes>(a, b)) [[unlikely]]
    return sse2_compare_near_page_end(a, b);
  return sse2_compare_first_bytes(a, b);
#else
  return compare_rest(a, b);
#endif
}

#if defined(ZELKO_X86_SCAN)
// fast_strcasecmp_avx2 from offset i on, steps near a page's end included: such a step takes
// the bytes up to the nearer of the two pages' ends, and the next one starts there.
__attribute__((target("avx2,bmi"), noinline)) ZELKO_NO_ASAN int avx2_compare_from(
    const unsigned char *a, const unsigned char *b, size_t i) {
  const StepConstants *const constants = step_constants();
  for (;;) {
    const size_t room = std::min(room_in_page(a + i), room_in_page(b + i));
    if (room >= kAvx2Step) {
      const uint32_t stops = avx2_first_stops(constants, a + i, b + i);
      if (stops != 0) return result_at(a, b, i + _tzcnt_u32(stops));
      i += kAvx2Step;
    } else {
      // Only the positions before the nearer end are both names' own bytes.
      const uint32_t stops =
          avx2_stops(constants, load_within_page(a + i), load_within_page(b + i)) &
          ((1u << room) - 1);
      if (stops != 0) return result_at(a, b, i + _tzcnt_u32(stops));
      i += room;
    }
  }
}

// The usual road of fast_strcasecmp_avx2, for names with 64 bytes within their pages: two
// steps straight through to the result.
__attribute__((target("avx2,bmi"), always_inline)) ZELKO_NO_ASAN inline int avx2_compare_two_steps(
    const unsigned char *a, const unsigned char *b) {
  const StepConstants *const constants = step_constants();
  const uint32_t first = avx2_first_stops(constants, a, b);
  if (first != 0) [[likely]]
    return result_at(a, b, _tzcnt_u32(first));
  const uint32_t second = avx2_first_stops(constants, a + kAvx2Step, b + kAvx2Step);
  if (second != 0) [[likely]]
    return result_at(a, b, kAvx2Step + _tzcnt_u32(second));
  return avx2_compare_from(a, b, 2 * kAvx2Step);
}

// fast_strcasecmp_avx2 where surely_fit fails.
__attribute__((target("avx2,bmi"), noinline)) ZELKO_NO_ASAN int avx2_compare_near_page_end(
    const unsigned char *a, const unsigned char *b) {
  if (fit_pages<2 * kAvx2Step>(a, b)) return avx2_compare_two_steps(a, b);
  return avx2_compare_from(a, b, 0);
}

// StrCaseCmp 32 bytes a step, while fast_comparison() holds.
__attribute__((target("avx2,bmi"))) ZELKO_NO_ASAN int fast_strcasecmp_avx2(const char *s,
                                                                           const char *t) {
  const auto *a = reinterpret_cast<const unsigned char *>(s);
  const auto *b = reinterpret_cast<const unsigned char *>(t);
  if (!surely_fit<2 * kAvx2Step>(a, b)) [[unlikely]]
    return avx2_compare_near_page_end(a, b);
  return avx2_compare_two_steps(a, b);
}
#endif

#if defined(ZELKO_X86_SCAN)
// Asked at the first comparison, and only by programs that compare.
bool avx2_usable() {
  static const bool usable = zelko::cpu::detect_avx2();
  return usable;
}
#endif

// The fast versions under any maps and code page, for the tests.
int strcasecmp_baseline(const char *s, const char *t) {
  return fast_comparison() ? fast_strcasecmp_baseline(s, t) : compare_other_rules(s, t);
}
#if defined(ZELKO_X86_SCAN)
int strcasecmp_avx2(const char *s, const char *t) {
  return fast_comparison() ? fast_strcasecmp_avx2(s, t) : compare_other_rules(s, t);
}
#endif

int choose_case_compare(const char *s, const char *t);

// The version of StrCaseCmp for this processor, the case maps and the code page: chosen at
// the first comparison after any of them changed. A pointer, so that a call costs one jump
// rather than tests of the maps, the code page and the processor each time.
int (*case_compare)(const char *s, const char *t) = choose_case_compare;

void forget_case_compare() {
  case_compare = choose_case_compare;
}

int choose_case_compare(const char *s, const char *t) {
  zelko::chartables::case_maps_listener = forget_case_compare;
  if (!fast_comparison()) {
    case_compare = compare_other_rules;
  } else {
#if defined(ZELKO_X86_SCAN)
    case_compare = avx2_usable() ? fast_strcasecmp_avx2 : fast_strcasecmp_baseline;
#else
    case_compare = fast_strcasecmp_baseline;
#endif
  }
  return case_compare(s, t);
}

}  // namespace

extern "C" int StrCaseCmp(const char *s, const char *t) {
  return case_compare(s, t);
}

extern "C" int StrnCaseCmp(const char *s, const char *t, size_t n) {
  if (n == 0) return 0;
  const auto *a = reinterpret_cast<const unsigned char *>(s);
  const auto *b = reinterpret_cast<const unsigned char *>(t);
  if (!zelko::chartables::ascii_case_default) {
    return shift_jis_rules() ? compare_shift_jis(s, t, n) : compare_generic_bounded(a, b, n);
  }
  if (shift_jis_rules()) {
    const size_t scanned = ascii_scan(a, b, n);
    return scanned == n ? 0 : compare_shift_jis(s + scanned, t + scanned, n - scanned);
  }
  return compare_ascii_scanned(a, b, n);
}

extern "C" int strequal(const char *s1, const char *s2) {
  if (s1 == s2) return 1;
  if (s1 == nullptr || s2 == nullptr) return 0;
  return StrCaseCmp(s1, s2) == 0;
}

extern "C" int strnequal(const char *s1, const char *s2, size_t n) {
  if (s1 == s2) return 1;
  if (s1 == nullptr || s2 == nullptr || n == 0) return 0;
  return StrnCaseCmp(s1, s2, n) == 0;
}

extern "C" int strcsequal(const char *s1, const char *s2) {
  if (s1 == s2) return 1;
  if (s1 == nullptr || s2 == nullptr) return 0;
  return std::strcmp(s1, s2) == 0;
}

extern "C" void strlower(char *s) {
  change_case(s, Case::kLower);
}

extern "C" void strupper(char *s) {
  change_case(s, Case::kUpper);
}

extern "C" void strnorm(char *s) {
  if (case_default == 1) {
    strupper(s);
  } else {
    strlower(s);
  }
}

extern "C" int strisnormal(const char *s) {
  if (case_default == 1) return !strhaslower(s);
  return !strhasupper(s);
}

extern "C" int strhasupper(const char *s) {
  return any_handled_byte(s, is_upper_byte);
}

extern "C" int strhaslower(const char *s) {
  if (s == nullptr) return 0;
  if (!shift_jis_rules()) return any_handled_byte(s, is_lower_byte);
  // Code page 932: a full-width Latin letter of either case counts as lower case.
  while (*s != '\0') {
    const unsigned char b = byte_at(s);
    if (sjis_double_at(s)) {
      const unsigned char trail = byte_at(s + 1);
      if (b == zelko::sjis::kLatinLead &&
          (zelko::sjis::is_full_capital_trail(trail) || zelko::sjis::is_full_small_trail(trail))) {
        return 1;
      }
      s += 2;
    } else if (is_kana(b)) {
      s++;
    } else {
      if (is_lower_byte(b)) return 1;
      s++;
    }
  }
  return 0;
}

extern "C" void string_replace(char *s, char oldc, char newc) {
  if (s == nullptr) return;
  while (*s != '\0') {
    if (const size_t skipped = walk_skip(s); skipped != 0) {
      s += skipped;
      continue;
    }
    if (*s == oldc) *s = newc;
    s++;
  }
}

extern "C" size_t count_chars(const char *s, char c) {
  if (s == nullptr) return 0;
  size_t count = 0;
  const auto wanted = static_cast<unsigned char>(c);
  for_each_counted_byte(s, [&](unsigned char b) {
    if (b == wanted) count++;
    return true;
  });
  return count;
}

extern "C" int str_is_all(const char *s, char c) {
  if (s == nullptr || *s == '\0') return 0;
  bool all = true;
  const auto wanted = static_cast<unsigned char>(c);
  for_each_counted_byte(s, [&](unsigned char b) {
    all = b == wanted;
    return all;
  });
  return all;
}

extern "C" size_t str_charnum(const char *s) {
  if (s == nullptr) return 0;
  if (!global_is_multibyte_codepage) return std::strlen(s);
  size_t count = 0;
  for (; *s != '\0'; s += walk_step(s))
    count++;
  return count;
}

extern "C" char *skip_string(char *buf, size_t n) {
  while (n-- > 0)
    buf += std::strlen(buf) + 1;
  return buf;
}

extern "C" int trim_string(char *s, const char *front, const char *back) {
  if (s == nullptr) return 0;
  bool removed = false;
  const size_t front_len = front != nullptr ? std::strlen(front) : 0;
  const size_t back_len = back != nullptr ? std::strlen(back) : 0;

  if (front_len != 0) {
    size_t len = std::strlen(s);
    while (len >= front_len && std::memcmp(s, front, front_len) == 0) {
      std::memmove(s, s + front_len, len - front_len + 1);
      len -= front_len;
      removed = true;
    }
  }
  if (back_len == 0) return removed;

  if (!global_is_multibyte_codepage) {
    size_t len = std::strlen(s);
    while (len >= back_len && std::memcmp(s + len - back_len, back, back_len) == 0) {
      len -= back_len;
      s[len] = '\0';
      removed = true;
    }
    return removed;
  }
  // A multibyte code page: back may only be cut where a character starts.
  const size_t back_chars = str_charnum(back);
  for (;;) {
    const size_t chars = str_charnum(s);
    if (chars < back_chars) break;
    char *tail = s;
    for (size_t i = 0; i < chars - back_chars; i++)
      tail += walk_step(tail);
    if (std::strcmp(tail, back) != 0) break;
    *tail = '\0';
    removed = true;
  }
  return removed;
}

extern "C" size_t strhex_to_str(char *p, size_t len, const char *strhex) {
  if (p == nullptr || strhex == nullptr) return 0;
  // The value of the hex digit c, or -1. The NUL is never a digit, whatever the character
  // search says about the digit table's terminator.
  auto digit_value = [](char c) -> int {
    if (c == '\0') return -1;
    const char upper = static_cast<char>(upper_char_map[static_cast<unsigned char>(c)]);
    const char *found = multibyte_strchr(kHexDigits, upper);
    return found != nullptr && *found != '\0' ? static_cast<int>(found - kHexDigits) : -1;
  };
  size_t stored = 0;
  size_t i = 0;
  while (i < len && strhex[i] != '\0') {
    if (strnequal(strhex + i, "0x", 2)) {
      i += 2;
      continue;
    }
    const int high = digit_value(strhex[i]);
    if (high < 0) break;
    const int low = digit_value(strhex[i + 1]);  // the NUL stops us here at the latest
    if (low < 0) break;
    p[stored++] = static_cast<char>((high << 4) | low);
    i += 2;
  }
  return stored;
}

extern "C" int in_list(const char *s, const char *list, int casesensitive) {
  if (s == nullptr || list == nullptr) return 0;
  pstring item;
  // next_token only reads the text it scans.
  char *cursor = const_cast<char *>(list);
  while (next_token(&cursor, item, kListSeparators, kListItemSize)) {
    if (casesensitive ? std::strcmp(item, s) == 0 : StrCaseCmp(item, s) == 0) return 1;
  }
  return 0;
}

extern "C" int string_sub(char *s, const char *pattern, const char *insert, size_t len) {
  return substitute(s, pattern, insert, len, true, "string_sub");
}

extern "C" int fstring_sub(char *s, const char *pattern, const char *insert) {
  return string_sub(s, pattern, insert, sizeof(fstring));
}

extern "C" int pstring_sub(char *s, const char *pattern, const char *insert) {
  return string_sub(s, pattern, insert, sizeof(pstring));
}

extern "C" int all_string_sub(char *s, const char *pattern, const char *insert, size_t len) {
  return substitute(s, pattern, insert, len, false, "all_string_sub");
}

extern "C" void split_at_last_component(char *path, char *front, char separator, char *back) {
  if (path == nullptr) return;
  // The standard search would find the terminator for a NUL separator.
  char *p = separator != '\0' ? multibyte_strrchr(path, separator) : nullptr;
  if (p != nullptr) *p = '\0';
  if (front != nullptr) safe_strcpy(front, path, sizeof(pstring) - 1);
  if (p != nullptr) {
    if (back != nullptr) safe_strcpy(back, p + 1, sizeof(pstring) - 1);
    *p = separator;
  } else if (back != nullptr) {
    *back = '\0';
  }
}

extern "C" char *octal_string(int i) {
  static char buffer[kOctalBufferSize];
  if (i == -1) {
    safe_strcpy(buffer, "-1", sizeof(buffer) - 1);
  } else {
    slprintf(buffer, sizeof(buffer) - 1, "0%o", static_cast<unsigned>(i));
  }
  return buffer;
}

extern "C" char *string_truncate(char *s, size_t length) {
  if (s != nullptr && std::strlen(s) > length) s[length] = '\0';
  return s;
}

extern "C" char *alpha_strcpy(char *dest, const char *src, size_t maxlength) {
  if (dest == nullptr) {
    DEBUG(0, ("ERROR: NULL dest in alpha_strcpy\n"));
    return nullptr;
  }
  if (maxlength == 0) return dest;  // no room even for the terminator
  if (src == nullptr) {
    *dest = '\0';
    return dest;
  }
  size_t i = 0;
  for (; i < maxlength - 1 && src[i] != '\0'; i++) {
    const unsigned char b = byte_at(src + i);
    const bool keep = is_upper_byte(b) || is_lower_byte(b) || (b >= '0' && b <= '9');
    dest[i] = keep ? src[i] : kEscapedByte;
  }
  dest[i] = '\0';
  return dest;
}

namespace zelko::strings {

std::span<const CaseCompare> case_compare_versions() {
#if defined(ZELKO_X86_SCAN)
  static const CaseCompare kAll[] = {strcasecmp_baseline, strcasecmp_avx2};
  return {kAll, avx2_usable() ? 2u : 1u};
#else
  static const CaseCompare kAll[] = {strcasecmp_baseline};
  return kAll;
#endif
}

const char *shared_text(const char *text) {
  const size_t size = std::strlen(text) + 1;
  char *const bytes = shared_texts.bytes.data();
  for (size_t at = 0; at < shared_texts.used; at += std::strlen(bytes + at) + 1) {
    if (std::strcmp(bytes + at, text) == 0) return bytes + at;
  }
  if (size > shared_texts.bytes.size() - shared_texts.used) return nullptr;
  char *const copy = bytes + shared_texts.used;
  std::memcpy(copy, text, size);
  shared_texts.used += size;
  return copy;
}

bool is_shared_text(const char *s) {
  const auto at = reinterpret_cast<uintptr_t>(s);
  const auto first = reinterpret_cast<uintptr_t>(shared_texts.bytes.data());
  return at - first < shared_texts.used;
}

void set_settings(const Settings &settings) {
  strings_state.settings = settings;
  forget_case_compare();  // the code page may have changed
}

void reset() {
  case_default = 0;
  char *const empty = strings_state.null_string;
  strings_state = State{};
  strings_state.null_string = empty;
  forget_case_compare();
}

}  // namespace zelko::strings
