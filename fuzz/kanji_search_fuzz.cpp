// Fuzz target: the multibyte searches and tokenizers under each client code page. Texts live in
// heap blocks of exactly their length, so a walk that steps over the NUL is caught. Each result
// is checked against a reference walk: a match starts where a character starts, never inside a
// double-byte character.
//
// Input: a byte choosing the code page, a byte for the character searched, then the text and
// the pattern (also the delimiter set), separated by a NUL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/kanji.h"

namespace {

constexpr int kCodePages[] = {0, 932, 936, 949, 950};

// The most tokens a text can give: one per byte.
constexpr size_t kMaxTokens = 4096;

void check(bool condition) {
  if (!condition) std::abort();
}

std::unique_ptr<char[]> exact(const std::string &text) {
  auto block = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

// The offsets where the characters of text start, by the current lead byte test.
std::vector<bool> character_starts(const std::string &text) {
  std::vector<bool> starts(text.size() + 1, false);
  for (size_t i = 0; i < text.size();) {
    starts[i] = true;
    i += (*is_multibyte_char_1)(text[i]) && i + 1 < text.size() ? 2 : 1;
  }
  return starts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = false;
  if (!initialised) {
    charset_initialise();
    initialised = true;
  }
  if (size < 2) return 0;
  const int codepage = kCodePages[data[0] % (sizeof(kCodePages) / sizeof(kCodePages[0]))];
  // Half the time the character is passed as a signed char, as callers pass a char.
  const int c = (data[0] & 0x80) ? static_cast<signed char>(data[1]) : data[1];
  const std::string rest(reinterpret_cast<const char *>(data + 2), size - 2);
  const size_t split = rest.find('\0');
  const std::string text = rest.substr(0, split);
  const std::string pattern =
      split == std::string::npos ? std::string() : rest.substr(split + 1).c_str();

  initialize_multibyte_vectors(codepage);
  auto block = exact(text);
  const char *s = block.get();
  const std::vector<bool> starts = character_starts(text);
  const bool multibyte = global_is_multibyte_codepage != 0;

  if (const char *found = multibyte_strchr(s, c); found != nullptr) {
    const size_t at = static_cast<size_t>(found - s);
    check(at <= text.size());
    if (multibyte) {
      check(at < text.size() && starts[at] && static_cast<signed char>(*found) == c);
      // No earlier character matches.
      for (size_t i = 0; i < at; i++)
        check(!starts[i] || static_cast<signed char>(s[i]) != c);
    }
  } else if (multibyte) {
    for (size_t i = 0; i < text.size(); i++)
      check(!starts[i] || static_cast<signed char>(s[i]) != c);
  }
  if (const char *found = multibyte_strrchr(s, c); found != nullptr) {
    const size_t at = static_cast<size_t>(found - s);
    check(at <= text.size());
    if (multibyte) {
      check(at < text.size() && starts[at] && static_cast<signed char>(*found) == c);
      for (size_t i = at + 1; i < text.size(); i++) {
        check(!starts[i] || static_cast<signed char>(s[i]) != c);
      }
    }
  }

  auto pattern_block = exact(pattern);
  if (const char *found = multibyte_strstr(s, pattern_block.get()); found != nullptr) {
    const size_t at = static_cast<size_t>(found - s);
    check(at <= text.size() && text.compare(at, pattern.size(), pattern) == 0);
    if (multibyte) check(starts[at] || pattern.empty());
  }

  // Tokenize a copy; every token lies inside the text, starts at a character and is not
  // empty, and the tokenizer ends.
  if (!pattern.empty()) {
    auto tokens = exact(text);
    char *begin = tokens.get();
    size_t count = 0;
    for (char *token = multibyte_strtok(begin, pattern_block.get()); token != nullptr;
         token = multibyte_strtok(nullptr, pattern_block.get())) {
      const size_t at = static_cast<size_t>(token - begin);
      check(at < text.size() && *token != '\0');
      if (multibyte) check(starts[at]);
      check(++count <= kMaxTokens);
    }
  }
  return 0;
}
