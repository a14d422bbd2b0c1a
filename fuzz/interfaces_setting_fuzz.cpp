// The "interfaces" setting over an arbitrary probe: load_interfaces with any text, under every
// multibyte rule, then the list's invariants (links both ways, broadcast = ip OR NOT mask, no
// point-to-point entry, no entry on the network of an older one) and the questions asked of
// it. The probe and the resolver are the target's own: nothing reaches the network.
//
// Input: byte 0 picks the code page; byte 1 the number of probed interfaces (0 to 7, 7 = a
// failed probe); then 16 bytes per interface (name 8, address 4, mask 4); the rest is the
// setting.

#include <arpa/inet.h>
#include <netdb.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/offline_hosts.h"
#include "lib/interface_internal.h"
#include "lib/util_names_internal.h"
#include "param/loadparm_internal.h"
#include "zelko/debug.h"
#include "zelko/interface.h"
#include "zelko/kanji.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

namespace {

constexpr int kCodePages[] = {850, 932, 936, 949, 950};
constexpr size_t kProbedRecord = 16;
constexpr size_t kProbedName = 8;
constexpr int kFailedProbe = 7;

std::array<probed_iface, 8> probe_results;
int probe_count = 0;

int fake_probe(probed_iface *ifaces, int max_interfaces) {
  if (probe_count < 0) return -1;
  const int n = probe_count < max_interfaces ? probe_count : max_interfaces;
  std::memcpy(ifaces, probe_results.data(), sizeof(probed_iface) * static_cast<size_t>(n));
  return n;
}

hostent *no_reverse(const void *, socklen_t, int) {
  return nullptr;
}

void check_list() {
  int count = 0;
  const local_iface *newer = nullptr;
  for (const local_iface *e = get_interface(0); e != nullptr; e = e->next, count++) {
    FUZZ_CHECK(e->prev == newer);
    FUZZ_CHECK(e->bcast.s_addr == (e->ip.s_addr | ~e->nmask.s_addr));
    FUZZ_CHECK(e->nmask.s_addr != 0xFFFFFFFFu);
    for (const local_iface *older = e->next; older != nullptr; older = older->next) {
      FUZZ_CHECK(!zero_ip(e->ip) && !same_net(older->ip, e->ip, older->nmask));
    }
    FUZZ_CHECK(ismyip(e->ip) && is_local_net(e->ip));
    FUZZ_CHECK(iface_ip(e->ip) != nullptr && iface_bcast(e->ip) != nullptr);
    newer = e;
  }
  FUZZ_CHECK(count == iface_count());
  FUZZ_CHECK(get_interface(count) == nullptr && iface_n_ip(count) == nullptr);
  FUZZ_CHECK((count == 0) == (iface_ip(in_addr{}) == nullptr));
  if (count == 0) FUZZ_CHECK(iface_hash() == 0);
  FUZZ_CHECK(interfaces_changed() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  DEBUGLEVEL = 10;
  initialize_multibyte_vectors(kCodePages[data[0] % 5]);
  const int wanted = data[1] % 8;
  data += 2;
  size -= 2;

  probe_results.fill(probed_iface{});
  probe_count = 0;
  for (int i = 0; i < wanted && i != kFailedProbe && size >= kProbedRecord; i++) {
    probed_iface &p = probe_results[static_cast<size_t>(i)];
    std::memcpy(p.name, data, kProbedName);
    const size_t len = strnlen(p.name, kProbedName);
    std::memset(p.name + len, 0, sizeof(p.name) - len);
    std::memcpy(&p.ip, data + kProbedName, 4);
    std::memcpy(&p.netmask, data + kProbedName + 4, 4);
    data += kProbedRecord;
    size -= kProbedRecord;
    probe_count++;
  }
  if (wanted == kFailedProbe) probe_count = -1;

  std::string setting(reinterpret_cast<const char *>(data), size);
  setting.resize(strnlen(setting.c_str(), sizeof(pstring) - 1));
  zelko::interfaces::reset();
  zelko::interfaces::set_probe(fake_probe);
  // Host names resolve to an address taken from their bytes; a quarter of them to nothing.
  zelko::names::set_resolver({fuzz_support::hashed_host, no_reverse, fuzz_support::fuzz_host_name});
  string_set(&zelko::parameters::Globals.interfaces, setting.c_str());
  // A setting that reads as empty (the accessor drops the quotes around a value) with nothing
  // probed ends the process, as it should.
  if (*lp_interfaces() == '\0' && probe_count <= 0) {
    lp_talloc_free();
    return 0;
  }

  load_interfaces();
  check_list();

  // The probe's own sort and merge on the same results.
  std::array<probed_iface, 8> sorted = probe_results;
  const int n = zelko::interfaces::sort_probed(sorted.data(), probe_count > 0 ? probe_count : 0);
  for (int i = 1; i < n; i++) {
    const probed_iface &a = sorted[static_cast<size_t>(i - 1)];
    const probed_iface &b = sorted[static_cast<size_t>(i)];
    const int by_name_order = std::strncmp(a.name, b.name, sizeof(a.name));
    FUZZ_CHECK(by_name_order < 0 || (by_name_order == 0 && std::memcmp(&a, &b, sizeof(a)) != 0 &&
                                     (ntohl(a.ip.s_addr) < ntohl(b.ip.s_addr) ||
                                      (a.ip.s_addr == b.ip.s_addr &&
                                       ntohl(a.netmask.s_addr) < ntohl(b.netmask.s_addr)))));
  }
  lp_talloc_free();  // the accessor's piece of the string pool
  return 0;
}
