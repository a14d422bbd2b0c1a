// The interface list, built from the "interfaces" setting over a probe of the test's own: each
// token form with the list and the messages it gives, the probed interfaces an empty setting
// takes and the end of the process when there are none, and the questions asked of a built
// list (numbered entries, own addresses, local networks, the serving interface, the hash,
// the multihomed answer, a changed probe).

#include "zelko/interface.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/failing_malloc.h"
#include "lib/interface_internal.h"
#include "lib/util_names_internal.h"
#include "param/loadparm_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/util_str.h"

namespace {

in_addr addr(const char *dotted) {
  in_addr a{};
  EXPECT_NE(inet_aton(dotted, &a), 0) << dotted;
  return a;
}

std::string text(in_addr a) {
  char buf[INET_ADDRSTRLEN];
  return inet_ntop(AF_INET, &a, buf, sizeof(buf));
}

probed_iface probed(const char *name, const char *ip, const char *mask) {
  probed_iface p{};
  std::strncpy(p.name, name, IFACE_NAME_MAX);
  p.ip = addr(ip);
  p.netmask = addr(mask);
  return p;
}

// What the probe of these tests finds, or -1 for a failed probe.
std::vector<probed_iface> probe_results;
bool probe_fails = false;

int fake_probe(probed_iface *ifaces, int max_interfaces) {
  if (probe_fails) return -1;
  const int n = std::min(static_cast<int>(probe_results.size()), max_interfaces);
  std::copy_n(probe_results.begin(), n, ifaces);
  return n;
}

const std::vector<probed_iface> kMachine = {
    probed("eth0", "192.168.1.7", "255.255.255.0"),
    probed("eth1", "10.0.0.7", "255.0.0.0"),
    probed("lo", "127.0.0.1", "255.0.0.0"),
    probed("ppp0", "198.51.100.1", "255.255.255.255"),
};

// The host names the setting may use.
hostent *by_name(const char *name) {
  static in_addr gateway{};
  static char *addr_list[2];
  static char official[] = "gateway";
  static hostent entry{};
  if (std::strcmp(name, "gateway") != 0) return nullptr;
  gateway = addr("192.168.1.20");
  addr_list[0] = reinterpret_cast<char *>(&gateway);
  entry.h_name = official;
  entry.h_addrtype = AF_INET;
  entry.h_length = sizeof(gateway);
  entry.h_addr_list = addr_list;
  return &entry;
}

hostent *no_reverse(const void *, socklen_t, int) {
  return nullptr;
}

int host_name(char *name, size_t len) {
  std::strncpy(name, "testhost", len);
  return 0;
}

// The list as "ip/nmask/bcast", entry 0 first; checks the links both ways on the walk.
std::vector<std::string> listed() {
  std::vector<std::string> out;
  const local_iface *newer = nullptr;
  for (int n = 0; const local_iface *i = get_interface(n); n++) {
    EXPECT_EQ(i->prev, newer) << n;
    EXPECT_EQ(i->bcast.s_addr, i->ip.s_addr | ~i->nmask.s_addr) << n;
    out.push_back(text(i->ip) + "/" + text(i->nmask) + "/" + text(i->bcast));
    newer = i;
  }
  EXPECT_EQ(static_cast<int>(out.size()), iface_count());
  return out;
}

// The log text without the "added interface" lines.
std::string without_added_lines(const std::string &log) {
  std::string kept;
  for (size_t start = 0; start < log.size();) {
    const size_t end = std::min(log.find('\n', start), log.size() - 1) + 1;
    if (log.compare(start, 15, "added interface") != 0) kept += log.substr(start, end - start);
    start = end;
  }
  return kept;
}

class Interfaces : public ::testing::Test {
 protected:
  void SetUp() override {
    zelko::interfaces::reset();
    zelko::interfaces::set_probe(fake_probe);
    probe_results = kMachine;
    probe_fails = false;
    zelko::names::reset();
    zelko::names::set_resolver({by_name, no_reverse, host_name});
  }
  void TearDown() override {
    zelko::interfaces::reset();
    zelko::names::reset();
    zelko::parameters::reset();
  }
  static void load(const char *setting) {
    string_set(&zelko::parameters::Globals.interfaces, setting);
    load_interfaces();
  }
};

TEST_F(Interfaces, EmptySettingTakesTheProbedInterfaces) {
  zelko_test::LogCapture log(3);
  load("");
  // Neither the loopback address nor a point-to-point link (mask 255.255.255.255) is taken;
  // the interface probed last is entry 0.
  EXPECT_EQ(listed(), (std::vector<std::string>{"10.0.0.7/255.0.0.0/10.255.255.255",
                                                "192.168.1.7/255.255.255.0/192.168.1.255"}));
  EXPECT_EQ(log.bodies(),
            "added interface ip=192.168.1.7 bcast=192.168.1.255 nmask=255.255.255.0\n"
            "added interface ip=10.0.0.7 bcast=10.255.255.255 nmask=255.0.0.0\n");
}

TEST_F(Interfaces, EmptySettingWithoutInterfacesEndsTheProcess) {
  for (bool fails : {false, true}) {
    probe_results.clear();
    probe_fails = fails;
    zelko_test::LogCapture log(0);
    EXPECT_EXIT(load(""), ::testing::ExitedWithCode(1), "") << "probe fails: " << fails;
    EXPECT_EQ(log.bodies(),
              "ERROR: Could not determine network interfaces, you must use a interfaces config "
              "line\n");
  }
}

TEST_F(Interfaces, SettingTokens) {
  struct Case {
    const char *setting;
    std::vector<std::string> list;  // entry 0 first
    std::string log;                // levels 0 to 3, the "added" lines left out
  };
  const std::string none = "WARNING: no network interfaces found\n";
  const Case cases[] = {
      // A host address with a prefix length or a dotted mask.
      {"192.168.1.5/24", {"192.168.1.5/255.255.255.0/192.168.1.255"}, ""},
      {"10.1.2.3/255.0.0.0", {"10.1.2.3/255.0.0.0/10.255.255.255"}, ""},
      {"10.1.2.3/0", {"10.1.2.3/0.0.0.0/255.255.255.255"}, ""},
      {"gateway/24", {"192.168.1.20/255.255.255.0/192.168.1.255"}, ""},
      // A network or its broadcast address: the probed interface on it, with the given mask.
      {"192.168.1.0/24", {"192.168.1.7/255.255.255.0/192.168.1.255"}, ""},
      {"192.168.1.255/255.255.255.0", {"192.168.1.7/255.255.255.0/192.168.1.255"}, ""},
      {"192.168.0.0/16", {"192.168.1.7/255.255.0.0/192.168.255.255"}, ""},
      {"172.16.0.0/12", {}, "Can't determine ip for broadcast address 172.16.0.0\n" + none},
      // A /32 names a network of one address.
      {"10.1.2.3/32", {}, "Can't determine ip for broadcast address 10.1.2.3\n" + none},
      {"10.0.0.7/32", {}, "not adding non-broadcast interface 10.0.0.7\n" + none},
      // A prefix length past 32 names no mask.
      {"10.1.2.3/33", {}, "interpret_interface: bad prefix length in 10.1.2.3/33\n" + none},
      {"10.1.2.3/-1", {}, "interpret_interface: bad prefix length in 10.1.2.3/-1\n" + none},
      // An address alone: the probed interface with exactly that address and its mask.
      {"192.168.1.7", {"192.168.1.7/255.255.255.0/192.168.1.255"}, ""},
      {"192.168.1.8", {}, "can't determine netmask for 192.168.1.8\n" + none},
      {"198.51.100.1", {}, "can't determine netmask for 198.51.100.1\n" + none},
      // Name patterns: every matching probed interface, in probe order.
      {"eth*",
       {"10.0.0.7/255.0.0.0/10.255.255.255", "192.168.1.7/255.255.255.0/192.168.1.255"},
       ""},
      {"e*1", {"10.0.0.7/255.0.0.0/10.255.255.255"}, ""},
      {"lo", {"127.0.0.1/255.0.0.0/127.255.255.255"}, ""},
      {"ppp0", {}, "not adding non-broadcast interface 198.51.100.1\n" + none},
      // One entry per network, whatever names it first.
      {"192.168.1.5/24 192.168.1.6/24",
       {"192.168.1.5/255.255.255.0/192.168.1.255"},
       "not adding duplicate interface 192.168.1.6\n"},
      {"eth0 192.168.1.0/24",
       {"192.168.1.7/255.255.255.0/192.168.1.255"},
       "not adding duplicate interface 192.168.1.7\n"},
      // Tokens are separated by spaces, tabs and line ends.
      {" 192.168.1.5/24\t10.1.2.3/8\n\r",
       {"10.1.2.3/255.0.0.0/10.255.255.255", "192.168.1.5/255.255.255.0/192.168.1.255"},
       ""},
  };
  for (const Case &c : cases) {
    zelko::interfaces::reset();
    zelko::interfaces::set_probe(fake_probe);
    zelko_test::LogCapture log(3);
    load(c.setting);
    EXPECT_EQ(listed(), c.list) << c.setting;
    EXPECT_EQ(without_added_lines(log.bodies()), c.log) << c.setting;
  }
}

TEST_F(Interfaces, OutOfMemorySkipsTheEntry) {
  SKIP_WITHOUT_FAILING_MALLOC();
  zelko_test::LogCapture log(3);
  DEBUG(0, ("start\n"));  // opens the log before the heap runs out
  string_set(&zelko::parameters::Globals.interfaces, "192.168.1.5/24 10.1.2.3/8");
  // The setting's accessor first takes three blocks for the string pool it answers from.
  failing_malloc::fail_after(4);
  load_interfaces();
  failing_malloc::reset();
  EXPECT_EQ(listed(), (std::vector<std::string>{"192.168.1.5/255.255.255.0/192.168.1.255"}));
  EXPECT_EQ(without_added_lines(log.bodies()), "start\n");
}

TEST_F(Interfaces, EachLoadStartsAfresh) {
  load("192.168.1.5/24 10.1.2.3/8");
  ASSERT_EQ(iface_count(), 2);
  probe_results = {probed("eth2", "172.16.0.9", "255.240.0.0")};
  load("eth*");
  EXPECT_EQ(listed(), (std::vector<std::string>{"172.16.0.9/255.240.0.0/172.31.255.255"}));
}

TEST_F(Interfaces, NumberedEntriesNewestFirst) {
  load("192.168.1.5/24 10.1.2.3/8");  // A, then B
  ASSERT_NE(iface_n_ip(0), nullptr);
  EXPECT_EQ(text(*iface_n_ip(0)), "10.1.2.3");
  EXPECT_EQ(text(*iface_n_bcast(0)), "10.255.255.255");
  EXPECT_EQ(text(*iface_n_ip(1)), "192.168.1.5");
  EXPECT_EQ(text(*iface_n_bcast(1)), "192.168.1.255");
  EXPECT_EQ(get_interface(0)->next, get_interface(1));
  for (int n : {-1, 2, 100}) {
    EXPECT_EQ(get_interface(n), nullptr) << n;
    EXPECT_EQ(iface_n_ip(n), nullptr) << n;
    EXPECT_EQ(iface_n_bcast(n), nullptr) << n;
  }
}

TEST_F(Interfaces, AddressQuestions) {
  load("192.168.1.5/24 10.1.2.3/8");
  struct Case {
    const char *ip;
    bool mine, local;
    const char *serving_ip, *serving_bcast;
  };
  const Case cases[] = {
      {"192.168.1.5", true, true, "192.168.1.5", "192.168.1.255"},
      {"192.168.1.99", false, true, "192.168.1.5", "192.168.1.255"},
      {"10.200.0.1", false, true, "10.1.2.3", "10.255.255.255"},
      {"10.1.2.3", true, true, "10.1.2.3", "10.255.255.255"},
      // On no listed network, and 0.0.0.0: entry 0 serves.
      {"192.168.2.5", false, false, "10.1.2.3", "10.255.255.255"},
      {"0.0.0.0", false, false, "10.1.2.3", "10.255.255.255"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ismyip(addr(c.ip)), c.mine ? 1 : 0) << c.ip;
    EXPECT_EQ(is_local_net(addr(c.ip)), c.local ? 1 : 0) << c.ip;
    ASSERT_NE(iface_ip(addr(c.ip)), nullptr) << c.ip;
    EXPECT_EQ(text(*iface_ip(addr(c.ip))), c.serving_ip) << c.ip;
    EXPECT_EQ(text(*iface_bcast(addr(c.ip))), c.serving_bcast) << c.ip;
  }
}

TEST_F(Interfaces, AnEmptyListAnswersNothing) {
  load("192.0.2.99");
  EXPECT_EQ(iface_count(), 0);
  EXPECT_EQ(get_interface(0), nullptr);
  EXPECT_EQ(iface_ip(addr("192.168.1.5")), nullptr);
  EXPECT_EQ(iface_bcast(addr("0.0.0.0")), nullptr);
  EXPECT_EQ(ismyip(addr("0.0.0.0")), 0);
  EXPECT_EQ(is_local_net(addr("192.168.1.5")), 0);
  EXPECT_EQ(iface_hash(), 0u);
}

TEST_F(Interfaces, MultihomedKeepsItsFirstAnswer) {
  load("192.168.1.5/24");
  EXPECT_EQ(we_are_multihomed(), 0);
  load("192.168.1.5/24 10.1.2.3/8");
  EXPECT_EQ(we_are_multihomed(), 0);

  zelko::interfaces::reset();
  zelko::interfaces::set_probe(fake_probe);
  load("192.168.1.5/24 10.1.2.3/8");
  EXPECT_EQ(we_are_multihomed(), 1);
  load("192.168.1.5/24");
  EXPECT_EQ(we_are_multihomed(), 1);
}

TEST_F(Interfaces, HashFollowsTheAddressesAndMasks) {
  const char *settings[] = {
      "192.168.1.5/24",
      "192.168.1.6/24",
      "192.168.1.5/25",
      "192.168.1.5/24 10.1.2.3/8",
      "192.168.1.5/24 10.1.2.4/8",
  };
  std::vector<unsigned> hashes;
  for (const char *setting : settings) {
    load(setting);
    hashes.push_back(iface_hash());
    load(setting);
    EXPECT_EQ(iface_hash(), hashes.back()) << setting;
  }
  for (size_t i = 0; i < hashes.size(); i++) {
    EXPECT_NE(hashes[i], 0u) << settings[i];
    for (size_t j = i + 1; j < hashes.size(); j++)
      EXPECT_NE(hashes[i], hashes[j]) << settings[i] << " / " << settings[j];
  }
  // The order in which the entries were added does not matter.
  load("10.1.2.3/8 192.168.1.5/24");
  EXPECT_EQ(iface_hash(), hashes[3]);
}

TEST_F(Interfaces, ChangedProbe) {
  load("eth0");
  EXPECT_EQ(interfaces_changed(), 0);

  struct Case {
    const char *what;
    std::vector<probed_iface> now;
    bool fails;
    bool changed;
  };
  std::vector<probed_iface> moved = kMachine;
  moved[1].ip = addr("10.0.0.8");
  std::vector<probed_iface> remasked = kMachine;
  remasked[0].netmask = addr("255.255.0.0");
  std::vector<probed_iface> renamed = kMachine;
  renamed[2].name[1] = 'x';
  const Case cases[] = {
      {"the same", kMachine, false, false},
      {"an address moved", moved, false, true},
      {"a mask changed", remasked, false, true},
      {"a name changed", renamed, false, true},
      {"one interface fewer", {kMachine.begin(), kMachine.end() - 1}, false, true},
      {"one more",
       [] {
         auto more = kMachine;
         more.push_back(probed("eth2", "172.16.0.9", "255.240.0.0"));
         return more;
       }(),
       false, true},
      {"the probe fails", {}, true, true},
      {"none found", {}, false, true},
  };
  for (const Case &c : cases) {
    probe_results = c.now;
    probe_fails = c.fails;
    EXPECT_EQ(interfaces_changed(), c.changed ? 1 : 0) << c.what;
  }
}

TEST_F(Interfaces, AFailedProbeEqualsNoneFound) {
  probe_results.clear();
  load("192.168.1.5/24");  // the probe finds nothing, the setting still gives an entry
  EXPECT_EQ(iface_count(), 1);
  probe_fails = true;
  EXPECT_EQ(interfaces_changed(), 0);
  probe_fails = false;
  EXPECT_EQ(interfaces_changed(), 0);
  probe_results = kMachine;
  EXPECT_EQ(interfaces_changed(), 1);

  probe_fails = true;
  load("192.168.1.5/24");
  probe_fails = false;
  probe_results.clear();
  EXPECT_EQ(interfaces_changed(), 0);
}

}  // namespace
