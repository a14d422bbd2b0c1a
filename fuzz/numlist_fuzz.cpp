// Atoic, get_numlist and reg_split_key over arbitrary text under every multibyte rule, each
// checked against the reading rules written out here: a number is a run of decimal digits
// (saturated at INT_MAX), get_numlist's list is numbers each followed by a comma, the last by
// the ':' it returns; the hive is the text before the first backslash.
//
// Input: byte 0 picks the code page, byte 1 how many of the next bytes are Atoic's
// separators (0 to 7); the rest is the text.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/util_proto.h"
#include "zelko/util_str.h"

namespace {

constexpr int kCodePages[] = {850, 932, 936, 949, 950};

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The digits at p as a number, saturated; *end after them.
long long model_number(const char *p, const char **end) {
  long long v = 0;
  for (; is_digit(*p); p++)
    v = v > INT_MAX ? v : v * 10 + (*p - '0');
  *end = p;
  return v > INT_MAX ? INT_MAX : v;
}

void check_atoic(std::string text, const std::string &separators, bool single_byte) {
  int n = -12345;
  char *p = Atoic(text.data(), &n, separators.c_str());
  const char *start = text.c_str();
  if (!is_digit(*start)) {
    check(p == nullptr && n == -12345);
    return;
  }
  const char *end = nullptr;
  check(n == model_number(start, &end));
  // The character after the digits ends the number when it is a separator; the end of the
  // text counts only with a single-byte code page. A double-byte search finds fewer bytes (none
  // inside a double-byte separator character, none above 0x7F), never more.
  check(p == nullptr || p == end);
  const bool listed = std::memchr(separators.c_str(), *end, separators.size()) != nullptr;
  if (*end == '\0') {
    check((p != nullptr) == single_byte);
  } else if (single_byte) {
    check((p != nullptr) == listed);
  } else if (!listed) {
    check(p == nullptr);
  }
}

void check_numlist(std::string text, bool single_byte) {
  (void)single_byte;  // the list reads the same under every code page
  uint32_t *list = nullptr;
  int count = -1;
  char *p = get_numlist(text.data(), &list, &count);

  std::vector<uint32_t> expected;
  const char *q = text.c_str();
  const char *colon = nullptr;
  while (is_digit(*q)) {
    const char *end = nullptr;
    const long long v = model_number(q, &end);
    if (*end != ',' && *end != ':') break;
    expected.push_back(static_cast<uint32_t>(v));
    if (*end == ':') {
      colon = end;
      break;
    }
    q = end + 1;
  }
  check(p == colon);
  check(count == static_cast<int>(expected.size()));
  for (int i = 0; i < count; i++)
    check(list[i] == expected[static_cast<size_t>(i)]);
  std::free(list);
}

void check_reg_split_key(const std::string &text) {
  uint32_t hive = 7;
  fstring name = "untouched";
  const int ok = reg_split_key(text.c_str(), &hive, name);
  check(std::strlen(name) < sizeof(fstring));
  if (ok) {
    check(hive == HKEY_LOCAL_MACHINE || hive == HKEY_USERS);
    // Double quotes may group a line end into the name; without them it ends the name.
    if (text.find('"') == std::string::npos) check(std::strpbrk(name, "\r\n") == nullptr);
  } else {
    check(hive == 0 || hive == 7);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  if (debugf[0] == '\0') safe_strcpy(debugf, "/dev/null", sizeof(pstring) - 1);
  DEBUGLEVEL = 10;
  const int codepage = kCodePages[data[0] % 5];
  initialize_multibyte_vectors(codepage);
  size_t sep_len = data[1] % 8;
  data += 2;
  size -= 2;
  if (sep_len > size) sep_len = size;
  std::string separators(reinterpret_cast<const char *>(data), sep_len);
  separators.resize(std::strlen(separators.c_str()));
  std::string text(reinterpret_cast<const char *>(data + sep_len), size - sep_len);
  text.resize(std::strlen(text.c_str()));

  const bool single_byte = codepage == 850;
  check_atoic(text, separators, single_byte);
  check_numlist(text, single_byte);
  check_reg_split_key(text);
  return 0;
}
