// Host access lists with arbitrary lists and clients, under every multibyte rule, through
// allow_access and through check_access on a loopback connection whose client name the
// target's own resolver supplies. Nothing is ever looked up on the network.
//
// Besides memory safety it checks: the client's name is never looked up; the loopback client
// ignores the allow list; with both lists given the allow list decides first and the deny list
// second; and "ALL EXCEPT list" inverts a list without EXCEPT.
//
// Input: byte 0 picks the code page, byte 1 makes either list null; the rest is split at line
// feeds into the allow list, the deny list, the client's name and the client's address.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/offline_hosts.h"
#include "lib/util_names_internal.h"
#include "lib/util_sock_internal.h"
#include "zelko/access.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/util_sock.h"

namespace {

constexpr int kCodePages[] = {850, 932, 936, 949, 950};
constexpr const char *kLoopback = "127.0.0.1";

std::vector<std::string> asked;  // every name the resolver was asked, in order
std::string reverse_name;        // what the loopback client's address resolves back to

// The loopback client's name resolves to the loopback address; any other name to an address
// taken from its bytes, or (a quarter of them) to nothing.
hostent *by_name(const char *name) {
  asked.emplace_back(name);
  if (!reverse_name.empty() && strcasecmp(name, reverse_name.c_str()) == 0) {
    in_addr address{};
    inet_aton(kLoopback, &address);
    return fuzz_support::host_entry(reverse_name.c_str(), address);
  }
  return fuzz_support::hashed_host(name);
}

hostent *by_addr(const void *addr, socklen_t len, int type) {
  if (reverse_name.empty() || type != AF_INET || len != sizeof(in_addr)) return nullptr;
  in_addr address{};
  std::memcpy(&address, addr, sizeof(address));
  return fuzz_support::host_entry(reverse_name.c_str(), address);
}

// The accepted end of a loopback connection, opened once.
int loopback_client() {
  static int server = [] {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
      std::abort();
    }
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, reinterpret_cast<sockaddr *>(&addr), len) != 0) std::abort();
    const int accepted = accept(listener, nullptr, nullptr);
    if (accepted < 0) std::abort();
    close(listener);
    return accepted;  // the client end stays open with it
  }();
  return server;
}

bool given(const char *list) {
  return list != nullptr && *list != '\0';
}

// True when the client's name was looked up while deciding. Only asked of an ASCII name that
// neither list contains (case-blind), so that no list text can be looked up under that name.
bool name_looked_up(const char *deny, const char *allow, const char *name, const char *addr) {
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; p++) {
    if (*p > 0x7F) return false;
  }
  if (*name == '\0' || (allow != nullptr && strcasestr(allow, name) != nullptr) ||
      (deny != nullptr && strcasestr(deny, name) != nullptr)) {
    return false;
  }
  asked.clear();
  allow_access(deny, allow, name, addr);
  for (const std::string &text : asked) {
    if (strcasecmp(text.c_str(), name) == 0) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  DEBUGLEVEL = 10;
  initialize_multibyte_vectors(kCodePages[data[0] % 5]);
  const bool null_allow = (data[1] & 1) != 0;
  const bool null_deny = (data[1] & 2) != 0;
  std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);

  std::string fields[4];
  for (std::string &field : fields) {
    const size_t end = rest.find('\n');
    field = std::string(rest.substr(0, end));
    field.resize(std::strlen(field.c_str()));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const char *allow = null_allow ? nullptr : fields[0].c_str();
  const char *deny = null_deny ? nullptr : fields[1].c_str();
  const char *name = fields[2].c_str();
  const char *addr = fields[3].c_str();

  zelko::names::set_resolver({by_name, by_addr, fuzz_support::fuzz_host_name});
  reverse_name.clear();

  const int result = allow_access(deny, allow, name, addr);
  FUZZ_CHECK(result == 0 || result == 1);

  // The client's name is never looked up, even when it looks like an address.
  FUZZ_CHECK(!name_looked_up(deny, allow, name, addr));
  FUZZ_CHECK(!name_looked_up(deny, allow, "10.1.2.3.marker.invalid", addr));

  // The loopback client ignores the allow list.
  FUZZ_CHECK(allow_access(deny, allow, name, kLoopback) ==
             allow_access(deny, nullptr, name, kLoopback));

  if (std::strcmp(addr, kLoopback) != 0) {
    // Both lists given: allowed when the allow list matches or the deny list does not.
    if (given(allow) && given(deny)) {
      const bool allow_matches = allow_access(nullptr, allow, name, addr) == 1;
      const bool deny_matches = allow_access(deny, nullptr, name, addr) == 0;
      FUZZ_CHECK(result == (allow_matches || !deny_matches ? 1 : 0));
    }
    // ALL EXCEPT a list without EXCEPT admits exactly whom the list does not.
    if (given(allow) && strcasestr(allow, "except") == nullptr) {
      const std::string inverted = std::string("ALL EXCEPT ") + allow;
      FUZZ_CHECK(allow_access(nullptr, inverted.c_str(), name, addr) ==
                 1 - allow_access(nullptr, allow, name, addr));
    }
  }

  // check_access on a real connection from the loopback address, whose name is the fuzzed one.
  zelko::sockets::reset();
  reverse_name = fields[2];
  const int sock = loopback_client();
  if (!given(allow) && !given(deny)) {
    asked.clear();
    FUZZ_CHECK(check_access(sock, allow, deny) == 1);
    FUZZ_CHECK(asked.empty());
  } else {
    const int decided = check_access(sock, allow, deny);
    FUZZ_CHECK(decided == allow_access(deny, nullptr, client_name(sock), kLoopback));
  }
  zelko::sockets::reset();
  return 0;
}
