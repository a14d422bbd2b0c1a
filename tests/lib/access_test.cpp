// Host access lists: every token form against a client's address and name, the messages of
// the malformed forms, EXCEPT, the order in which the two lists decide with the loopback rule,
// and check_access on a real loopback connection. Host names come from a resolver of the
// test's own, which also records every name it is asked: the client's name must never be
// looked up, while the net and mask of a token may be.

#include "zelko/access.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/failing_malloc.h"
#include "lib/util_names_internal.h"
#include "lib/util_sock_internal.h"
#include "support/capture.h"
#include "support/loopback.h"
#include "zelko/debug.h"

namespace {

// The resolver of these tests: a few host names with their addresses, both ways.
struct Hosts {
  std::map<std::string, std::string> addresses;  // name -> dotted address
  std::vector<std::string> asked;                // every name looked up
  int reverse_lookups = 0;
};
Hosts hosts;

struct Entry {
  hostent host{};
  std::string name;
  in_addr addr{};
  char *addr_list[2] = {nullptr, nullptr};
  char *aliases[1] = {nullptr};
};
Entry entry;

hostent *fill_entry(const std::string &name, const std::string &dotted) {
  entry.name = name;
  inet_aton(dotted.c_str(), &entry.addr);
  entry.addr_list[0] = reinterpret_cast<char *>(&entry.addr);
  entry.host.h_name = entry.name.data();
  entry.host.h_aliases = entry.aliases;
  entry.host.h_addrtype = AF_INET;
  entry.host.h_length = sizeof(entry.addr);
  entry.host.h_addr_list = entry.addr_list;
  return &entry.host;
}

hostent *by_name(const char *name) {
  hosts.asked.emplace_back(name);
  auto it = hosts.addresses.find(name);
  return it == hosts.addresses.end() ? nullptr : fill_entry(it->first, it->second);
}

hostent *by_addr(const void *addr, socklen_t len, int type) {
  hosts.reverse_lookups++;
  if (type != AF_INET || len != sizeof(in_addr)) return nullptr;
  char dotted[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, addr, dotted, sizeof(dotted));
  for (const auto &[name, address] : hosts.addresses) {
    if (address == dotted) return fill_entry(name, address);
  }
  return nullptr;
}

int host_name(char *name, size_t len) {
  std::strncpy(name, "testhost", len);
  return 0;
}

bool was_asked(const std::string &name) {
  return std::find(hosts.asked.begin(), hosts.asked.end(), name) != hosts.asked.end();
}

class Access : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = Hosts{};
    hosts.addresses = {{"tennet", "10.0.0.0"}, {"eightbits", "255.0.0.0"}};
    zelko::names::reset();
    zelko::names::set_resolver({by_name, by_addr, host_name});
    zelko::sockets::reset();
  }
  void TearDown() override {
    zelko::names::reset();
    zelko::sockets::reset();
  }
};

// A client: its confirmed host name (possibly "UNKNOWN" or empty) and its address.
struct Client {
  const char *name;
  const char *addr;
};

bool allowed_by(const char *allow_list, Client c) {
  return allow_access(nullptr, allow_list, c.name, c.addr) == 1;
}

TEST_F(Access, TokenForms) {
  struct Case {
    const char *token;
    Client client;
    bool matches;
  };
  const Case cases[] = {
      // A domain suffix matches a longer name ending with it, case-blind.
      {".example.com", {"host.example.com", "192.0.2.1"}, true},
      {".example.com", {"HOST.Example.COM", "192.0.2.1"}, true},
      {".example.com", {"example.com", "192.0.2.1"}, false},
      {".example.com", {".example.com", "192.0.2.1"}, false},
      {".example.com", {"host.example.org", "192.0.2.1"}, false},
      // ALL and FAIL match everyone; the keywords are case-blind.
      {"ALL", {"", "192.0.2.1"}, true},
      {"all", {"UNKNOWN", "192.0.2.1"}, true},
      {"FAIL", {"fred", "192.0.2.1"}, true},
      {"Fail", {"fred", "192.0.2.1"}, true},
      // LOCAL: a name without a domain part, never "unknown" and never an address.
      {"LOCAL", {"fred", "192.0.2.1"}, true},
      {"local", {"fred", "192.0.2.1"}, true},
      {"LOCAL", {"fred.example.com", "192.0.2.1"}, false},
      {"LOCAL", {"UNKNOWN", "192.0.2.1"}, false},
      {"LOCAL", {"unknown", "192.0.2.1"}, false},
      {"LOCAL", {"", "192.0.2.1"}, false},
      // A token equal to the name or the address, case-blind.
      {"fred", {"FRED", "192.0.2.1"}, true},
      {"192.0.2.1", {"fred", "192.0.2.1"}, true},
      {"unknown", {"UNKNOWN", "192.0.2.1"}, true},
      {"fred", {"george", "192.0.2.1"}, false},
      // A network prefix compares characters.
      {"192.168.1.", {"fred", "192.168.1.20"}, true},
      {"192.168.1.", {"fred", "192.168.10.5"}, false},
      {"192.168.", {"fred", "192.168.10.5"}, true},
      // net/mask, with dotted parts or host names for them.
      {"10.0.0.0/255.0.0.0", {"fred", "10.1.2.3"}, true},
      {"10.0.0.0/255.0.0.0", {"fred", "11.1.2.3"}, false},
      {"10.0.0.0/0.0.0.0", {"fred", "192.0.2.1"}, false},
      {"0.0.0.0/0.0.0.0", {"fred", "192.0.2.1"}, true},
      {"192.0.2.0/255.255.255.0", {"fred", "192.0.2.77"}, true},
      {"tennet/eightbits", {"fred", "10.200.0.1"}, true},
      {"tennet/255.0.0.0", {"fred", "11.0.0.1"}, false},
      // Anything else matches nothing.
      {"george", {"fred", "192.0.2.1"}, false},
      {"fred.example.com", {"fred", "192.0.2.1"}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(allowed_by(c.token, c.client), c.matches)
        << c.token << " against " << c.client.name << " " << c.client.addr;
  }
}

// An address-form token is compared with the client's address only: the client's name comes
// from its own name server and may look like any address. Nor is that name ever resolved.
TEST_F(Access, AddressFormsNeverMatchTheName) {
  struct Case {
    const char *token;
    const char *name;
  };
  const Case cases[] = {
      {"192.168.1.", "192.168.1.5.attacker.example"},
      {"192.168.1.", "192.168.1.5"},
      {"10.0.0.0/255.0.0.0", "10.1.2.3"},
      {"10.0.0.0/255.0.0.0", "10.1.2.3.attacker.example"},
      {"tennet/eightbits", "10.1.2.3"},
  };
  for (const Case &c : cases) {
    hosts.asked.clear();
    EXPECT_FALSE(allowed_by(c.token, {c.name, "198.51.100.7"})) << c.token << " " << c.name;
    EXPECT_EQ(allow_access(c.token, nullptr, c.name, "198.51.100.7"), 1)
        << "deny " << c.token << " " << c.name;
    EXPECT_FALSE(was_asked(c.name)) << c.name;
  }
  // The token's own host names are the administrator's text: they are looked up.
  hosts.asked.clear();
  EXPECT_TRUE(allowed_by("tennet/eightbits", {"fred", "10.1.2.3"}));
  EXPECT_TRUE(was_asked("tennet"));
  EXPECT_TRUE(was_asked("eightbits"));
  EXPECT_FALSE(was_asked("fred"));
}

TEST_F(Access, MalformedTokensMatchNothingAndSaySo) {
  struct Case {
    const char *token;
    Client client;
    std::string log;
  };
  const std::string bad = "access: bad net/mask access control: ";
  const std::string star =
      "client_match: address match failing due to invalid character '*' found in token "
      "'192.168.*.*' in an allow/deny hosts line.\n";
  const std::string query =
      "client_match: address match failing due to invalid character '?' found in token "
      "'fre?' in an allow/deny hosts line.\n";
  const std::string netgroup = "access: netgroup support is not configured\n";
  const Case cases[] = {
      // A single host is never written as net/255.255.255.255.
      {"10.0.0.5/255.255.255.255", {"", "10.0.0.5"}, bad + "10.0.0.5/255.255.255.255\n"},
      {"255.255.255.255/0.0.0.0", {"", "10.0.0.5"}, bad + "255.255.255.255/0.0.0.0\n"},
      // A part that cannot be read matches nobody, not everybody.
      {"nosuchnet/nosuchmask", {"", "10.0.0.5"}, bad + "nosuchnet/nosuchmask\n"},
      {"10.0.0.0/255.0.0.999", {"", "10.0.0.5"}, bad + "10.0.0.0/255.0.0.999\n"},
      {"/255.0.0.0", {"", "10.0.0.5"}, bad + "/255.0.0.0\n"},
      // The wildcard message follows the address attempt and again the name attempt.
      {"192.168.*.*", {"fred", "192.168.1.1"}, star + star},
      {"192.168.*.*", {"", "192.168.1.1"}, star},
      {"fre?", {"fred", "192.0.2.1"}, query + query},
      {"@group", {"fred", "192.0.2.1"}, netgroup + netgroup},
  };
  for (const Case &c : cases) {
    zelko_test::LogCapture log(0);
    EXPECT_FALSE(allowed_by(c.token, c.client)) << c.token;
    EXPECT_EQ(log.bodies(), c.log) << c.token;
  }
}

TEST_F(Access, Except) {
  struct Case {
    const char *list;
    const char *addr;
    bool matches;
  };
  const Case cases[] = {
      {"ALL EXCEPT 10.0.0.5", "10.0.0.5", false},
      {"ALL EXCEPT 10.0.0.5", "10.0.0.6", true},
      {"all except 10.0.0.5", "10.0.0.5", false},
      // P Q EXCEPT R S: in P or Q, and in neither R nor S.
      {"10.0.0. 10.1.0. EXCEPT 10.0.0.5 10.1.0.7", "10.0.0.4", true},
      {"10.0.0. 10.1.0. EXCEPT 10.0.0.5 10.1.0.7", "10.1.0.4", true},
      {"10.0.0. 10.1.0. EXCEPT 10.0.0.5 10.1.0.7", "10.0.0.5", false},
      {"10.0.0. 10.1.0. EXCEPT 10.0.0.5 10.1.0.7", "10.1.0.7", false},
      {"10.0.0. 10.1.0. EXCEPT 10.0.0.5 10.1.0.7", "10.2.0.1", false},
      // P EXCEPT R EXCEPT T: in P and not in (R but not in T).
      {"10. EXCEPT 10.0. EXCEPT 10.0.0.5", "10.0.0.5", true},
      {"10. EXCEPT 10.0. EXCEPT 10.0.0.5", "10.0.0.6", false},
      {"10. EXCEPT 10.0. EXCEPT 10.0.0.5", "10.1.0.1", true},
      {"10. EXCEPT 10.0. EXCEPT 10.0.0.5", "11.0.0.5", false},
      // A list that starts with EXCEPT matches nobody; an empty exception excludes nobody.
      {"EXCEPT 10.0.0.5", "10.0.0.6", false},
      {"ALL EXCEPT", "10.0.0.6", true},
      // Separators: any run of commas, spaces and tabs.
      {",10.0.0.5,, \t10.0.0.6 ,", "10.0.0.6", true},
      {"10.0.0.5,EXCEPT,10.0.0.5", "10.0.0.5", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(allowed_by(c.list, {"", c.addr}), c.matches) << c.list << " against " << c.addr;
  }
}

TEST_F(Access, TheTwoListsDecideInOrder) {
  struct Case {
    const char *deny;
    const char *allow;
    const char *addr;
    bool allowed;
  };
  const Case cases[] = {
      {nullptr, nullptr, "192.0.2.1", true},
      {"", "", "192.0.2.1", true},
      // The allow list alone admits what it matches.
      {nullptr, "192.0.2.1", "192.0.2.1", true},
      {"", "192.0.2.1", "192.0.2.2", false},
      // The deny list alone refuses what it matches.
      {"192.0.2.1", nullptr, "192.0.2.1", false},
      {"192.0.2.1", "", "192.0.2.2", true},
      // Both: the allow list wins, then the deny list refuses, and the rest are admitted.
      {"ALL", "192.168.1.", "192.168.1.20", true},
      {"ALL", "192.168.1.", "192.168.2.20", false},
      {"192.0.2.1", "192.0.2.1", "192.0.2.1", true},
      {"192.0.2.9", "192.0.2.1", "192.0.2.2", true},
      // The loopback client passes the allow list but not a deny list that names it.
      {nullptr, "192.0.2.1", "127.0.0.1", true},
      {"192.0.2.1", "192.0.2.1", "127.0.0.1", true},
      {"ALL", nullptr, "127.0.0.1", false},
      {"ALL", "127.0.0.1", "127.0.0.1", false},
      {"127.", "192.0.2.1", "127.0.0.2", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(allow_access(c.deny, c.allow, "", c.addr), c.allowed ? 1 : 0)
        << "deny " << (c.deny ? c.deny : "(null)") << ", allow " << (c.allow ? c.allow : "(null)")
        << ", client " << c.addr;
  }
}

TEST_F(Access, ListsAreNotChanged) {
  char allow[] = "10.0.0.0/255.0.0.0, fred EXCEPT 10.0.0.5";
  char deny[] = "ALL";
  const std::string before_allow = allow;
  EXPECT_EQ(allow_access(deny, allow, "fred", "10.0.0.6"), 1);
  EXPECT_EQ(allow_access(deny, allow, "george", "10.0.0.5"), 0);
  EXPECT_EQ(allow, before_allow);
  EXPECT_STREQ(deny, "ALL");
}

// Without memory for the copy of a list the client is refused, never let through.
TEST_F(Access, OutOfMemoryRefuses) {
  SKIP_WITHOUT_FAILING_MALLOC();
  const char *deny = "192.0.2.200, 192.0.2.201, 192.0.2.202";  // does not name the client
  for (long served = 0;; served++) {
    zelko_test::LogCapture log(0);
    DEBUG(0, ("start\n"));  // opens the log before the heap runs out
    failing_malloc::fail_after(served);
    const int allowed = allow_access(deny, nullptr, "fred", "192.0.2.1");
    failing_malloc::reset();
    if (allowed == 1) {
      EXPECT_EQ(log.bodies(), "start\n") << served;
      EXPECT_GT(served, 0);
      break;
    }
    EXPECT_EQ(log.bodies(), "start\nallow_access: out of memory\n") << served;
    ASSERT_LT(served, 100);
  }
}

TEST_F(Access, CheckAccessWithoutListsLooksNothingUp) {
  zelko_test::LoopbackConnection conn;
  zelko_test::LogCapture log(10);
  EXPECT_EQ(check_access(conn.server, nullptr, nullptr), 1);
  EXPECT_EQ(check_access(conn.server, "", ""), 1);
  EXPECT_EQ(hosts.reverse_lookups, 0);
  EXPECT_TRUE(hosts.asked.empty());
  EXPECT_EQ(log.text(), "");
}

TEST_F(Access, CheckAccessMatchesTheConnectedClient) {
  // The loopback client resolves to "fred" and back.
  hosts.addresses["fred"] = "127.0.0.1";
  struct Case {
    const char *allow;
    const char *deny;
    bool allowed;
  };
  const Case cases[] = {
      {"192.0.2.1", nullptr, true},  // the loopback rule
      {nullptr, "192.0.2.1", true},  {"192.0.2.1", "LOCAL", false},      {nullptr, "fred", false},
      {nullptr, "127.0.0.1", false}, {nullptr, "ALL EXCEPT fred", true},
  };
  for (const Case &c : cases) {
    zelko::sockets::reset();  // forget the cached client of the previous connection
    zelko_test::LoopbackConnection conn;
    zelko_test::LogCapture log(2);
    EXPECT_EQ(check_access(conn.server, c.allow, c.deny), c.allowed ? 1 : 0)
        << (c.allow ? c.allow : "(null)") << " / " << (c.deny ? c.deny : "(null)");
    EXPECT_EQ(log.bodies(), c.allowed ? "Allowed connection from fred (127.0.0.1)\n"
                                      : "Denied connection from fred (127.0.0.1)\n");
  }
}

TEST_F(Access, CheckAccessDenialIsLoggedAtLevelZero) {
  zelko_test::LoopbackConnection conn;
  zelko_test::LogCapture log(0);
  // Without a reverse entry the client's name is its address.
  EXPECT_EQ(check_access(conn.server, nullptr, "127.0.0.1"), 0);
  EXPECT_EQ(check_access(conn.server, nullptr, "192.0.2.1"), 1);
  EXPECT_EQ(log.bodies(), "Denied connection from 127.0.0.1 (127.0.0.1)\n");
}

}  // namespace
