// Fuzz target: the string editors and case-aware operations with arbitrary arguments and
// buffer sizes. Every string lives in a heap block of exactly the size the caller states, so a
// write past it, or a walk past a NUL, is caught. The code page 932 rules and a double-byte
// code page are switched on by the first input byte, and the third text is read as a "valid
// chars" setting into the case maps when the first byte says so (case pairs that may fold the
// ASCII letters otherwise, which switches the comparisons off their fast path). The
// comparisons must give exactly the result of the maps' rule.
//
// Input: an options byte, a size byte, then up to three NUL-separated texts (the string, the
// pattern or front text, and the insert or back text).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/util_str_internal.h"
#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/loadparm.h"
#include "zelko/util_str.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The generic comparison rule, byte by byte: the reference for StrCaseCmp and StrnCaseCmp
// outside code page 932.
int reference_compare(const char *s, const char *t, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const unsigned char a = upper_char_map[static_cast<unsigned char>(s[i])];
    const unsigned char b = upper_char_map[static_cast<unsigned char>(t[i])];
    if (a != b || s[i] == '\0' || t[i] == '\0') return a - b;
  }
  return 0;
}

std::unique_ptr<char[]> block_of(const std::string &text, size_t size) {
  auto block = std::make_unique<char[]>(size);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = false;
  if (!initialised) {
    DEBUGLEVEL = -1;  // overflow messages are expected
    initialised = true;
  }
  charset_initialise();
  if (size < 2) return 0;
  const uint8_t options = data[0];
  const size_t extra = data[1];
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 2; i < size && parts.size() < 3; i++) {
    if (data[i] == 0) {
      parts.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (parts.size() < 3) parts.push_back(current);
  while (parts.size() < 3)
    parts.emplace_back();
  const std::string &text = parts[0];
  const std::string &second = parts[1];
  const std::string &third = parts[2];

  if (options & 64) add_char_string(third.c_str());
  zelko::strings::set_settings({.client_code_page = (options & 1) ? 932 : 0});
  initialize_multibyte_vectors((options & 2) ? ((options & 4) ? 932 : 949) : 0);

  // Substitution into a buffer of exactly len bytes: the string never outgrows it.
  {
    const size_t len = text.size() + 1 + extra;
    auto s = block_of(text, len);
    const bool escape = options & 8;
    if (escape) {
      string_sub(s.get(), second.c_str(), third.c_str(), len);
    } else {
      all_string_sub(s.get(), second.c_str(), third.c_str(), len);
    }
    check(std::strlen(s.get()) < len);
    if (escape) {
      for (const char dangerous : {'`', '"', '\'', ';', '$', '%', '\r', '\n'}) {
        // string_sub writes no dangerous byte that was not in the string before.
        if (text.find(dangerous) == std::string::npos) {
          check(std::strchr(s.get(), dangerous) == nullptr);
        }
      }
    }
  }

  // Trimming only ever shortens.
  {
    auto s = block_of(text, text.size() + 1);
    const bool removed = trim_string(s.get(), second.c_str(), third.c_str());
    check(std::strlen(s.get()) <= text.size());
    check(removed == (std::strlen(s.get()) < text.size()));
  }

  // Hex decoding: at most (len + 1) / 2 bytes, read from a block that ends at the NUL.
  {
    auto hex = block_of(text, text.size() + 1);
    const size_t len = extra;
    const size_t room = (len + 1) / 2;
    auto out = std::make_unique<char[]>(room == 0 ? 1 : room);
    check(strhex_to_str(out.get(), len, hex.get()) <= room);
  }

  // List membership through the token scanner.
  {
    auto item = block_of(second, second.size() + 1);
    auto list = block_of(text, text.size() + 1);
    const int found = in_list(item.get(), list.get(), options & 16);
    // An exact match is a piece of the list (quotes, which the scanner drops, aside).
    if (found && (options & 16) && text.find('"') == std::string::npos) {
      check(text.find(second) != std::string::npos);
    }
  }

  // The case-aware walks on a block that ends at the NUL.
  {
    auto s = block_of(text, text.size() + 1);
    auto t = block_of(second, second.size() + 1);
    const int cmp = StrCaseCmp(s.get(), t.get());
    check((cmp == 0) == (StrCaseCmp(t.get(), s.get()) == 0));
    check(StrCaseCmp(s.get(), s.get()) == 0);
    const int bounded = StrnCaseCmp(s.get(), t.get(), extra);
    if (!(options & 1)) {
      check(cmp == reference_compare(s.get(), t.get(), SIZE_MAX));
      check(bounded == reference_compare(s.get(), t.get(), extra));
    }
    strhasupper(s.get());
    strhaslower(s.get());
    count_chars(s.get(), static_cast<char>(extra));
    str_is_all(s.get(), static_cast<char>(extra));
    check(str_charnum(s.get()) <= text.size());
    if (options & 32) {
      strupper(s.get());
    } else {
      strlower(s.get());
    }
    check(std::strlen(s.get()) == text.size());  // case changes never make or remove a NUL
    string_replace(s.get(), static_cast<char>(extra), 'x');
    auto copy = std::make_unique<char[]>(extra + 1);
    alpha_strcpy(copy.get(), s.get(), extra + 1);
    check(std::strlen(copy.get()) <= extra);
  }
  return 0;
}
