// The interface list: the local IPv4 interfaces the servers work on, built by load_interfaces
// from the "interfaces" setting and the probe of lib/interfaces.cpp, and the questions the
// rest of the product asks of it (is this address mine, is that network local, which
// broadcast address serves a peer). The list is a doubly linked chain of malloc'd entries,
// newest first; the probe's results are kept beside it so that interfaces_changed can tell
// when the system's table moved.

#include "zelko/interface.h"

#include <arpa/inet.h>
#include <fnmatch.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "interface_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

namespace {

// A token of the setting is at most this many characters.
constexpr size_t kTokenSize = 128;

// A mask text of more characters than this is dotted; a shorter one is a prefix length.
constexpr size_t kLongestPrefixText = 2;

constexpr int kMaxPrefixLength = 32;

// The mask (host byte order) whose first `bits` bits are set.
constexpr uint32_t prefix_mask(int bits) {
  return bits == 0 ? 0 : 0xFFFFFFFFu << (kMaxPrefixLength - bits);
}
static_assert(prefix_mask(0) == 0 && prefix_mask(8) == 0xFF000000u &&
              prefix_mask(24) == 0xFFFFFF00u && prefix_mask(32) == 0xFFFFFFFFu);

struct State {
  local_iface *local_interfaces = nullptr;  // the newest entry
  std::array<probed_iface, MAX_INTERFACES> probed_ifaces{};
  int total_probed = 0;  // 0 or -1 when the last probe found none or failed
  in_addr allones_ip{};
  in_addr loopback_ip{};
  int multihomed = -1;  // not yet computed
  zelko::interfaces::Probe probe = get_interfaces;
};

State state;

std::span<const probed_iface> probed() {
  return {state.probed_ifaces.data(), static_cast<size_t>(std::max(state.total_probed, 0))};
}

using Dotted = std::array<char, INET_ADDRSTRLEN>;

Dotted dotted(in_addr addr) {
  Dotted text{};
  inet_ntop(AF_INET, &addr, text.data(), text.size());
  return text;
}

// The string checksum: every character (a signed byte) rotated into a 15-bit window by its
// position and XORed in.
int32_t str_checksum(const char *s) {
  int32_t res = 0;
  for (int i = 0; s[i] != '\0'; i++) {
    const int32_t c = static_cast<signed char>(s[i]);
    res ^= (c << (i % 15)) ^ (c >> (15 - (i % 15)));
  }
  return res;
}

// The entry serving ip: the first on ip's network; for 0.0.0.0 the first entry.
local_iface *iface_find(in_addr ip) {
  if (zero_ip(ip)) return state.local_interfaces;
  for (local_iface *i = state.local_interfaces; i != nullptr; i = i->next) {
    if (same_net(i->ip, ip, i->nmask)) return i;
  }
  return nullptr;
}

void add_interface(in_addr ip, in_addr nmask) {
  if (iface_find(ip) != nullptr) {
    DEBUG(3, ("not adding duplicate interface %s\n", dotted(ip).data()));
    return;
  }
  if (nmask.s_addr == state.allones_ip.s_addr) {
    DEBUG(3, ("not adding non-broadcast interface %s\n", dotted(ip).data()));
    return;
  }
  auto *entry = static_cast<local_iface *>(std::calloc(1, sizeof(local_iface)));
  if (entry == nullptr) return;
  entry->ip = ip;
  entry->nmask = nmask;
  entry->bcast.s_addr = ip.s_addr | ~nmask.s_addr;
  entry->next = state.local_interfaces;
  if (state.local_interfaces != nullptr) state.local_interfaces->prev = entry;
  state.local_interfaces = entry;

  DEBUG(2, ("added interface ip=%s ", dotted(entry->ip).data()));
  DEBUG(2, ("bcast=%s ", dotted(entry->bcast).data()));
  DEBUG(2, ("nmask=%s\n", dotted(entry->nmask).data()));
}

void free_list() {
  while (local_iface *entry = state.local_interfaces) {
    state.local_interfaces = entry->next;
    std::memset(entry, 0, sizeof(*entry));
    std::free(entry);
  }
}

// A token naming interfaces by the shell pattern of their names: adds each one; false when
// no probed name matches.
bool add_by_name(const char *token) {
  bool matched = false;
  for (const probed_iface &p : probed()) {
    if (fnmatch(token, p.name, 0) == 0) {
      add_interface(p.ip, p.netmask);
      matched = true;
    }
  }
  return matched;
}

// A token holding an address or host name alone: the probed interface with that address.
void add_by_address(const char *token) {
  const in_addr ip = *interpret_addr2(token);
  for (const probed_iface &p : probed()) {
    if (p.ip.s_addr == ip.s_addr && p.netmask.s_addr != state.allones_ip.s_addr) {
      add_interface(p.ip, p.netmask);
      return;
    }
  }
  DEBUG(2, ("can't determine netmask for %s\n", token));
}

// A token "address/mask", cut at the slash.
void add_by_address_and_mask(char *token, char *slash) {
  *slash = '\0';
  const char *mask_text = slash + 1;
  const in_addr ip = *interpret_addr2(token);
  in_addr nmask{};
  if (std::strlen(mask_text) > kLongestPrefixText) {
    nmask = *interpret_addr2(mask_text);
  } else {
    const int bits = std::atoi(mask_text);
    if (bits < 0 || bits > kMaxPrefixLength) {
      DEBUG(0, ("interpret_interface: bad prefix length in %s/%s\n", token, mask_text));
      return;
    }
    nmask.s_addr = htonl(prefix_mask(bits));
  }

  const bool is_network = ip.s_addr == (ip.s_addr & nmask.s_addr);
  const bool is_broadcast = ip.s_addr == (ip.s_addr | ~nmask.s_addr);
  if (!is_network && !is_broadcast) {
    add_interface(ip, nmask);
    return;
  }
  for (const probed_iface &p : probed()) {
    if (same_net(ip, p.ip, nmask)) {
      add_interface(p.ip, nmask);
      return;
    }
  }
  DEBUG(2, ("Can't determine ip for broadcast address %s\n", token));
}

void interpret_interface(char *token) {
  if (add_by_name(token)) return;
  if (char *slash = multibyte_strchr(token, '/'); slash != nullptr) {
    add_by_address_and_mask(token, slash);
  } else {
    add_by_address(token);
  }
}

void add_probed_interfaces() {
  for (const probed_iface &p : probed()) {
    if (p.netmask.s_addr != state.allones_ip.s_addr && p.ip.s_addr != state.loopback_ip.s_addr) {
      add_interface(p.ip, p.netmask);
    }
  }
}

// Runs the probe into a zeroed array, so that unused bytes compare equal.
int probe_into(std::array<probed_iface, MAX_INTERFACES> &ifaces) {
  ifaces.fill(probed_iface{});
  return state.probe(ifaces.data(), static_cast<int>(ifaces.size()));
}

}  // namespace

namespace zelko::interfaces {

void set_probe(Probe probe) {
  state.probe = probe != nullptr ? probe : get_interfaces;
}

void reset() {
  free_list();
  state = State{};
}

}  // namespace zelko::interfaces

extern "C" void load_interfaces(void) {
  char *setting = lp_interfaces();

  state.allones_ip = *interpret_addr2("255.255.255.255");
  state.loopback_ip = *interpret_addr2("127.0.0.1");

  free_list();
  state.total_probed = probe_into(state.probed_ifaces);

  if (setting == nullptr || *setting == '\0') {
    if (state.total_probed <= 0) {
      DEBUG(0, ("ERROR: Could not determine network interfaces, you must use a interfaces "
                "config line\n"));
      std::exit(1);
    }
    add_probed_interfaces();
    return;
  }

  char token[kTokenSize];
  while (next_token(&setting, token, nullptr, sizeof(token)))
    interpret_interface(token);
  if (state.local_interfaces == nullptr) DEBUG(0, ("WARNING: no network interfaces found\n"));
}

extern "C" int interfaces_changed(void) {
  std::array<probed_iface, MAX_INTERFACES> now;
  const int found = std::max(probe_into(now), 0);
  const int stored = std::max(state.total_probed, 0);
  if (found != stored) return 1;
  return std::memcmp(now.data(), state.probed_ifaces.data(),
                     sizeof(probed_iface) * static_cast<size_t>(found)) != 0;
}

extern "C" int ismyip(struct in_addr ip) {
  for (const local_iface *i = state.local_interfaces; i != nullptr; i = i->next) {
    if (i->ip.s_addr == ip.s_addr) return 1;
  }
  return 0;
}

extern "C" int is_local_net(struct in_addr from) {
  for (const local_iface *i = state.local_interfaces; i != nullptr; i = i->next) {
    if ((from.s_addr & i->nmask.s_addr) == (i->ip.s_addr & i->nmask.s_addr)) return 1;
  }
  return 0;
}

extern "C" int iface_count(void) {
  int count = 0;
  for (const local_iface *i = state.local_interfaces; i != nullptr; i = i->next)
    count++;
  return count;
}

extern "C" int we_are_multihomed(void) {
  if (state.multihomed == -1) state.multihomed = iface_count() > 1 ? 1 : 0;
  return state.multihomed;
}

extern "C" struct local_iface *get_interface(int n) {
  if (n < 0) return nullptr;
  local_iface *i = state.local_interfaces;
  for (; i != nullptr && n > 0; n--)
    i = i->next;
  return i;
}

extern "C" struct in_addr *iface_n_ip(int n) {
  local_iface *i = get_interface(n);
  return i != nullptr ? &i->ip : nullptr;
}

extern "C" struct in_addr *iface_n_bcast(int n) {
  local_iface *i = get_interface(n);
  return i != nullptr ? &i->bcast : nullptr;
}

namespace {
local_iface *serving(in_addr ip) {
  local_iface *i = iface_find(ip);
  return i != nullptr ? i : state.local_interfaces;
}
}  // namespace

extern "C" struct in_addr *iface_ip(struct in_addr ip) {
  local_iface *i = serving(ip);
  return i != nullptr ? &i->ip : nullptr;
}

extern "C" struct in_addr *iface_bcast(struct in_addr ip) {
  local_iface *i = serving(ip);
  return i != nullptr ? &i->bcast : nullptr;
}

extern "C" unsigned iface_hash(void) {
  uint32_t hash = 0;
  for (const local_iface *i = state.local_interfaces; i != nullptr; i = i->next) {
    hash ^= static_cast<uint32_t>(str_checksum(dotted(i->ip).data()) ^
                                  str_checksum(dotted(i->nmask).data()));
  }
  return hash;
}
