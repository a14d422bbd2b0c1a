// Fuzzes the address parsers: is_ipaddress and interpret_addr (with interpret_addr2) on any
// text. Host names go to a resolver of the target's own that never touches the network: it
// knows one name and refuses every other, so each path of the lookup is taken.

#include <arpa/inet.h>
#include <netdb.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/util_names_internal.h"
#include "zelko/charset.h"
#include "zelko/util_names.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

in_addr known_address{};
char *known_list[] = {reinterpret_cast<char *>(&known_address), nullptr};
char known_name[] = "known.example";
hostent known_host{known_name, nullptr, AF_INET, 4, known_list};

hostent *offline_by_name(const char *name) {
  return std::strcmp(name, known_name) == 0 ? &known_host : nullptr;
}
hostent *offline_by_addr(const void *, socklen_t, int) {
  return nullptr;
}
int offline_host_name(char *name, size_t len) {
  std::strncpy(name, known_name, len);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  charset_initialise();
  known_address.s_addr = inet_addr("10.1.2.3");
  zelko::names::set_resolver({offline_by_name, offline_by_addr, offline_host_name});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  const char *str = text.c_str();  // cut at the first NUL, as C callers pass it

  const int is_address = is_ipaddress(str);
  if (is_address) {
    check(std::strspn(str, "0123456789.") == std::strlen(str) && std::strchr(str, '.'));
  }
  const uint32_t addr = interpret_addr(str);
  check(interpret_addr2(str)->s_addr == addr);
  if (!is_address && std::strcmp(str, "255.255.255.255") != 0) {
    // Not a dotted address: only the one name the resolver knows (in any case) has one.
    check(addr == 0 || addr == known_address.s_addr);
  }
  return 0;
}
