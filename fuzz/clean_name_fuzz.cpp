// Fuzz target: unix_clean_name and dos_clean_name on arbitrary names in a pstring-sized heap
// block, under a single-byte and the double-byte code pages. A cleaned name is never longer
// than the name it came from and, under a single-byte code page, holds no "/../" (or
// "\\..\\") and does not end in "/.." (or "\\..").
//
// Input: a byte choosing the code page, then the name (up to its first NUL, 1023 at most).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zelko/kanji.h"
#include "zelko/types.h"
#include "zelko/util_path.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void clean_and_check(void (*clean)(char *), const std::string &name, char separator,
                     bool single_byte) {
  auto buf = std::make_unique<char[]>(sizeof(pstring));
  std::memcpy(buf.get(), name.c_str(), name.size() + 1);
  clean(buf.get());
  const std::string cleaned(buf.get());
  check(cleaned.size() <= name.size());
  if (!single_byte) return;
  const std::string sep(1, separator);
  check(cleaned.find(sep + ".." + sep) == std::string::npos);
  check(!ends_with(cleaned, sep + ".."));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  constexpr int kCodePages[] = {850, 932, 936, 949, 950};
  const int codepage = kCodePages[data[0] % 5];
  initialize_multibyte_vectors(codepage);
  std::string name(reinterpret_cast<const char *>(data + 1), size - 1);
  name = name.substr(0, name.find('\0')).substr(0, sizeof(pstring) - 1);
  clean_and_check(unix_clean_name, name, '/', codepage == 850);
  clean_and_check(dos_clean_name, name, '\\', codepage == 850);
  return 0;
}
