// The character tables: the storage of the case maps and of the valid-name map with their
// start values, and the multibyte vectors with their single-byte settings. The facilities above
// write them (charset fills the maps, kanji switches the vectors); the string operations, the
// Unicode conversions and every other scan read them.

#include "zelko/chartables.h"

#include <array>
#include <cstring>

#include "chartables_internal.h"

namespace {

// The ASCII case maps: every byte its own form but for the pairs A-Z / a-z.
constexpr std::array<unsigned char, 256> ascii_case_map(bool upper) {
  std::array<unsigned char, 256> map{};
  for (int b = 0; b < 256; b++) {
    map[b] = static_cast<unsigned char>(b);
    if (upper && b >= 'a' && b <= 'z') map[b] = static_cast<unsigned char>(b - 32);
    if (!upper && b >= 'A' && b <= 'Z') map[b] = static_cast<unsigned char>(b + 32);
  }
  return map;
}
constexpr std::array<unsigned char, 256> kAsciiUpper = ascii_case_map(true);
constexpr std::array<unsigned char, 256> kAsciiLower = ascii_case_map(false);
// The bytes that ascii_case_default speaks of: the ASCII range.
constexpr size_t kAsciiBytes = 0x80;

// The maps' storage. The case maps start as the ASCII defaults that charset_initialise sets,
// not zero-filled: zero maps would make every case-blind comparison find any two names equal
// (a host list would match every client) in a program that compares before it initialises.
// The valid character map stays empty until charset_initialise runs.
std::array<unsigned char, 256> xx_dos_char_map{};
std::array<unsigned char, 256> xx_upper_char_map = kAsciiUpper;
std::array<unsigned char, 256> xx_lower_char_map = kAsciiLower;

// The standard searches behind function pointers of the library's shape.
char *std_strchr(const char *s, int c) {
  return const_cast<char *>(std::strchr(s, c));
}
char *std_strrchr(const char *s, int c) {
  return const_cast<char *>(std::strrchr(s, c));
}
char *std_strstr(const char *s1, const char *s2) {
  return const_cast<char *>(std::strstr(s1, s2));
}
char *std_strtok(char *s1, const char *s2) {
  return std::strtok(s1, s2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The process-wide tables the API names. charset writes the maps through these pointers; kanji
// assigns the vectors. Reset by zelko::chartables::reset.

unsigned char *dos_char_map = xx_dos_char_map.data();
unsigned char *upper_char_map = xx_upper_char_map.data();
unsigned char *lower_char_map = xx_lower_char_map.data();
// What the case maps hold below 0x80; see chartables_internal.h. The start values are the
// defaults.
bool zelko::chartables::ascii_case_default = true;
void (*zelko::chartables::case_maps_listener)() = nullptr;

int global_is_multibyte_codepage = 0;
int (*_skip_multibyte_char)(char c) = skip_non_multibyte_char;
int (*is_multibyte_char_1)(char c) = not_multibyte_char_1;
char *(*multibyte_strchr)(const char *s, int c) = std_strchr;
char *(*multibyte_strrchr)(const char *s, int c) = std_strrchr;
char *(*multibyte_strstr)(const char *s1, const char *s2) = std_strstr;
char *(*multibyte_strtok)(char *s1, const char *s2) = std_strtok;

// ---------------------------------------------------------------------------------------------

extern "C" int skip_non_multibyte_char(char) {
  return 0;
}

extern "C" int not_multibyte_char_1(char) {
  return 0;
}

namespace zelko::chartables {

namespace {
void tell_case_maps_listener() {
  if (case_maps_listener != nullptr) case_maps_listener();
}
}  // namespace

void case_maps_changed() {
  ascii_case_default = std::memcmp(upper_char_map, kAsciiUpper.data(), kAsciiBytes) == 0 &&
                       std::memcmp(lower_char_map, kAsciiLower.data(), kAsciiBytes) == 0;
  tell_case_maps_listener();
}

void set_ascii_case_maps() {
  std::memcpy(upper_char_map, kAsciiUpper.data(), kAsciiUpper.size());
  std::memcpy(lower_char_map, kAsciiLower.data(), kAsciiLower.size());
  ascii_case_default = true;
  tell_case_maps_listener();
}

void select_single_byte_vectors() {
  multibyte_strchr = std_strchr;
  multibyte_strrchr = std_strrchr;
  multibyte_strstr = std_strstr;
  multibyte_strtok = std_strtok;
  _skip_multibyte_char = skip_non_multibyte_char;
  is_multibyte_char_1 = not_multibyte_char_1;
  global_is_multibyte_codepage = 0;
}

void reset() {
  dos_char_map = xx_dos_char_map.data();
  upper_char_map = xx_upper_char_map.data();
  lower_char_map = xx_lower_char_map.data();
  xx_dos_char_map.fill(0);
  set_ascii_case_maps();
  select_single_byte_vectors();
}

}  // namespace zelko::chartables
