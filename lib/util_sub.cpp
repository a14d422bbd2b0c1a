// Variable substitution: the percent escapes of settings, expanded in place. standard_sub_basic
// expands the escapes that need only process-wide facts (the session facts, the client socket,
// this host, the clock, the environment); standard_sub first expands those of a connection.
//
// The scan finds each '%' with the multibyte-aware search, so the second byte of a double-byte
// character is never taken for an escape, and replaces the escape through string_sub, bounded
// by the room a pstring leaves from there. Inserted text never holds a '%', so nothing is
// expanded twice. Values the client chooses are narrowed to a safe set of bytes before they
// are inserted: the expanded settings become shell commands and file names.

#include "zelko/util_sub.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/loadparm.h"
#include "zelko/session.h"
#include "zelko/slprintf.h"
#include "zelko/username.h"
#include "zelko/util_names.h"
#include "zelko/util_sock.h"
#include "zelko/util_str.h"

#ifndef ZELKO_VERSION
#error "ZELKO_VERSION (the product version string) is defined by the build"
#endif

namespace {

// The string being expanded lies in a pstring: the room at an escape is what is left of it.
constexpr long kBufferSize = sizeof(pstring);
constexpr size_t kPstringLimit = sizeof(pstring) - 1;
// Environment variable names and their escapes are cut to an fstring's limit.
constexpr size_t kEnvTextLimit = sizeof(fstring) - 1;
// The process id is written with at most this many digits.
constexpr size_t kPidDigits = 9;
// An escape is '%' and one letter.
constexpr int kEscapeLength = 2;

constexpr char kVersion[] = ZELKO_VERSION;

// ---- Values that the client chooses. ----

// The bytes a client-chosen value keeps: letters, digits, bytes of 0x80 and above and a few
// marks that mean nothing to a shell or in a file name.
bool is_kept_client_byte(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  if (c >= 0x80) return true;
  switch (c) {
    case '.':
    case '_':
    case '-':
    case '@':
    case '+':
    case ',':
    case ':':
      return true;
    default:
      return false;
  }
}

constexpr char kReplacementByte = '_';

// A client-chosen value as it may be inserted: every other byte becomes '_', and a value that
// would name the directory itself or its parent does not.
std::string client_value(const char *value) {
  std::string safe = value != nullptr ? value : "";
  for (char &c : safe) {
    if (!is_kept_client_byte(static_cast<unsigned char>(c))) c = kReplacementByte;
  }
  if (safe == ".") return "_";
  if (safe == "..") return "__";
  return safe;
}

// A path reached through a client-chosen name: each component between slashes as a
// client-chosen value, so that the slashes stay and no component moves up or escapes.
std::string client_path(const char *path) {
  const std::string whole = path != nullptr ? path : "";
  std::string safe;
  size_t start = 0;
  while (true) {
    const size_t slash = whole.find('/', start);
    safe += client_value(whole.substr(start, slash - start).c_str());
    if (slash == std::string::npos) break;
    safe += '/';
    start = slash + 1;
  }
  return safe;
}

// ---- The replacement at one escape. ----

// The room that the pstring holding str leaves from p on.
long room_at(const char *str, const char *p) {
  return kBufferSize - static_cast<long>(p - str);
}

// Replaces every pattern from p on by value (room > 0) and returns where the scan goes on: at
// the inserted text, or past the escape when string_sub refused it for want of room (the
// escape is then still at p, and scanning it again would never end).
char *replace_at(char *p, const char *pattern, const char *value, long room) {
  string_sub(p, pattern, value, static_cast<size_t>(room));
  const size_t pattern_length = std::strlen(pattern);
  return std::strncmp(p, pattern, pattern_length) == 0 ? p + kEscapeLength : p;
}

char *replace_at(char *p, const char *pattern, const std::string &value, long room) {
  return replace_at(p, pattern, value.c_str(), room);
}

// The home server of a user: this machine's local name for the session.
const char *automount_server(const char *) {
  static pstring server;
  safe_strcpy(server, local_machine, kPstringLimit);
  DEBUG(4, ("Home server: %s\n", server));
  return server;
}

// The home directory of the named user; empty when there is no such user.
const char *automount_path(const char *user) {
  static pstring path;
  const char *home = user != nullptr ? get_user_home_dir(user) : nullptr;
  safe_strcpy(path, home, kPstringLimit);
  DEBUG(4, ("Home server path: %s\n", path));
  return path;
}

// Expands the %$(NAME) escape at p; returns how far the scan moves on from p (0: it goes on at
// the inserted value).
int expand_env_var(char *p, long room) {
  constexpr int kPassed = 2;  // "%$" is passed over
  if (p[2] != '(') return kPassed;
  const char *close = multibyte_strchr(p, ')');
  if (close == nullptr) {
    DEBUG(0, ("expand_env_var: Unterminated environment variable [%s]\n", p));
    return kPassed;
  }
  const char *name_start = p + 3;
  const std::string name(name_start,
                         std::min(static_cast<size_t>(close - name_start), kEnvTextLimit));
  const char *value = std::getenv(name.c_str());
  if (value == nullptr) {
    DEBUG(0, ("expand_env_var: Environment variable [%s] not set\n", name.c_str()));
    return kPassed;
  }
  const std::string pattern(p, std::min(static_cast<size_t>(close - p) + 1, kEnvTextLimit));
  string_sub(p, pattern.c_str(), value, static_cast<size_t>(room));
  return std::strncmp(p, pattern.c_str(), pattern.size()) == 0 ? kPassed : 0;
}

// The group name of the session user's primary group, or null when the user is not known.
const char *primary_group_of(const char *user) {
  pstring name;
  safe_strcpy(name, user, kPstringLimit);
  const struct passwd *pw = Get_Pwnam(name, 0);
  return pw != nullptr ? gidtoname(pw->pw_gid) : nullptr;
}

std::string process_id_text() {
  char text[kPidDigits + 1];
  slprintf(text, kPidDigits, "%d", static_cast<int>(getpid()));
  return text;
}

// Expands the process-wide escape at p and returns where the scan goes on.
char *expand_basic_escape(char *p, long room, const char *user) {
  switch (p[1]) {
    case 'U':
      return replace_at(p, "%U", client_value(user), room);
    case 'G': {
      const char *group = primary_group_of(user);
      if (group == nullptr) return p + kEscapeLength;
      return replace_at(p, "%G", client_value(group), room);
    }
    case 'N':
      return replace_at(p, "%N", client_value(automount_server(user)), room);
    case 'I':
      return replace_at(p, "%I", client_value(client_addr(Client)), room);
    case 'L':
      return replace_at(p, "%L", client_value(local_machine), room);
    case 'M':
      return replace_at(p, "%M", client_value(client_name(Client)), room);
    case 'R':
      return replace_at(p, "%R", client_value(remote_proto), room);
    case 'T':
      return replace_at(p, "%T", timestring(0), room);
    case 'a':
      return replace_at(p, "%a", client_value(remote_arch), room);
    case 'd':
      return replace_at(p, "%d", client_value(process_id_text().c_str()), room);
    case 'h':
      return replace_at(p, "%h", myhostname(), room);
    case 'm':
      return replace_at(p, "%m", client_value(remote_machine), room);
    case 'v':
      return replace_at(p, "%v", kVersion, room);
    case '$':
      return p + expand_env_var(p, room);
    case '\0':
      return p + 1;
    default:
      return p + kEscapeLength;
  }
}

// Expands the connection escape at p and returns where the scan goes on. Without a connection
// %S and %p name service -1; the other escapes stay for want of their facts.
char *expand_connection_escape(const connection_struct *conn, char *p, long room) {
  const int service = conn != nullptr ? conn->service : -1;
  switch (p[1]) {
    case 'H': {
      const char *home = conn != nullptr ? get_user_home_dir(conn->user) : nullptr;
      if (home == nullptr) return p + kEscapeLength;
      return replace_at(p, "%H", home, room);
    }
    case 'P':
      if (conn == nullptr) return p + kEscapeLength;
      return replace_at(p, "%P", conn->path != nullptr ? conn->path : "", room);
    case 'S':
      return replace_at(p, "%S", client_value(lp_servicename(service)), room);
    case 'g':
      if (conn == nullptr) return p + kEscapeLength;
      return replace_at(p, "%g", client_value(gidtoname(conn->gid)), room);
    case 'u':
      if (conn == nullptr) return p + kEscapeLength;
      return replace_at(p, "%u", client_value(conn->user), room);
    case 'p':
      return replace_at(p, "%p", client_path(automount_path(lp_servicename(service))), room);
    case '\0':
      return p + 1;
    default:
      return p + kEscapeLength;
  }
}

}  // namespace

extern "C" void standard_sub_basic(char *str) {
  if (str == nullptr) return;
  const char *user = sam_logon_in_ssb ? samlogon_user : sesssetup_user;
  char *next = str;
  while (*next != '\0') {
    char *p = multibyte_strchr(next, '%');
    if (p == nullptr) return;
    const long room = room_at(str, p);
    // No room at all: string_sub would take a room of 0 for no bound.
    if (room <= 0) {
      DEBUG(0, ("ERROR: string overflow by %d in standard_sub_basic(%.50s)\n",
                static_cast<int>(-room), str));
      return;
    }
    next = expand_basic_escape(p, room, user);
  }
}

extern "C" void standard_sub(const connection_struct *conn, char *str) {
  if (str == nullptr) return;
  char *next = str;
  while (*next != '\0') {
    char *p = multibyte_strchr(next, '%');
    if (p == nullptr) break;
    const long room = room_at(str, p);
    if (room <= 0) break;  // standard_sub_basic reports it
    next = expand_connection_escape(conn, p, room);
  }
  standard_sub_basic(str);
}
