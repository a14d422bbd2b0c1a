// Multibyte code pages: the process-wide vectors. They start with the single-byte settings;
// initialize_multibyte_vectors switches them for a client code page.

#include "zelko/kanji.h"

#include <cstring>

#include "zelko/charcnv.h"

namespace {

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

int skip_non_multibyte_char(char) {
  return 0;
}
int not_multibyte_char_1(char) {
  return 0;
}

}  // namespace

int global_is_multibyte_codepage = 0;
int (*_skip_multibyte_char)(char c) = skip_non_multibyte_char;
int (*is_multibyte_char_1)(char c) = not_multibyte_char_1;
char *(*multibyte_strchr)(const char *s, int c) = std_strchr;
char *(*multibyte_strrchr)(const char *s, int c) = std_strrchr;
char *(*multibyte_strstr)(const char *s1, const char *s2) = std_strstr;
char *(*multibyte_strtok)(char *s1, const char *s2) = std_strtok;
char *(*_dos_to_unix)(char *str, int overwrite) = dos2unix_format;
char *(*_unix_to_dos)(char *str, int overwrite) = unix2dos_format;

extern "C" void initialize_multibyte_vectors(int) {
  global_is_multibyte_codepage = 0;
  _skip_multibyte_char = skip_non_multibyte_char;
  is_multibyte_char_1 = not_multibyte_char_1;
  multibyte_strchr = std_strchr;
  multibyte_strrchr = std_strrchr;
  multibyte_strstr = std_strstr;
  multibyte_strtok = std_strtok;
}
