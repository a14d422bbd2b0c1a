// The probe of the system's interface table: the IPv4 interfaces that are up, each with its
// name, address and netmask, sorted and without duplicates. The table is read through the
// socket interface's requests on a datagram socket: one for the list of interface records,
// then, per record, its address, its flags and its netmask.

#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <tuple>

#include "file_io.h"
#include "interface_internal.h"
#include "zelko/interface.h"

namespace {

// The interface table is read into a buffer of this size: room for 256 records where a record
// is 32 bytes, fewer where the platform's record is larger.
constexpr size_t kTableBytes = 8192;

static_assert(sizeof(probed_iface::name) == IFACE_NAME_MAX + 1);
static_assert(IFACE_NAME_MAX < IFNAMSIZ, "a probed name is cut from the record's name field");

in_addr address_of(const sockaddr &sa) {
  sockaddr_in sin{};
  std::memcpy(&sin, &sa, sizeof(sin));
  return sin.sin_addr;
}

// Asks for the address, flags and netmask of the interface named in req; false when a
// request fails or the interface is down.
bool describe(int fd, ifreq &req, probed_iface &out) {
  if (::ioctl(fd, SIOCGIFADDR, &req) != 0) return false;
  const in_addr ip = address_of(req.ifr_addr);
  if (::ioctl(fd, SIOCGIFFLAGS, &req) != 0 || (req.ifr_flags & IFF_UP) == 0) return false;
  if (::ioctl(fd, SIOCGIFNETMASK, &req) != 0) return false;

  out = probed_iface{};
  std::memcpy(out.name, req.ifr_name, ::strnlen(req.ifr_name, IFACE_NAME_MAX));
  out.ip = ip;
  out.netmask = address_of(req.ifr_netmask);
  return true;
}

// The raw probe, last record of the table first: the number of interfaces stored, or -1.
int probe_table(probed_iface *ifaces, int capacity) {
  const zelko_detail::FileDescriptor sock(::socket(AF_INET, SOCK_DGRAM, 0));
  if (sock.get() < 0) return -1;

  alignas(ifreq) std::array<char, kTableBytes> table{};
  ifconf conf{};
  conf.ifc_len = static_cast<int>(table.size());
  conf.ifc_buf = table.data();
  if (::ioctl(sock.get(), SIOCGIFCONF, &conf) != 0) return -1;

  const int records = conf.ifc_len / static_cast<int>(sizeof(ifreq));
  int stored = 0;
  for (int i = records - 1; i >= 0 && stored < capacity; i--) {
    ifreq req{};
    std::memcpy(&req, table.data() + static_cast<size_t>(i) * sizeof(ifreq), sizeof(req));
    if (describe(sock.get(), req, ifaces[stored])) stored++;
  }
  return stored;
}

// Name (byte-wise), then address, then netmask, the last two as numbers in host order.
auto sort_key(const probed_iface &p) {
  return std::make_tuple(std::string_view(p.name, ::strnlen(p.name, sizeof(p.name))),
                         ntohl(p.ip.s_addr), ntohl(p.netmask.s_addr));
}

}  // namespace

namespace zelko::interfaces {

int sort_probed(probed_iface *ifaces, int count) {
  probed_iface *end = ifaces + count;
  std::sort(ifaces, end,
            [](const probed_iface &a, const probed_iface &b) { return sort_key(a) < sort_key(b); });
  end = std::unique(ifaces, end, [](const probed_iface &a, const probed_iface &b) {
    return sort_key(a) == sort_key(b);
  });
  return static_cast<int>(end - ifaces);
}

}  // namespace zelko::interfaces

extern "C" int get_interfaces(struct probed_iface *ifaces, int max_interfaces) {
  const int found = probe_table(ifaces, max_interfaces);
  if (found <= 0) return found;
  return zelko::interfaces::sort_probed(ifaces, found);
}
