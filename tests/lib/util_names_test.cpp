// Names and addresses: NetBIOS names encoded and decoded (with scopes, compression pointers
// and the bounds of received packets), DNS names cut to NetBIOS names, address parsing, host
// lookups against a resolver of the test's own and the system's, and this machine's names.

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lib/child.h"
#include "lib/failing_malloc.h"
#include "lib/util_names_internal.h"
#include "support/capture.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/util_names.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::LogCapture;

class Names : public ::testing::Test {
 protected:
  void SetUp() override { zelko::names::reset(); }
  void TearDown() override { zelko::names::reset(); }
};

// The encoded first label of a 16-byte name.
std::string half_ascii(const std::string &name16) {
  // Each byte is split into its high and low nibble and each nibble is added to 'A', so 16 bytes
  // become 32 letters in A to P. For example 'F' (0x46) gives "EG" and a space (0x20) gives "CA".
  std::string out;
  for (unsigned char c : name16) {
    out += static_cast<char>('A' + (c >> 4));
    out += static_cast<char>('A' + (c & 0x0F));
  }
  return out;
}

// Wraps name_mangle in a std::string of the returned length, so the length byte and the zero bytes
// inside the encoding are kept. The length can also be written to len for checks.
std::string mangled(const char *name, char type, int *len = nullptr) {
  char out[ENCODED_NAME_MAX];
  const int n = name_mangle(name, out, type);
  if (len != nullptr) *len = n;
  return std::string(out, static_cast<size_t>(n));
}

// ---------------------------------------------------------------------------------------------
// name_mangle

TEST_F(Names, MangleWithoutScope) {
  // name16 is the 16-byte form before encoding: the name upper-cased, padded with spaces or cut to
  // 15 bytes, then the type byte. "*" is padded with zeros instead, and its type is not used.
  struct Case {
    const char *name;
    char type;
    std::string name16;
  };
  const std::vector<Case> cases = {
      {"FRED", 0x20, std::string("FRED           ") + '\x20'},
      {"fred", 0x20, std::string("FRED           ") + '\x20'},  // upper-cased
      {"WORKGROUP", 0x1D, std::string("WORKGROUP      ") + '\x1D'},
      {"AVERYLONGNAMEOFMORETHAN15", 0x00, std::string("AVERYLONGNAMEOF") + '\0'},
      {"", 0x03, std::string(15, ' ') + '\x03'},
      {"*", 0x20, std::string("*") + std::string(15, '\0')},  // type ignored
  };
  for (const Case &c : cases) {
    int len = 0;
    const std::string out = mangled(c.name, c.type, &len);
    // Without a scope every name encodes to the same size: the length byte 0x20, 32 letters and a
    // final zero.
    EXPECT_EQ(len, ENCODED_NAME_NO_SCOPE) << c.name;
    EXPECT_EQ(out, std::string("\x20") + half_ascii(c.name16) + std::string(1, '\0')) << c.name;
  }
  // Worked example: F=0x46 "EG", R=0x52 "FC", E=0x45 "EF", D=0x44 "EE", then eleven spaces "CA"
  // and type 0x20 "CA".
  EXPECT_EQ(mangled("FRED", 0x20),
            "\x20"
            "EGFCEFEECACACACACACACACACACACACA" +
                std::string(1, '\0'));
  // '*' is 0x2A, which gives "CK", and each of its fifteen zero bytes gives "AA".
  EXPECT_EQ(mangled("*", 0x00).substr(1, 32), "CK" + std::string(30, 'A'));
}

TEST_F(Names, MangleWithScope) {
  // The scope is written straight into the global_scope buffer, so name_mangle picks it up with no
  // parameter.
  safe_strcpy(global_scope, "corp.example", sizeof(pstring) - 1);
  int len = 0;
  const std::string out = mangled("FRED", 0x20, &len);
  // 47 = 34 + (1 + 4) + (1 + 7): each scope label adds its length byte and its text. The shared
  // final zero is already counted in the 34.
  EXPECT_EQ(len, 47);
  // The scope labels start at offset 33, where the first label's final zero would otherwise be.
  EXPECT_EQ(out.substr(33), std::string("\x04"
                                        "corp\x07"
                                        "example") +
                                std::string(1, '\0'));
  // name_len walks the same labels back and must agree with the length the mangler returned.
  EXPECT_EQ(name_len(out.data(), out.size()), 47);
}

// The encoded name never passes 79 bytes: the labels that would are left out and the name
// ends before them. Nothing is written past the limit.
TEST_F(Names, MangleStopsTheScopeAtTheLimit) {
  const std::string label44(44, 'a');  // 34 + 1 + 44 = 79: the longest one-label scope
  struct Case {
    std::string scope;
    std::string encoded_scope;  // the labels written after the first one
  };
  // Worked limits: a 45-byte label would make 34 + 46 = 80, so it is dropped. "corp." plus 40 x's
  // gives 34 + 5 + 41 = 80, so only "corp" is kept. An over-long or empty label ends the scope
  // there, and no later label is written even if it would fit.
  const std::vector<Case> cases = {
      {label44, "\x2c" + label44},
      {label44 + "b", ""},  // 80 bytes
      {"corp." + std::string(40, 'x'),
       "\x04"
       "corp"},
      {"corp." + std::string(38, 'x'),
       "\x04"
       "corp\x26" +
           std::string(38, 'x')},  // exactly 79
      {std::string(64, 'y'), ""},  // over 63
      {std::string(300, 'z') + ".corp", ""},
      {".corp", ""},  // an empty label ends the name
      {"corp..example",
       "\x04"
       "corp"},
      {"corp.",
       "\x04"
       "corp"},
  };
  for (const Case &c : cases) {
    safe_strcpy(global_scope, c.scope.c_str(), sizeof(pstring) - 1);
    // The buffer is bigger than ENCODED_NAME_MAX and filled with 0xEE, so any byte written past
    // the limit shows up in the loop below.
    std::array<char, ENCODED_NAME_MAX + 64> out;
    out.fill('\xEE');
    LogCapture log(0);
    const int len = name_mangle("FRED", out.data(), 0x20);
    const std::string expected = c.encoded_scope + std::string(1, '\0');
    EXPECT_EQ(len, ENCODED_NAME_NO_SCOPE + static_cast<int>(c.encoded_scope.size())) << c.scope;
    EXPECT_LE(len, ENCODED_NAME_MAX);
    // Checks from offset 33, where the first label ends, up to and including the final zero that
    // closes the shortened name.
    EXPECT_EQ(std::string(out.data() + 33, expected.size()), expected) << c.scope;
    for (size_t i = ENCODED_NAME_MAX; i < out.size(); i++) {
      ASSERT_EQ(out[i], '\xEE') << "written past the limit at " << i << " for " << c.scope;
    }
  }
}

TEST_F(Names, MangleLogsTheScopeItCuts) {
  // The second label is 64 bytes, more than the 63 a label may hold, so it is the one that gets
  // cut and logged.
  safe_strcpy(global_scope, ("corp." + std::string(64, 'y')).c_str(), sizeof(pstring) - 1);
  LogCapture log(0);
  char out[ENCODED_NAME_MAX];
  name_mangle("FRED", out, 0x20);
  EXPECT_NE(log.text().find("passes the limit of an encoded name"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// name_len

TEST_F(Names, NameLenWalksLabelsWithinTheBounds) {
  // name_len returns the whole encoded size including the final zero, or 2 for a pointer. It
  // returns 0 when any byte it needs lies past len or the total would pass 79.
  struct Case {
    std::string bytes;
    size_t len;  // readable bytes
    int expected;
  };
  const std::string plain = mangled("FRED", 0x20);
  const std::string long_labels = std::string("\x3F") + std::string(63, 'a') + "\x0E" +
                                  std::string(14, 'b') + std::string(1, '\0');  // 64 + 15 + 1
  // Worked cases: 0x40 is a count, not a pointer, since only bytes with both top bits set are
  // treated as pointers, and 1 + 64 + 1 = 0x42 fits. 0x50 gives 82, which is over the limit. 0xFF
  // 0xFF counts as a pointer.
  const std::vector<Case> cases = {
      {plain, plain.size(), 34},
      {plain, plain.size() + 10, 34},  // bytes after the name are not read
      {plain, plain.size() - 1, 0},    // the final zero lies past the packet
      {std::string(1, '\0'), 1, 1},    // the empty name
      {"\xC0\x0C", 2, 2},              // compression pointer
      {"\xFF\xFF", 2, 2},
      {"\xC0", 1, 0},  // pointer cut by the end of the packet
      {"", 0, 0},
      {long_labels, long_labels.size(), 0},  // 80 bytes
      {long_labels.substr(0, 64) + std::string(1, '\0'), 65, 65},
      {"\x40" + std::string(0x40, 'q') + std::string(1, '\0'), 0x42, 0x42},
      {"\x50" + std::string(0x50, 'q') + std::string(1, '\0'), 0x52, 0},  // one label past 79
      {"\xBF" + std::string(300, 'q'), 301, 0},
      {"\x05"
       "abc",
       4, 0},  // the label itself runs past the packet
  };
  for (const Case &c : cases) {
    // Copied to a block of exactly the readable size, so that a read past it is caught.
    std::vector<char> block(c.bytes.begin(), c.bytes.begin() + std::min(c.len, c.bytes.size()));
    // When len is larger than the bytes, the block is padded with zeros. These zeros must not
    // change the result, as in the plain.size() + 10 case.
    block.resize(c.len);
    EXPECT_EQ(name_len(block.data(), block.size()), c.expected) << testing::PrintToString(c.bytes);
  }
}

// ---------------------------------------------------------------------------------------------
// name_extract

// A packet with the encoded name at name_at and a compression pointer to it at ptr_at.
std::vector<char> packet_with_pointer(size_t size, size_t name_at, size_t ptr_at,
                                      const std::string &name) {
  // Filler bytes of 0x11 surround the name. The pointer is 0xC0 joined with a 14-bit offset: the
  // high bits go in the first byte and the low eight bits in the second. The caller must keep the
  // name and both pointer bytes inside size.
  std::vector<char> packet(size, '\x11');
  std::memcpy(packet.data() + name_at, name.data(), name.size());
  packet[ptr_at] = static_cast<char>(0xC0 | (name_at >> 8));
  packet[ptr_at + 1] = static_cast<char>(name_at & 0xFF);
  return packet;
}

TEST_F(Names, ExtractDecodesTheFirstLabel) {
  const std::string encoded = mangled("fred", 0x20);
  // Twelve leading zero bytes place the name at offset 12, the size of a DNS header. The return
  // value is the name's type byte, and the name comes back as 16 decoded characters.
  std::vector<char> packet(12, '\0');
  packet.insert(packet.end(), encoded.begin(), encoded.end());
  pstring name;
  EXPECT_EQ(name_extract(packet.data(), packet.size(), 12, name), 0x20);
  EXPECT_EQ(std::string(name), std::string("FRED           \x20"));

  // At offset 13 the first encoded letter is read as a label count. The extraction fails and
  // returns 0.
  EXPECT_EQ(name_extract(packet.data(), packet.size(), 12 + 1, name), 0);  // inside the name
}

TEST_F(Names, ExtractFollowsPointersUpTo50BytesAway) {
  const std::string encoded = mangled("SERVER", 0x1B);
  struct Case {
    size_t name_at;
    size_t ptr_at;
    int expected;
  };
  // A pointer may reach at most 50 bytes from its own position, in either direction. With the
  // pointer at 60, names at 10 and at 110 work, while names at 9 or 111 would not.
  const std::vector<Case> cases = {
      {10, 60, 0x1B},   // 50 back
      {10, 61, 0},      // 51 back
      {110, 60, 0x1B},  // 50 ahead
      {111, 60, 0},     // 51 ahead
  };
  for (const Case &c : cases) {
    const auto packet = packet_with_pointer(200, c.name_at, c.ptr_at, encoded);
    // The name starts as "stale" to show that a failed extraction still overwrites it with an
    // empty string.
    pstring name = "stale";
    EXPECT_EQ(name_extract(packet.data(), packet.size(), static_cast<int>(c.ptr_at), name),
              c.expected)
        << c.name_at << " from " << c.ptr_at;
    EXPECT_EQ(std::string(name), c.expected != 0 ? std::string("SERVER         \x1B") : "");
  }
}

TEST_F(Names, ExtractRefusesWhatLiesOutsideThePacket) {
  const std::string encoded = mangled("SERVER", 0x20);
  pstring name;
  // Offsets outside the packet.
  std::vector<char> packet(encoded.begin(), encoded.end());
  EXPECT_EQ(name_extract(packet.data(), packet.size(), -1, name), 0);
  EXPECT_EQ(name_extract(packet.data(), packet.size(), static_cast<int>(packet.size()), name), 0);
  // A pointer whose second byte is past the end.
  std::vector<char> cut = {'\x01', '\x02', '\xC0'};
  EXPECT_EQ(name_extract(cut.data(), cut.size(), 2, name), 0);
  // A pointer to an offset past the end, and one to a name that the packet's end cuts.
  auto beyond = packet_with_pointer(40, 0, 38, "");
  beyond[38] = '\xC0';
  beyond[39] = 45;
  EXPECT_EQ(name_extract(beyond.data(), beyond.size(), 38, name), 0);
  // The name sits at 20 with the pointer at 0, within the 50-byte reach. Cutting the last byte
  // removes the zero that ends the name.
  auto truncated = packet_with_pointer(60, 20, 0, encoded);
  truncated.resize(20 + encoded.size() - 1);  // the final zero is gone
  EXPECT_EQ(name_extract(truncated.data(), truncated.size(), 0, name), 0);
  EXPECT_STREQ(name, "");
  // The same name at the end of a packet that holds it whole.
  truncated.push_back('\0');
  EXPECT_EQ(name_extract(truncated.data(), truncated.size(), 0, name), 0x20);
}

TEST_F(Names, ExtractRefusesMalformedLabels) {
  struct Case {
    std::string label;
    int expected;
  };
  // The first label is decoded two letters per byte, and the value returned is the last byte
  // decoded. "BB" gives 0x11 and "EB" gives 'A'. An odd count, a zero-byte result, a letter
  // outside A to P, a count of 31 or more bytes, or a count byte of 0x80 or above all give 0.
  const std::vector<Case> cases = {
      {"\x3E" + std::string(62, 'A'), 0},     // 31 bytes
      {"\x3C" + std::string(60, 'B'), 0x11},  // 30 bytes
      {"\x01"
       "A",
       0},  // 0 bytes
      {"\x02"
       "EB",
       0x41},  // 1 byte: 'A'
      {"\x04"
       "EBQA",
       0},  // Q is outside A to P
      {"\x04"
       "EB@A",
       0},
      {"\x80" + std::string(0x7F, 'A'), 0},  // negative count
  };
  for (const Case &c : cases) {
    std::vector<char> packet(c.label.begin(), c.label.end());
    packet.push_back('\0');
    pstring name = "stale";
    EXPECT_EQ(name_extract(packet.data(), packet.size(), 0, name), c.expected)
        << testing::PrintToString(c.label);
    if (c.expected == 0) {
      EXPECT_STREQ(name, "");
    }
  }
}

TEST_F(Names, ExtractRoundTripsEveryTypeWithAndWithoutScope) {
  for (const char *scope : {"", "corp.example"}) {
    safe_strcpy(global_scope, scope, sizeof(pstring) - 1);
    // Type 0 is left out. Types of 0x80 and above come back as negative values, because the result
    // is compared as a signed char.
    for (int type = 1; type < 256; type++) {
      // The type byte goes through the case map like the name's characters.
      const char upper_type = static_cast<char>(upper_char_map[type]);
      const std::string encoded = mangled("ROUNDTRIP", static_cast<char>(type));
      pstring name;
      EXPECT_EQ(name_extract(encoded.data(), encoded.size(), 0, name),
                static_cast<signed char>(upper_type));
      // Only the first 16 characters are compared, so the scope is not part of what comes back.
      EXPECT_EQ(std::string(name, 16), std::string("ROUNDTRIP      ") + upper_type);
    }
  }
}

TEST_F(Names, PointerLogBoundedByThePacket) {
  // The target text has no NUL before the packet's end; the log must stop there.
  std::vector<char> packet = {'\xC0', '\x02', 'A', 'B'};
  LogCapture log(5);
  pstring name;
  EXPECT_EQ(name_extract(packet.data(), packet.size(), 0, name), 0);
  EXPECT_NE(log.bodies().find("name ptr to pos 2 from 0 is AB\n"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// dns_to_netbios_name, addresses

TEST_F(Names, DnsToNetbiosName) {
  // The name is cut to 15 characters and then cut at the last dot among those characters. For
  // example "a.b.c.d.e.f.g.h.i" becomes "a.b.c.d.e.f.g.h" and then "a.b.c.d.e.f.g". A leading dot
  // leaves nothing.
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"host.example.com", "host.example"},  // host.example.co, cut at its last dot
      {"host", "host"},
      {"averyveryverylonghostname.example", "averyveryverylo"},
      {"a.b.c.d.e.f.g.h.i", "a.b.c.d.e.f.g"},
      {".leading", ""},
      {"", ""},
  };
  for (const auto &[dns, netbios] : cases)
    EXPECT_STREQ(dns_to_netbios_name(dns), netbios) << dns;
  // A dot that an earlier, longer name left in the static buffer is not a cut.
  dns_to_netbios_name("a.b.c.d.e.f.g.h.i");
  // The result lives in a static buffer. The first call leaves dots beyond the end of "host.ab",
  // and only dots within the new name may count as the cut.
  EXPECT_STREQ(dns_to_netbios_name("host.ab"), "host");
}

TEST_F(Names, IsIpaddress) {
  // These cases accept any non-empty text made only of digits and dots with at least one dot, even
  // "." and "1.2.3.4.5". Spaces, a newline or letters make the result 0.
  const std::vector<std::pair<const char *, int>> cases = {
      {"1.2.3.4", 1},   {"123", 0}, {"1.2.3.x", 0},  {"", 0},          {".", 1},
      {"1.2.3.4.5", 1}, {"10.", 1}, {" 1.2.3.4", 0}, {"1.2.3.4\n", 0}, {"host.example", 0},
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(is_ipaddress(text), expected) << text;
}

// A resolver of the test's own: a table of entries, looked up by exact name.
struct FakeHost {
  std::string official;
  std::vector<std::string> addresses;
};
// These globals are shared by the fake resolver functions and the tests. FakeResolver::SetUp
// clears them before each test.
std::map<std::string, FakeHost> fake_hosts;
std::vector<std::string> asked_names;
std::string fake_host_name;
bool host_name_fails = false;

// Owns the storage behind the hostent: h_name points into name, and h_addr_list points into list,
// whose entries point into addrs. There is a single fake_entry, so every lookup overwrites the
// entry returned by the one before.
struct HostEntry {
  hostent entry{};
  std::string name;
  std::vector<in_addr> addrs;
  std::vector<char *> list;
};
HostEntry fake_entry;

hostent *fake_by_name(const char *name) {
  // Every name asked is recorded, so tests can check the order of case retries.
  asked_names.emplace_back(name);
  const auto found = fake_hosts.find(name);
  if (found == fake_hosts.end()) return nullptr;
  fake_entry.name = found->second.official;
  fake_entry.addrs.clear();
  for (const std::string &a : found->second.addresses) {
    in_addr addr{};
    // The result of inet_aton is not checked. The table holds only valid addresses.
    inet_aton(a.c_str(), &addr);
    fake_entry.addrs.push_back(addr);
  }
  fake_entry.list.clear();
  // The pointers are taken only after addrs is complete, because a later push_back could move its
  // elements.
  for (in_addr &addr : fake_entry.addrs)
    fake_entry.list.push_back(reinterpret_cast<char *>(&addr));
  // A null pointer ends h_addr_list.
  fake_entry.list.push_back(nullptr);
  fake_entry.entry.h_name = fake_entry.name.data();
  fake_entry.entry.h_addrtype = AF_INET;
  fake_entry.entry.h_length = 4;
  fake_entry.entry.h_addr_list = fake_entry.list.data();
  return &fake_entry.entry;
}

// Reverse lookups always fail.
hostent *no_reverse(const void *, socklen_t, int) {
  return nullptr;
}

int fake_gethostname(char *name, size_t len) {
  if (host_name_fails) return -1;
  std::strncpy(name, fake_host_name.c_str(), len);
  return 0;
}

class FakeResolver : public Names {
 protected:
  void SetUp() override {
    Names::SetUp();
    fake_hosts.clear();
    asked_names.clear();
    fake_host_name.clear();
    host_name_fails = false;
    // The resolver is set as three functions: lookup by name, lookup by address and gethostname.
    zelko::names::set_resolver({fake_by_name, no_reverse, fake_gethostname});
  }
};

uint32_t ip(const char *text) {
  // inet_addr returns the address in network byte order. It also returns 0xFFFFFFFF for text it
  // refuses.
  return inet_addr(text);
}

TEST_F(FakeResolver, InterpretAddr) {
  fake_hosts["server"] = {"server", {"192.168.1.5", "10.0.0.1"}};
  fake_hosts["noaddr"] = {"noaddr", {}};
  fake_hosts["broadcast"] = {"broadcast", {"255.255.255.255"}};
  const std::vector<std::pair<const char *, uint32_t>> cases = {
      {"0.0.0.0", 0},
      {"255.255.255.255", 0xFFFFFFFFu},
      {"192.168.1.5", ip("192.168.1.5")},
      {"1.2.3.4.5", 0},  // the parser refuses it
      {"999.1.1.1", 0},
      {"server", ip("192.168.1.5")},  // first address
      {"SERVER", ip("192.168.1.5")},  // found in lower case
      {"unknown", 0},
      {"noaddr", 0},
      {"broadcast", 0},  // the parser's failure value, whatever its source
  };
  for (const auto &[text, expected] : cases)
    EXPECT_EQ(interpret_addr(text), expected) << text;
  // interpret_addr2 returns a pointer to an in_addr, which holds 0 when the lookup fails.
  EXPECT_EQ(interpret_addr2("10.1.2.3")->s_addr, ip("10.1.2.3"));
  EXPECT_EQ(interpret_addr2("unknown")->s_addr, 0u);
}

TEST_F(FakeResolver, InterpretAddrMessages) {
  fake_hosts["noaddr"] = {"noaddr", {}};
  LogCapture log(3);
  interpret_addr("unknown");
  interpret_addr("noaddr");
  EXPECT_EQ(log.bodies(),
            "Get_Hostbyname: Unknown host. unknown\n"
            "Get_Hostbyname: host address is invalid for host noaddr\n");
}

// zero_ip is 1 only for 0.0.0.0.
TEST_F(Names, ZeroIpAndSameNet) {
  EXPECT_EQ(zero_ip(in_addr{ip("0.0.0.0")}), 1);
  EXPECT_EQ(zero_ip(in_addr{ip("0.0.0.1")}), 0);
  struct Case {
    const char *a, *b, *mask;
    int expected;
  };
  const std::vector<Case> cases = {
      {"192.168.1.5", "192.168.1.200", "255.255.255.0", 1},
      {"192.168.1.5", "192.168.2.5", "255.255.255.0", 0},
      {"192.168.1.5", "192.168.2.5", "255.255.0.0", 1},
      {"10.0.0.1", "11.0.0.1", "0.0.0.0", 1},
      {"10.0.0.1", "10.0.0.2", "255.255.255.255", 0},
      {"10.0.0.129", "10.0.0.130", "255.255.255.128", 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(same_net(in_addr{ip(c.a)}, in_addr{ip(c.b)}, in_addr{ip(c.mask)}), c.expected)
        << c.a << " " << c.b << " " << c.mask;
  }
}

// ---------------------------------------------------------------------------------------------
// Hosts

TEST_F(FakeResolver, GetHostbynameTriesTheNameThenLowerThenUpperCase) {
  fake_hosts["MixedCase"] = {"MixedCase", {"10.0.0.1"}};
  fake_hosts["lower"] = {"lower", {"10.0.0.2"}};
  fake_hosts["UPPER"] = {"UPPER", {"10.0.0.3"}};
  struct Case {
    const char *name;
    std::vector<std::string> asked;
    bool found;
  };
  // The name is tried as given, then in lower case, then in upper case, and the search stops at
  // the first hit. "Nowhere" fails all three tries, which asked_names records.
  const std::vector<Case> cases = {
      {"MixedCase", {"MixedCase"}, true},
      {"LoWeR", {"LoWeR", "lower"}, true},
      {"uPPer", {"uPPer", "upper", "UPPER"}, true},
      {"Nowhere", {"Nowhere", "nowhere", "NOWHERE"}, false},
  };
  for (const Case &c : cases) {
    asked_names.clear();
    EXPECT_EQ(Get_Hostbyname(c.name) != nullptr, c.found) << c.name;
    EXPECT_EQ(asked_names, c.asked) << c.name;
  }
}

TEST_F(FakeResolver, GetHostbynameOutOfMemoryEndsWithStatusOne) {
  SKIP_WITHOUT_FAILING_MALLOC();
  LogCapture log(0);
  // Running out of memory makes the lookup end the process with status 1, so it runs in a child
  // process and only the child's exit code and log are checked.
  const int status = zelko_test::run_in_child([] {
    DEBUG(0, ("child\n"));  // opens the log while memory lasts
    // With fail_after(0), the next allocation fails.
    failing_malloc::fail_after(0);
    Get_Hostbyname("anyhost");
    // This line runs only if the lookup returns instead of ending the process.
    failing_malloc::reset();
    return 0;
  });
  EXPECT_EQ(zelko_test::exit_code(status), 1);
  EXPECT_NE(log.bodies().find("Memory allocation error in Get_Hostbyname! panic\n"),
            std::string::npos);
}

TEST_F(FakeResolver, Matchname) {
  fake_hosts["server.example"] = {"server.example", {"10.0.0.1", "10.0.0.2"}};
  fake_hosts["alias"] = {"server.example", {"10.0.0.1"}};
  fake_hosts["localhost"] = {"localhost.localdomain", {"127.0.0.1"}};
  struct Case {
    const char *name;
    const char *addr;
    int expected;
    std::string message;
  };
  // matchname looks the name up, compares the official name without regard to case, then looks for
  // the address among the returned ones. "localhost" passes the name check even though its
  // official name is "localhost.localdomain". An alias whose official name differs fails before
  // any address is checked.
  const std::vector<Case> cases = {
      {"server.example", "10.0.0.2", 1, ""},
      {"SERVER.example", "10.0.0.1", 1, ""},  // found in lower case, official name case-blind
      {"server.example", "10.0.0.3", 0, "host name/address mismatch: 10.0.0.3 != server.example\n"},
      {"alias", "10.0.0.1", 0, "host name/name mismatch: alias != server.example\n"},
      {"localhost", "127.0.0.1", 1, ""},
      {"localhost", "127.0.0.2", 0,
       "host name/address mismatch: 127.0.0.2 != localhost.localdomain\n"},
      {"gone", "10.0.0.1", 0, "Get_Hostbyname(gone): lookup failure.\n"},
  };
  for (const Case &c : cases) {
    LogCapture log(0);
    EXPECT_EQ(matchname(c.name, in_addr{ip(c.addr)}), c.expected) << c.name << " " << c.addr;
    EXPECT_EQ(log.bodies(), c.message) << c.name << " " << c.addr;
  }
}

TEST_F(FakeResolver, MyNames) {
  fake_host_name = "myhost.corp.example";
  fstring out = "stale";
  // The host name is cut at its first dot. get_myname also returns 1 when given nullptr.
  EXPECT_EQ(get_myname(out), 1);
  EXPECT_STREQ(out, "myhost");
  EXPECT_EQ(get_myname(nullptr), 1);
  EXPECT_STREQ(myhostname(), "myhost");
  fake_host_name = "other";
  // myhostname keeps the first name it gets, so a later change to the host name is not seen.
  EXPECT_STREQ(myhostname(), "myhost");  // kept once filled

  // reset clears the cached name along with the resolver, so the fake resolver must be set again.
  zelko::names::reset();
  zelko::names::set_resolver({fake_by_name, no_reverse, fake_gethostname});
  host_name_fails = true;
  LogCapture log(0);
  EXPECT_EQ(get_myname(out), 0);
  EXPECT_STREQ(out, "myhost");  // untouched
  EXPECT_STREQ(myhostname(), "");
  host_name_fails = false;
  EXPECT_STREQ(myhostname(), "other");  // a failed attempt is tried again
  // One line comes from get_myname and one from the first myhostname call. The retry that succeeds
  // logs nothing.
  EXPECT_EQ(log.bodies(), "gethostname failed\ngethostname failed\n");
}

TEST_F(Names, IsMyname) {
  // The check is case-blind against the null-terminated list in my_netbios_names, and each call
  // logs its result at level 8. With no list the answer is 0.
  LogCapture log(8);
  EXPECT_EQ(is_myname("server"), 0);  // no list yet
  std::array<char *, 3> names = {const_cast<char *>("SERVER"), const_cast<char *>("ALIAS"),
                                 nullptr};
  my_netbios_names = names.data();
  EXPECT_EQ(is_myname("server"), 1);
  EXPECT_EQ(is_myname("Alias"), 1);
  EXPECT_EQ(is_myname("other"), 0);
  EXPECT_EQ(log.bodies(),
            "is_myname(\"server\") returns 0\n"
            "is_myname(\"server\") returns 1\n"
            "is_myname(\"Alias\") returns 1\n"
            "is_myname(\"other\") returns 0\n");
}

TEST_F(Names, InterpretProtocol) {
  // Protocol names match without regard to case, and "core+" is another spelling of COREPLUS. An
  // unknown or empty name gives back the default passed in, 3.
  const std::vector<std::pair<const char *, int>> cases = {
      {"NT1", 5},      {"lanman2", 4}, {"LANMAN1", 3}, {"core", 1},
      {"COREPLUS", 2}, {"core+", 2},   {"SMB2", 3},    {"", 3},
  };
  for (const auto &[name, level] : cases)
    EXPECT_EQ(interpret_protocol(name, 3), level) << name;
  LogCapture log(0);
  interpret_protocol("SMB2", 3);
  EXPECT_EQ(log.bodies(), "Unrecognised protocol level SMB2\n");
}

// The system's resolver: the loopback name is in every host table.
TEST_F(Names, SystemResolverFindsLocalhost) {
  // This fixture sets no resolver after reset, so these calls use the system's own lookups. The
  // name from get_myname is expected to be non-empty with no dot in it.
  EXPECT_EQ(interpret_addr("localhost"), ip("127.0.0.1"));
  EXPECT_EQ(matchname("localhost", in_addr{ip("127.0.0.1")}), 1);
  fstring me;
  EXPECT_EQ(get_myname(me), 1);
  EXPECT_STRNE(me, "");
  EXPECT_EQ(std::strchr(me, '.'), nullptr);
}

}  // namespace
