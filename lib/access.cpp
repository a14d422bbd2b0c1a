// Host allow and deny lists: the token forms, EXCEPT, the loopback rule and the order in which
// the two lists decide. A list is copied and split into its tokens before it is walked, so the
// setting is never changed and the walk holds no tokenizer state between tokens.
//
// The client's host name comes from a reverse lookup that the client's own name server
// answers, so it is only ever compared with name-form tokens. The address-form tokens (a
// prefix ending in '.', a net/mask) are compared with the dotted address alone: otherwise a
// client whose name is "192.168.1.5.example.net" would pass for a host on 192.168.1. The
// net and mask of a token are the administrator's text and may still be host names.

#include "zelko/access.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/util_names.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"

namespace {

// Tokens of a list are separated by any run of these.
constexpr const char *kListSeparators = ", \t";

// The loopback client, allowed unless the deny list names it.
constexpr const char *kLoopbackAddress = "127.0.0.1";

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// Which of the client's two strings a token is compared with.
enum class Subject { address, name };

struct ClientPair {
  const char *name;
  const char *addr;
};

using Tokens = std::span<char *const>;

bool given(const char *list) {
  return list != nullptr && *list != '\0';
}

bool is_except(const char *token) {
  return strequal(token, "EXCEPT");
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The value of a dotted address text, never looked up as a host name.
std::optional<uint32_t> dotted_address(const char *text) {
  in_addr addr{};
  if (!is_ipaddress(text) || inet_aton(text, &addr) == 0) return std::nullopt;
  return addr.s_addr;
}

// The net or the mask of a token: a dotted address, or a host name that resolves.
std::optional<uint32_t> token_part_address(const std::string &text) {
  if (is_ipaddress(text.c_str())) return dotted_address(text.c_str());
  const uint32_t addr = interpret_addr(text.c_str());
  if (addr == 0) return std::nullopt;
  return addr;
}

// "net/mask" against the client's dotted address s.
bool masked_match(const char *token, const char *slash, const char *s) {
  const std::optional<uint32_t> addr = dotted_address(s);
  if (!addr || *addr == kAllOnes) return false;

  const std::optional<uint32_t> net =
      token_part_address(std::string(token, static_cast<size_t>(slash - token)));
  const std::optional<uint32_t> mask = token_part_address(slash + 1);
  if (!net || !mask || *net == kAllOnes || *mask == kAllOnes) {
    DEBUG(0, ("access: bad net/mask access control: %s\n", token));
    return false;
  }
  return (*addr & *mask) == *net;
}

// One token against one client string, by the first form the token has. A token holding a
// wildcard matches nothing and reports the character in *invalid.
bool string_match(const char *token, const char *s, Subject subject, char *invalid) {
  *invalid = '\0';
  const size_t token_len = std::strlen(token);

  if (token[0] == '.') {  // a domain suffix
    const size_t len = std::strlen(s);
    return len > token_len && StrCaseCmp(token, s + len - token_len) == 0;
  }
  if (token[0] == '@') {
    DEBUG(0, ("access: netgroup support is not configured\n"));
    return false;
  }
  if (strequal(token, "ALL") || strequal(token, "FAIL")) return true;
  if (strequal(token, "LOCAL"))
    return multibyte_strchr(s, '.') == nullptr && !strequal(s, "unknown");
  if (strequal(token, s)) return true;
  if (token[token_len - 1] == '.') {  // a network prefix
    return subject == Subject::address && std::strncmp(token, s, token_len) == 0;
  }
  if (const char *slash = multibyte_strchr(token, '/'); slash != nullptr) {
    return subject == Subject::address && is_digit(s[0]) && masked_match(token, slash, s);
  }
  if (multibyte_strchr(token, '*') != nullptr) {
    *invalid = '*';
  } else if (multibyte_strchr(token, '?') != nullptr) {
    *invalid = '?';
  }
  return false;
}

void log_invalid(char invalid, const char *token) {
  DEBUG(0, ("client_match: address match failing due to invalid character '%c' found in token "
            "'%s' in an allow/deny hosts line.\n",
            invalid, token));
}

// One token against the client's address, then against its name.
bool client_match(const char *token, const ClientPair &client) {
  char invalid = '\0';
  if (string_match(token, client.addr, Subject::address, &invalid)) return true;
  if (invalid != '\0') log_invalid(invalid, token);

  bool matched = false;
  if (client.name[0] != '\0') {
    matched = string_match(token, client.name, Subject::name, &invalid);
    if (invalid != '\0') log_invalid(invalid, token);
  }
  return matched;
}

// "P Q EXCEPT R S": in P or Q and not in R or S; what follows an EXCEPT is a list of its own.
bool list_match(Tokens tokens, const ClientPair &client) {
  auto it = tokens.begin();
  while (it != tokens.end() && !is_except(*it) && !client_match(*it, client))
    ++it;
  if (it == tokens.end() || is_except(*it)) return false;

  auto except = it + 1;
  while (except != tokens.end() && !is_except(*except))
    ++except;
  if (except == tokens.end()) return true;
  return !list_match(Tokens(except + 1, tokens.end()), client);
}

// Splits a copy of the list and matches the client against it.
bool list_matches(const char *list, const ClientPair &client) {
  std::string copy(list);
  std::vector<char *> tokens;
  for (char *t = multibyte_strtok(copy.data(), kListSeparators); t != nullptr;
       t = multibyte_strtok(nullptr, kListSeparators)) {
    tokens.push_back(t);
  }
  return list_match(tokens, client);
}

bool decide(const char *deny_list, const char *allow_list, const ClientPair &client) {
  const bool has_allow = given(allow_list);
  const bool has_deny = given(deny_list);

  if (std::strcmp(client.addr, kLoopbackAddress) == 0) {
    return !has_deny || !list_matches(deny_list, client);
  }
  if (!has_allow && !has_deny) return true;
  if (has_allow && list_matches(allow_list, client)) return true;
  if (!has_deny) return false;
  return !list_matches(deny_list, client);
}

}  // namespace

extern "C" int allow_access(const char *deny_list, const char *allow_list, const char *cname,
                            const char *caddr) {
  try {
    return decide(deny_list, allow_list, ClientPair{cname, caddr}) ? 1 : 0;
  } catch (const std::bad_alloc &) {
    DEBUG(0, ("allow_access: out of memory\n"));
    return 0;
  }
}

extern "C" int check_access(int sock, const char *allow_list, const char *deny_list) {
  if (!given(allow_list) && !given(deny_list)) return 1;

  const char *name = client_name(sock);
  const char *addr = client_addr(sock);
  if (allow_access(deny_list, allow_list, name, addr)) {
    DEBUG(2, ("Allowed connection from %s (%s)\n", name, addr));
    return 1;
  }
  DEBUG(0, ("Denied connection from %s (%s)\n", name, addr));
  return 0;
}
