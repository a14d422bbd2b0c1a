// The probe of the system's interface table: on this machine it must list the loopback
// interface with its mask, and every interface it lists must be one that `ip -o -4 addr`
// shows, with the same name (the address label), address and prefix length. The probe's sort
// and merge step is checked on hand-made results.

#include "zelko/interface.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "lib/interface_internal.h"
#include "support/capture.h"

namespace {

probed_iface probed(const char *name, const char *ip, const char *mask) {
  probed_iface p{};
  std::strncpy(p.name, name, IFACE_NAME_MAX);
  inet_aton(ip, &p.ip);
  inet_aton(mask, &p.netmask);
  return p;
}

std::string text(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof(buf));
}

using Address = std::tuple<std::string, std::string, int>;  // label, address, prefix length

// The IPv4 addresses `ip -o -4 addr` shows: each line holds "inet <address>/<prefix>" and
// ends its address part with the label, written "label\".
std::set<Address> addresses_shown_by_ip(const std::string &ip_path) {
  const zelko_test::RunResult r = zelko_test::run({ip_path, "-o", "-4", "addr"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<Address> shown;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string word, address, label;
    int prefix = -1;
    while (words >> word) {
      if (word == "inet" && words >> word) {
        const size_t slash = word.find('/');
        address = word.substr(0, slash);
        prefix = slash == std::string::npos ? 32 : std::stoi(word.substr(slash + 1));
      } else if (!address.empty() && label.empty() && word.back() == '\\') {
        label = word.substr(0, word.size() - 1);
      }
    }
    if (!address.empty()) shown.emplace(label, address, prefix);
  }
  return shown;
}

std::string find_ip_command() {
  for (const char *path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (zelko_test::file_exists(path)) return path;
  }
  return "";
}

TEST(InterfaceProbe, AgreesWithTheSystemsOwnListing) {
  const std::string ip = find_ip_command();
  if (ip.empty()) GTEST_SKIP() << "the ip command (iproute2) is not installed";
  const std::set<Address> shown = addresses_shown_by_ip(ip);

  std::array<probed_iface, MAX_INTERFACES> found{};
  const int n = get_interfaces(found.data(), MAX_INTERFACES);
  ASSERT_GT(n, 0);

  bool loopback = false;
  for (int i = 0; i < n; i++) {
    const probed_iface &p = found[static_cast<size_t>(i)];
    const int prefix = std::popcount(ntohl(p.netmask.s_addr));
    EXPECT_EQ(ntohl(p.netmask.s_addr), prefix == 0 ? 0 : ~0u << (32 - prefix))
        << p.name << ": a mask is a run of leading ones";
    EXPECT_TRUE(shown.contains({p.name, text(p.ip), prefix}))
        << p.name << " " << text(p.ip) << "/" << prefix << " is not shown by ip";
    if (text(p.ip) == "127.0.0.1") {
      loopback = true;
      EXPECT_TRUE(shown.contains({p.name, "127.0.0.1", prefix}));
    }
    // The name is zero-padded, so results compare byte for byte.
    const size_t len = strnlen(p.name, sizeof(p.name));
    ASSERT_LT(len, sizeof(p.name));
    for (size_t b = len; b < sizeof(p.name); b++)
      EXPECT_EQ(p.name[b], '\0') << p.name;
  }
  EXPECT_TRUE(loopback) << "the loopback interface is missing from the probe";

  // Sorted by name, then address, without duplicates.
  for (int i = 1; i < n; i++) {
    const probed_iface &a = found[static_cast<size_t>(i - 1)];
    const probed_iface &b = found[static_cast<size_t>(i)];
    const int by_name = std::strcmp(a.name, b.name);
    EXPECT_TRUE(by_name < 0 || (by_name == 0 && std::memcmp(&a, &b, sizeof(a)) != 0))
        << a.name << " " << b.name;
  }
}

TEST(InterfaceProbe, Capacity) {
  std::array<probed_iface, MAX_INTERFACES> all{};
  const int n = get_interfaces(all.data(), MAX_INTERFACES);
  ASSERT_GT(n, 0);

  std::array<probed_iface, 2> guarded{};
  guarded[1] = probed("guard", "1.2.3.4", "255.255.255.255");
  const probed_iface guard = guarded[1];
  EXPECT_EQ(get_interfaces(guarded.data(), 1), 1);
  EXPECT_EQ(std::memcmp(&guarded[1], &guard, sizeof(guard)), 0) << "written past the capacity";
  EXPECT_EQ(get_interfaces(guarded.data(), 0), 0);
}

TEST(InterfaceProbe, SortAndMerge) {
  std::vector<probed_iface> results = {
      probed("eth1", "10.0.0.7", "255.0.0.0"),
      probed("eth0", "192.168.1.7", "255.255.255.0"),
      probed("eth0", "10.0.0.9", "255.255.0.0"),
      probed("eth0", "10.0.0.9", "255.0.0.0"),
      probed("eth0", "192.168.1.7", "255.255.255.0"),
      probed("eth1", "10.0.0.7", "255.0.0.0"),
      probed("eth1", "10.0.0.7", "255.0.0.0"),
      // Addresses compare as numbers: 9.x sorts before 10.x, and a name byte above 127
      // sorts after the ASCII ones.
      probed("eth0", "9.255.0.1", "255.0.0.0"),
      probed("eth\xe9", "10.0.0.1", "255.0.0.0"),
  };
  const int n = zelko::interfaces::sort_probed(results.data(), static_cast<int>(results.size()));
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) {
    const probed_iface &p = results[static_cast<size_t>(i)];
    out.push_back(std::string(p.name) + " " + text(p.ip) + " " + text(p.netmask));
  }
  EXPECT_EQ(out, (std::vector<std::string>{
                     "eth0 9.255.0.1 255.0.0.0",
                     "eth0 10.0.0.9 255.0.0.0",
                     "eth0 10.0.0.9 255.255.0.0",
                     "eth0 192.168.1.7 255.255.255.0",
                     "eth1 10.0.0.7 255.0.0.0",
                     "eth\xe9 10.0.0.1 255.0.0.0",
                 }));
  EXPECT_EQ(zelko::interfaces::sort_probed(results.data(), 0), 0);
}

}  // namespace
