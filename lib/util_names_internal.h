// The names facility's reset, its reverse lookup for the socket layer, and the resolver it
// asks, which the library's tests and fuzz targets replace. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_NAMES_INTERNAL_H
#define ZELKO_LIB_UTIL_NAMES_INTERNAL_H

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace zelko::names {

// Where host names and addresses come from: the platform resolver and the host name call
// unless a test installs its own. The entries returned are the resolver's static storage.
struct Resolver {
  struct hostent *(*by_name)(const char *name);
  struct hostent *(*by_addr)(const void *addr, socklen_t len, int type);
  int (*host_name)(char *name, size_t len);
};
// The system's resolver.
Resolver system_resolver();
void set_resolver(const Resolver &resolver);

// The resolver's entry for an IPv4 address (reverse lookup), or null.
struct hostent *reverse_lookup(struct in_addr addr);

// Reads the machine's host name into name (size bytes, always terminated); false on failure.
bool read_host_name(char *name, size_t size);

// Returns the facility to its state at program start: empty global_scope, null
// my_netbios_names, the static results cleared (myhostname reads the host name again) and the
// system's resolver.
void reset();

}  // namespace zelko::names

#endif  // ZELKO_LIB_UTIL_NAMES_INTERNAL_H
