// Names and addresses: the NetBIOS name encoding of the NetBIOS-over-TCP wire and its
// decoding from received packets, the cut of a DNS name to a NetBIOS name, IPv4 address
// parsing, host lookups with case retries and the forward confirmation of reverse-resolved
// names, this machine's own names, and dialect names to protocol levels.
//
// Received packets are outside input: every walk over an encoded name is bounded by the
// packet's length and by the 79-byte limit that the rest of the library relies on, and a
// compression pointer is followed only to an offset inside the packet.
//
// All lookups go through one resolver record (the system's unless a test installs another),
// so the socket layer's reverse lookup and the tests share one seam.

#include "zelko/util_names.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "util_names_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/slprintf.h"
#include "zelko/system.h"
#include "zelko/util_str.h"

// ---- Variables the API names. ----
pstring global_scope = "";
char **my_netbios_names = nullptr;
// ---- End of the variables the API names. ----

namespace {

// The 16-byte name before encoding: 15 characters padded with spaces, then the type.
constexpr size_t kNetbiosNameLen = 16;
constexpr size_t kNetbiosNameChars = 15;
// The first label of an encoded name: its length byte, then two characters per name byte.
constexpr unsigned char kFirstLabelLen = 2 * kNetbiosNameLen;
// Where the scope labels start: after the length byte and the 32 characters.
constexpr size_t kScopeOffset = 1 + kFirstLabelLen;
static_assert(kScopeOffset + 1 == ENCODED_NAME_NO_SCOPE);
static_assert(ENCODED_NAME_NO_SCOPE <= ENCODED_NAME_MAX);
// Both top bits of a name's first byte mark a compression pointer; the low 14 bits of it and
// the next byte are the offset.
constexpr unsigned char kPointerMark = 0xC0;
constexpr unsigned kPointerOffsetMask = 0x3FFF;
constexpr size_t kPointerLen = 2;
// A compression pointer is followed only this far from the name that holds it.
constexpr long kMaxPointerDistance = 50;
// A decoded first label holds 1 to 30 bytes.
constexpr int kMaxDecodedBytes = 30;

int system_host_name(char *name, size_t len) {
  return ::gethostname(name, len);
}

constexpr zelko::names::Resolver kSystemResolver{sys_gethostbyname, ::gethostbyaddr,
                                                 system_host_name};

struct NamesState {
  std::array<char, kNetbiosNameLen> netbios_name{};  // dns_to_netbios_name's result
  struct in_addr addr2 {};                           // interpret_addr2's result
  fstring my_host_name = "";                         // myhostname's result, kept once filled
  zelko::names::Resolver resolver = kSystemResolver;
};
NamesState state;

bool is_pointer(unsigned char first) {
  return (first & kPointerMark) == kPointerMark;
}

bool is_encoding_char(unsigned char c) {
  return c >= 'A' && c <= 'P';
}

// The offset in buf of the name at ofs (ofs < buf_len), following a compression pointer; -1
// when the pointer or its target lies outside the packet.
long name_ptr(const unsigned char *buf, size_t buf_len, size_t ofs) {
  assert(ofs < buf_len);
  if (!is_pointer(buf[ofs])) return static_cast<long>(ofs);
  if (ofs + 1 >= buf_len) return -1;
  const size_t target =
      ((static_cast<unsigned>(buf[ofs]) << 8) | buf[ofs + 1]) & kPointerOffsetMask;
  if (target >= buf_len) return -1;
  const char *text = reinterpret_cast<const char *>(buf + target);
  DEBUG(5, ("name ptr to pos %d from %d is %.*s\n", static_cast<int>(target), static_cast<int>(ofs),
            static_cast<int>(strnlen(text, buf_len - target)), text));
  return static_cast<long>(target);
}

// Decodes the first label of the encoded name at in into out; the name type, or 0 with out
// empty. The caller has checked that the whole first label lies inside the packet.
int name_interpret(const unsigned char *in, char *out) {
  const int count = static_cast<signed char>(in[0]) / 2;
  out[0] = '\0';
  if (count < 1 || count > kMaxDecodedBytes) return 0;
  for (int i = 0; i < count; i++) {
    const unsigned char high = in[1 + 2 * i];
    const unsigned char low = in[2 + 2 * i];
    if (!is_encoding_char(high) || !is_encoding_char(low)) {
      out[0] = '\0';
      return 0;
    }
    out[i] = static_cast<char>(((high - 'A') << 4) | (low - 'A'));
  }
  out[count] = '\0';
  return static_cast<signed char>(out[count - 1]);
}

// Writes the dot-separated labels of scope from Out[pos] on, each a length byte and its
// characters, stopping at an empty label or at one that would pass the limits; returns the
// position of the final zero byte.
size_t write_scope(std::string_view scope, char *Out, size_t pos) {
  while (!scope.empty()) {
    const size_t dot = scope.find('.');
    const std::string_view label = scope.substr(0, dot);
    if (label.empty()) break;
    // The label's length byte, its characters and the final zero must stay within the limit.
    if (label.size() > SCOPE_LABEL_MAX || pos + 1 + label.size() + 1 > ENCODED_NAME_MAX) {
      DEBUG(0, ("name_mangle: scope %s passes the limit of an encoded name; it ends before %.*s\n",
                global_scope, static_cast<int>(label.size()), label.data()));
      break;
    }
    Out[pos++] = static_cast<char>(label.size());
    std::memcpy(Out + pos, label.data(), label.size());
    pos += label.size();
    if (dot == std::string_view::npos) break;
    scope.remove_prefix(dot + 1);
  }
  return pos;
}

struct ProtocolName {
  const char *name;
  int level;
};
// Tested in this order.
constexpr std::array<ProtocolName, 6> kProtocols = {{
    {"NT1", PROTOCOL_NT1},
    {"LANMAN2", PROTOCOL_LANMAN2},
    {"LANMAN1", PROTOCOL_LANMAN1},
    {"CORE", PROTOCOL_CORE},
    {"COREPLUS", PROTOCOL_COREPLUS},
    {"CORE+", PROTOCOL_COREPLUS},
}};

}  // namespace

namespace zelko::names {

Resolver system_resolver() {
  return kSystemResolver;
}

void set_resolver(const Resolver &resolver) {
  state.resolver = resolver;
}

struct hostent *reverse_lookup(struct in_addr addr) {
  return state.resolver.by_addr(&addr, sizeof(addr), AF_INET);
}

bool read_host_name(char *name, size_t size) {
  assert(size > 0);
  if (state.resolver.host_name(name, size) == -1) return false;
  // The call need not terminate a name that fills the buffer.
  name[size - 1] = '\0';
  return true;
}

void reset() {
  global_scope[0] = '\0';
  my_netbios_names = nullptr;
  state = NamesState{};
}

}  // namespace zelko::names

extern "C" int name_mangle(const char *In, char *Out, char name_type) {
  // Room for the 15 characters, the type byte and the formatter's terminating NUL.
  char name[kNetbiosNameLen + 4] = {};
  if (std::strcmp(In, "*") == 0) {
    name[0] = '*';
  } else {
    slprintf(name, sizeof(name) - 1, "%-15.15s%c", In, name_type);
  }

  Out[0] = static_cast<char>(kFirstLabelLen);
  char *p = Out + 1;
  for (size_t i = 0; i < kNetbiosNameLen; i++) {
    const unsigned char c = upper_char_map[static_cast<unsigned char>(name[i])];
    *p++ = static_cast<char>('A' + (c >> 4));
    *p++ = static_cast<char>('A' + (c & 0x0F));
  }
  const size_t end = write_scope(global_scope, Out, kScopeOffset);
  Out[end] = '\0';
  return name_len(Out, ENCODED_NAME_MAX);
}

extern "C" int name_len(const char *s, size_t len) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(s);
  if (len == 0) return 0;
  if (is_pointer(bytes[0])) return len >= kPointerLen ? static_cast<int>(kPointerLen) : 0;
  // Walk the labels; pos is where the next length byte (or the final zero) stands and the
  // name's length is pos + 1, which never passes the limit.
  size_t pos = 0;
  while (pos < len && bytes[pos] != 0) {
    pos += bytes[pos] + 1u;
    if (pos + 1 > ENCODED_NAME_MAX) return 0;
  }
  if (pos >= len) return 0;
  return static_cast<int>(pos + 1);
}

extern "C" int name_extract(const char *buf, size_t buf_len, int ofs, char *name) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(buf);
  name[0] = '\0';
  if (ofs < 0 || static_cast<size_t>(ofs) >= buf_len) return 0;
  const long target = name_ptr(bytes, buf_len, static_cast<size_t>(ofs));
  if (target < 0) return 0;
  const long distance = target - ofs;
  if (distance < -kMaxPointerDistance || distance > kMaxPointerDistance) return 0;
  // The whole name must end inside the packet; name_interpret reads only its first label.
  if (name_len(buf + target, buf_len - static_cast<size_t>(target)) == 0) return 0;
  return name_interpret(bytes + target, name);
}

extern "C" char *dns_to_netbios_name(const char *dns_name) {
  // Cleared first: the backward search for the dot must not find one left by an earlier call.
  state.netbios_name.fill('\0');
  char *name = state.netbios_name.data();
  StrnCpy(name, dns_name, kNetbiosNameChars);
  name[kNetbiosNameChars] = '\0';
  // Cut at the last dot within the first 15 characters.
  for (size_t i = kNetbiosNameChars; i-- > 0;) {
    if (name[i] == '.') {
      name[i] = '\0';
      break;
    }
  }
  return name;
}

extern "C" int is_ipaddress(const char *str) {
  for (const char *p = str; *p != '\0'; p++) {
    if ((*p < '0' || *p > '9') && *p != '.') return 0;
  }
  // A plain number is not an address; the empty text has no dot either.
  return multibyte_strchr(str, '.') != nullptr ? 1 : 0;
}

extern "C" uint32_t interpret_addr(const char *str) {
  if (std::strcmp(str, "0.0.0.0") == 0) return 0;
  if (std::strcmp(str, "255.255.255.255") == 0) return 0xFFFFFFFFu;

  uint32_t res = 0;
  if (is_ipaddress(str)) {
    res = inet_addr(str);
  } else {
    const struct hostent *hp = Get_Hostbyname(str);
    if (hp == nullptr) {
      DEBUG(3, ("Get_Hostbyname: Unknown host. %s\n", str));
      return 0;
    }
    if (hp->h_addr_list == nullptr || hp->h_addr_list[0] == nullptr || hp->h_addrtype != AF_INET ||
        hp->h_length != sizeof(res)) {
      DEBUG(3, ("Get_Hostbyname: host address is invalid for host %s\n", str));
      return 0;
    }
    std::memcpy(&res, hp->h_addr_list[0], sizeof(res));
  }
  // The parser's failure value.
  if (res == 0xFFFFFFFFu) return 0;
  return res;
}

extern "C" struct in_addr *interpret_addr2(const char *str) {
  state.addr2.s_addr = interpret_addr(str);
  return &state.addr2;
}

extern "C" int zero_ip(struct in_addr ip) {
  return ip.s_addr == 0 ? 1 : 0;
}

extern "C" int same_net(struct in_addr ip1, struct in_addr ip2, struct in_addr mask) {
  const uint32_t net_mask = ntohl(mask.s_addr);
  return (ntohl(ip1.s_addr) & net_mask) == (ntohl(ip2.s_addr) & net_mask) ? 1 : 0;
}

extern "C" struct hostent *Get_Hostbyname(const char *name) {
  const size_t size = std::strlen(name) + 1;
  char *copy = static_cast<char *>(std::malloc(size));
  if (copy == nullptr) {
    DEBUG(0, ("Memory allocation error in Get_Hostbyname! panic\n"));
    // A failure: the process must not report success to whoever waits for it.
    std::exit(1);
  }
  std::memcpy(copy, name, size);

  struct hostent *hp = state.resolver.by_name(copy);
  if (hp == nullptr) {
    strlower(copy);
    hp = state.resolver.by_name(copy);
  }
  if (hp == nullptr) {
    strupper(copy);
    hp = state.resolver.by_name(copy);
  }
  std::free(copy);
  return hp;
}

extern "C" int matchname(const char *remotehost, struct in_addr addr) {
  const struct hostent *hp = Get_Hostbyname(remotehost);
  if (hp == nullptr) {
    DEBUG(0, ("Get_Hostbyname(%s): lookup failure.\n", remotehost));
    return 0;
  }
  // The official name must be the one asked for; "localhost" has many official names.
  if (!strequal(remotehost, hp->h_name) && !strequal(remotehost, "localhost")) {
    DEBUG(0, ("host name/name mismatch: %s != %s\n", remotehost, hp->h_name));
    return 0;
  }
  if (hp->h_addrtype == AF_INET && hp->h_length == sizeof(addr.s_addr)) {
    for (char **a = hp->h_addr_list; a != nullptr && *a != nullptr; a++) {
      if (std::memcmp(*a, &addr.s_addr, sizeof(addr.s_addr)) == 0) return 1;
    }
  }
  DEBUG(0, ("host name/address mismatch: %s != %s\n", inet_ntoa(addr), hp->h_name));
  return 0;
}

extern "C" int get_myname(char *my_name) {
  pstring hostname;
  if (!zelko::names::read_host_name(hostname, sizeof(hostname))) {
    DEBUG(0, ("gethostname failed\n"));
    return 0;
  }
  if (my_name != nullptr) {
    char *dot = multibyte_strchr(hostname, '.');
    if (dot != nullptr) *dot = '\0';
    safe_strcpy(my_name, hostname, sizeof(fstring) - 1);
  }
  return 1;
}

extern "C" char *myhostname(void) {
  if (state.my_host_name[0] == '\0') get_myname(state.my_host_name);
  return state.my_host_name;
}

extern "C" int is_myname(const char *s) {
  int ret = 0;
  for (char **name = my_netbios_names; name != nullptr && *name != nullptr; name++) {
    if (strequal(*name, s)) {
      ret = 1;
      break;
    }
  }
  DEBUG(8, ("is_myname(\"%s\") returns %d\n", s, ret));
  return ret;
}

extern "C" int interpret_protocol(const char *str, int def) {
  for (const ProtocolName &protocol : kProtocols) {
    if (strequal(str, protocol.name)) return protocol.level;
  }
  DEBUG(0, ("Unrecognised protocol level %s\n", str));
  return def;
}
