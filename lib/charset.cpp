// Code page tables: the case maps and the valid DOS name characters of the client code page.

#include "zelko/charset.h"

#include <array>

#include "zelko/kanji.h"

namespace {
// Zero-filled until charset_initialise runs.
std::array<unsigned char, 256> xx_dos_char_map{};
std::array<unsigned char, 256> xx_upper_char_map{};
std::array<unsigned char, 256> xx_lower_char_map{};

// Punctuation that DOS file names may hold besides letters and digits.
constexpr const char *kValidDosPunctuation = "._^$~!#%&-{}()@'`";

bool is_ascii_alnum(int b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9');
}
}  // namespace

unsigned char *dos_char_map = xx_dos_char_map.data();
unsigned char *upper_char_map = xx_upper_char_map.data();
unsigned char *lower_char_map = xx_lower_char_map.data();

namespace {
void add_dos_char(int lower, int map_upper, int upper, int map_lower) {
  lower &= 0xff;
  upper &= 0xff;
  if (lower != 0) dos_char_map[lower] = 1;
  if (upper != 0) dos_char_map[upper] = 1;
  lower_char_map[lower] = static_cast<unsigned char>(lower);
  upper_char_map[upper] = static_cast<unsigned char>(upper);
  if (lower != 0 && upper != 0) {
    if (map_lower) lower_char_map[upper] = static_cast<unsigned char>(lower);
    if (map_upper) upper_char_map[lower] = static_cast<unsigned char>(upper);
  }
}
}  // namespace

extern "C" void charset_initialise(void) {
  for (auto &entry : xx_dos_char_map)
    entry = 0;
  for (int b = 0; b < 128; b++) {
    if (is_ascii_alnum(b) || (b != 0 && multibyte_strchr(kValidDosPunctuation, b) != nullptr)) {
      add_dos_char(b, 0, 0, 0);
    }
  }
  for (int b = 0; b < 256; b++) {
    lower_char_map[b] = static_cast<unsigned char>(b);
    upper_char_map[b] = static_cast<unsigned char>(b);
    if (b >= 'A' && b <= 'Z') lower_char_map[b] = static_cast<unsigned char>(b + 32);
    if (b >= 'a' && b <= 'z') upper_char_map[b] = static_cast<unsigned char>(b - 32);
  }
}
