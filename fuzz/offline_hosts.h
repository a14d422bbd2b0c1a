// Shared by the fuzz targets that hand the library a resolver of their own, so that nothing
// they do reaches the network: host entries made on the spot, a resolver that gives every name
// an address made from its bytes, and the check that stops a run at the invariant that failed.
#ifndef ZELKO_FUZZ_OFFLINE_HOSTS_H
#define ZELKO_FUZZ_OFFLINE_HOSTS_H

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Stops the run with the line of the invariant that failed.
#define FUZZ_CHECK(holds)                                                            \
  do {                                                                               \
    if (!(holds)) {                                                                  \
      std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #holds); \
      std::abort();                                                                  \
    }                                                                                \
  } while (0)

namespace fuzz_support {

// An IPv4 entry for name with the one address. Like the system resolver's, the entry is static:
// the next call overwrites it.
inline hostent *host_entry(const char *name, in_addr address) {
  static struct {
    hostent host;
    std::string name;
    in_addr address;
    char *addr_list[2];
  } entry{};
  entry.name = name;
  entry.address = address;
  entry.addr_list[0] = reinterpret_cast<char *>(&entry.address);
  entry.addr_list[1] = nullptr;
  entry.host.h_name = entry.name.data();
  entry.host.h_addrtype = AF_INET;
  entry.host.h_length = sizeof(entry.address);
  entry.host.h_addr_list = entry.addr_list;
  return &entry.host;
}

// Resolves name to an address taken from its bytes (their FNV-1a hash), or to nothing for the
// quarter of names whose hash has its two low bits clear.
inline hostent *hashed_host(const char *name) {
  uint32_t hash = 2166136261u;
  for (const char *p = name; *p != '\0'; p++)
    hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
  if ((hash & 3) == 0) return nullptr;
  in_addr address{};
  address.s_addr = hash;
  return host_entry(name, address);
}

// The name of the host the targets run on, as their resolvers give it.
inline int fuzz_host_name(char *name, size_t len) {
  std::strncpy(name, "fuzzhost", len);
  return 0;
}

}  // namespace fuzz_support

#endif  // ZELKO_FUZZ_OFFLINE_HOSTS_H
