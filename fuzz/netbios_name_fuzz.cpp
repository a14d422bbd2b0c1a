// Fuzzes the NetBIOS name readers on whole received packets: name_len and name_extract at
// every offset of the packet, which must never read outside it, never report a name longer
// than the limit and never decode more than 30 bytes. The same bytes, split into a name and a
// scope, go through name_mangle, whose output must stay within the limit and decode back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelko/charset.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

void check_packet(const char *packet, size_t size) {
  for (size_t ofs = 0; ofs <= size; ofs++) {
    const int len = name_len(packet + ofs, size - ofs);
    check(len >= 0 && len <= ENCODED_NAME_MAX && static_cast<size_t>(len) <= size - ofs);
    pstring name;
    name_extract(packet, size, static_cast<int>(ofs), name);
    check(std::strlen(name) <= 30);
  }
}

// The first line of the text is the name, the rest the scope.
void check_mangle(const std::string &text) {
  const size_t cut = text.find('\n');
  const std::string name = text.substr(0, cut).c_str();
  const std::string scope = cut == std::string::npos ? "" : text.substr(cut + 1);
  safe_strcpy(global_scope, scope.c_str(), sizeof(pstring) - 1);
  std::vector<char> out(ENCODED_NAME_MAX);  // exactly the limit: ASan sees a write past it
  const int len = name_mangle(name.c_str(), out.data(), 0x20);
  check(len >= ENCODED_NAME_NO_SCOPE && len <= ENCODED_NAME_MAX);
  check(name_len(out.data(), out.size()) == len);
  pstring decoded;
  check(name_extract(out.data(), out.size(), 0, decoded) != 0 || name == "*");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  charset_initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A block of exactly the packet's size, so that any read past its end is caught.
  std::vector<char> packet(data, data + size);
  check_packet(packet.data(), packet.size());
  check_mangle(std::string(packet.begin(), packet.end()));
  return 0;
}
