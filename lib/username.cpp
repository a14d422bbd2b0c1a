// Users and groups: the password lookup that tries the case variants a client may have sent,
// the username map file with its reader of continued lines, user lists with group and
// netgroup items, and the conversions between user and group names and ids.
//
// Client systems send user names in a case of their own choosing while the password database
// is case-sensitive, so Get_Pwnam tries a fixed sequence of variants and then, up to the
// "username level" setting, every way of upper-casing that many of the first 8 letters.
// map_username remembers its last question and answer, because a server asks about the same
// name many times in a row.

#include "zelko/username.h"

#include <grp.h>
#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "username_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/slprintf.h"
#include "zelko/system.h"
#include "zelko/util.h"
#include "zelko/util_str.h"

namespace {

// Limit of the copies into an fstring.
constexpr size_t kFstringLimit = sizeof(fstring) - 1;

// The combination search varies only the first 8 characters of a name.
constexpr int kCombinationLength = 8;

// Size of the buffer each logical line of the username map is read into.
constexpr int kMapLineSize = sizeof(pstring);

// Size of the buffer each item of a user list is read into.
constexpr size_t kListItemSize = sizeof(pstring);

// Separators of the items of a user list: blank, tab, comma, semicolon, colon and line ends.
constexpr const char *kListSeparators = " \t,;:\n\r";

// Room of the static buffers uidtoname and gidtoname format an unknown id into.
constexpr size_t kIdTextSize = 40;

// A growing buffer for one reentrant group lookup never passes this size: a group whose record
// needs more is treated as absent rather than exhausting memory.
constexpr size_t kMaxGroupBuffer = size_t{1} << 24;

struct State {
  zelko::users::Settings settings;
  // The username map cache: the last name asked about and what it became.
  bool map_cache_initialised = false;
  fstring last_from = "";
  fstring last_to = "";
  // The static results of uidtoname and gidtoname.
  char uid_text[kIdTextSize] = "";
  char gid_text[kIdTextSize] = "";
  // Netgroup items on a system without netgroups are reported once.
  bool netgroup_warning_given = false;
};

State state;

// ---------------------------------------------------------------------------------------------
// Password lookups by case variant.

// One lookup of the password database by exact name.
passwd *_Get_Pwnam(const char *s) {
  return sys_getpwnam(s);
}

bool is_lower_case(unsigned char c) {
  return upper_char_map[c] != c;
}

// Upper-cases exactly n of the lower-case letters among s[offset] .. s[len - 1] (len at most
// 8), trying the positions in increasing order with the earlier positions varying last, and
// looks each result up. On success s holds the variant that matched.
passwd *uname_string_combinations2(char *s, int offset, int n) {
  const int len = static_cast<int>(std::min(std::strlen(s), size_t{kCombinationLength}));
  if (n <= 0 || offset >= len) return _Get_Pwnam(s);
  for (int i = offset; i < len - (n - 1); i++) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!is_lower_case(c)) continue;
    s[i] = static_cast<char>(upper_char_map[c]);
    if (passwd *found = uname_string_combinations2(s, i + 1, n - 1)) return found;
    s[i] = static_cast<char>(c);
  }
  return nullptr;
}

// Tries 1, 2, ... n capitals in s; the first record found is the answer.
passwd *uname_string_combinations(char *s, int n) {
  // More capitals than there are positions to vary gives no further lookups.
  const int most = std::min(n, kCombinationLength);
  for (int i = 1; i <= most; i++) {
    if (passwd *found = uname_string_combinations2(s, 0, i)) return found;
  }
  return nullptr;
}

// The case variants of Get_Pwnam, tried in place in name.
passwd *try_case_variants(char *name) {
  if (passwd *found = _Get_Pwnam(name)) return found;

  strlower(name);
  if (passwd *found = _Get_Pwnam(name)) return found;

  strupper(name);
  if (passwd *found = _Get_Pwnam(name)) return found;

  // The first letter capital; a one-letter name stays upper case.
  if (name[1] != '\0') {
    strlower(name + 1);
    if (passwd *found = _Get_Pwnam(name)) return found;
  }

  // The last letter capital.
  strlower(name);
  const size_t last = std::strlen(name) - 1;
  name[last] = static_cast<char>(upper_char_map[static_cast<unsigned char>(name[last])]);
  if (passwd *found = _Get_Pwnam(name)) return found;

  strlower(name);
  return uname_string_combinations(name, state.settings.username_level);
}

// ---------------------------------------------------------------------------------------------
// Group and netgroup membership.

// Reentrant lookup of a group by name into buffer; null when there is none.
group *find_group(const char *name, group *record, std::vector<char> &buffer) {
  buffer.resize(1024);
  for (;;) {
    group *found = nullptr;
    const int rc = getgrnam_r(name, record, buffer.data(), buffer.size(), &found);
    if (rc != ERANGE) return rc == 0 ? found : nullptr;
    if (buffer.size() >= kMaxGroupBuffer) return nullptr;
    buffer.resize(buffer.size() * 2);
  }
}

// The user is a member of the group: listed in it, or the group is the user's primary one.
bool user_in_group_list(const char *user, const char *group_name) {
  group record;
  std::vector<char> buffer;
  const group *grp = find_group(group_name, &record, buffer);
  if (grp == nullptr) {
    DEBUG(5, ("user_in_group_list: no group %s\n", group_name));
    return false;
  }
  for (char **member = grp->gr_mem; member != nullptr && *member != nullptr; member++) {
    if (strequal(*member, user)) return true;
  }
  // The account a client's name leads to, found as the server would find it.
  fstring name;
  StrnCpy(name, user, kFstringLimit);
  const passwd *pw = Get_Pwnam(name, 0);
  return pw != nullptr && pw->pw_gid == grp->gr_gid;
}

bool user_in_netgroup_list(const char *user, const char *netgroup) {
#if defined(__GLIBC__)
  DEBUG(5, ("looking for user %s of netgroup %s\n", user, netgroup));
  return innetgr(netgroup, nullptr, user, nullptr) == 1;
#else
  if (!state.netgroup_warning_given) {
    DEBUG(1, ("user_in_netgroup_list: netgroups are not supported; netgroup %s never matches\n",
              netgroup));
    state.netgroup_warning_given = true;
  }
  (void)user;
  return false;
#endif
}

// One item of a user list that names groups or netgroups, by its prefix.
bool user_in_group_item(const char *user, std::string_view item) {
  const auto name_after = [&](size_t prefix) { return item.data() + prefix; };
  if (item.starts_with("@")) {
    return user_in_netgroup_list(user, name_after(1)) || user_in_group_list(user, name_after(1));
  }
  if (item.starts_with("+&")) {
    return user_in_group_list(user, name_after(2)) || user_in_netgroup_list(user, name_after(2));
  }
  if (item.starts_with("+")) return user_in_group_list(user, name_after(1));
  if (item.starts_with("&+")) {
    return user_in_netgroup_list(user, name_after(2)) || user_in_group_list(user, name_after(2));
  }
  if (item.starts_with("&")) return user_in_netgroup_list(user, name_after(1));
  return false;
}

// ---------------------------------------------------------------------------------------------
// The username map.

struct FileCloser {
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_white_space(char c) {
  return is_blank(c) || c == '\n' || c == '\r';
}

// Copies the first word of text (up to white space, at most 127 characters) into user.
void copy_first_word(char *user, const char *text) {
  size_t len = 0;
  while (len < kFstringLimit && text[len] != '\0' && !is_white_space(text[len]))
    len++;
  std::memcpy(user, text, len);
  user[len] = '\0';
}

// What one line of the map did to the name: nothing, mapped it, or mapped it and ends the scan.
enum class LineResult { kNoMatch, kMapped, kMappedFinal };

// Applies one line of the map (changed in place) to user, remembering a mapping in the cache.

LineResult apply_map_line(char *line, char *user) {
  char *equals = multibyte_strchr(line, '=');
  if (equals == nullptr) return LineResult::kNoMatch;
  *equals = '\0';
  char *unixname = line;
  const char *dosname = equals + 1;

  while (is_blank(*unixname))
    unixname++;
  const bool final_line = *unixname == '!';
  if (final_line) {
    unixname++;
    while (is_blank(*unixname))
      unixname++;
  }
  if (*unixname == '\0' || *unixname == '#' || *unixname == ';') return LineResult::kNoMatch;
  for (size_t len = std::strlen(unixname); len > 0 && is_blank(unixname[len - 1]); len--)
    unixname[len - 1] = '\0';

  if (std::strchr(dosname, '*') == nullptr && !user_in_list(user, dosname)) {
    return LineResult::kNoMatch;
  }
  DEBUG(3, ("Mapped user %s to %s\n", user, unixname));
  safe_strcpy(state.last_from, user, kFstringLimit);
  copy_first_word(user, unixname);
  safe_strcpy(state.last_to, user, kFstringLimit);
  return final_line ? LineResult::kMappedFinal : LineResult::kMapped;
}

}  // namespace

namespace zelko::users {

void set_settings(const Settings &settings) {
  state.settings = settings;
}

const Settings &settings() {
  return state.settings;
}

void reset() {
  state = State{};
  reset_saved_ids();
}

}  // namespace zelko::users

extern "C" struct passwd *Get_Pwnam(char *user, int allow_change) {
  if (user == nullptr || user[0] == '\0') return nullptr;
  fstring saved;
  StrnCpy(saved, user, kFstringLimit);
  fstring copy;
  char *name = user;
  if (!allow_change) {
    StrnCpy(copy, user, kFstringLimit);
    name = copy;
  }
  passwd *found = try_case_variants(name);
  if (found == nullptr && allow_change) safe_strcpy(user, saved, kFstringLimit);
  return found;
}

extern "C" char *get_user_home_dir(const char *user) {
  // Without change Get_Pwnam never writes the name.
  const passwd *pw = Get_Pwnam(const_cast<char *>(user), 0);
  return pw == nullptr ? nullptr : pw->pw_dir;
}

extern "C" int map_username(char *user) {
  const std::string &mapfile = state.settings.username_map;
  if (user == nullptr || user[0] == '\0' || mapfile.empty()) return 0;

  if (!state.map_cache_initialised) {
    state.last_from[0] = '\0';
    state.last_to[0] = '\0';
    state.map_cache_initialised = true;
  }
  if (strequal(user, state.last_to)) return 0;
  if (strequal(user, state.last_from)) {
    DEBUG(3, ("Mapped user %s to %s\n", user, state.last_to));
    safe_strcpy(user, state.last_to, kFstringLimit);
    return 1;
  }

  File f(sys_fopen(mapfile.c_str(), "r"));
  if (!f) {
    DEBUG(0, ("can't open username map %s\n", mapfile.c_str()));
    return 0;
  }
  DEBUG(4, ("Scanning username map %s\n", mapfile.c_str()));

  bool mapped = false;
  pstring line;
  while (fgets_slash(line, kMapLineSize, f.get()) != nullptr) {
    const LineResult result = apply_map_line(line, user);
    if (result == LineResult::kMappedFinal) return 1;
    mapped = mapped || result == LineResult::kMapped;
  }
  safe_strcpy(state.last_from, user, kFstringLimit);
  safe_strcpy(state.last_to, user, kFstringLimit);
  return mapped ? 1 : 0;
}

extern "C" int user_in_list(const char *user, const char *list) {
  if (user == nullptr || list == nullptr) return 0;
  pstring item;
  // next_token only reads the text it scans.
  char *cursor = const_cast<char *>(list);
  while (next_token(&cursor, item, kListSeparators, kListItemSize)) {
    if (strequal(user, item)) return 1;
    if (user_in_group_item(user, item)) return 1;
  }
  return 0;
}

extern "C" char *fgets_slash(char *s2, int maxlen, FILE *f) {
  if (f == nullptr || std::feof(f)) return nullptr;
  if (maxlen < 2) return nullptr;
  const bool allocated = s2 == nullptr;
  char *s = s2;
  if (allocated) {
    maxlen = std::min(maxlen, 8);
    s = static_cast<char *>(Realloc(nullptr, maxlen));
    if (s == nullptr) return nullptr;
  }
  const auto give_up = [&]() -> char * {
    if (allocated) std::free(s);
    return nullptr;
  };

  int len = 0;
  bool start_of_line = true;
  s[0] = '\0';
  while (len < maxlen - 1) {
    const int c = std::getc(f);
    if (c == EOF) return len > 0 ? s : give_up();
    if (c == '\r') continue;
    if (c == '\n') {
      while (len > 0 && s[len - 1] == ' ')
        s[--len] = '\0';
      if (len == 0 || s[len - 1] != '\\') return s;
      s[--len] = '\0';
      start_of_line = true;
      continue;
    }
    if (c == ' ' && start_of_line) continue;
    start_of_line = false;
    s[len++] = static_cast<char>(c);
    s[len] = '\0';
    if (allocated && len > maxlen - 3) {
      if (maxlen > INT_MAX / 2) return give_up();
      maxlen *= 2;
      char *grown = static_cast<char *>(Realloc(s, maxlen));
      if (grown == nullptr) return give_up();
      s = grown;
    }
  }
  return s;
}

extern "C" char *uidtoname(uid_t uid) {
  if (passwd *pw = sys_getpwuid(uid)) return pw->pw_name;
  slprintf(state.uid_text, sizeof(state.uid_text) - 1, "%d", static_cast<int>(uid));
  return state.uid_text;
}

extern "C" char *gidtoname(gid_t gid) {
  if (group *gr = getgrgid(gid)) return gr->gr_name;
  slprintf(state.gid_text, sizeof(state.gid_text) - 1, "%d", static_cast<int>(gid));
  return state.gid_text;
}

namespace {

// (uid_t)-1 and (gid_t)-1 are no ids: they are the "none" answer.
constexpr unsigned long long kNoId = static_cast<uid_t>(-1);
static_assert(static_cast<gid_t>(-1) == kNoId);

// The id text stands for when the whole of it is an unsigned number in automatic base
// (kNoId when the number is out of range); nothing when it is no number, so a name.
std::optional<unsigned long long> whole_number(const char *text) {
  if (text[0] < '0' || text[0] > '9') return std::nullopt;
  const int saved_errno = errno;
  errno = 0;
  char *end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (errno == ERANGE || value > kNoId) value = kNoId;
  errno = saved_errno;
  if (*end != '\0') return std::nullopt;
  return value;
}

}  // namespace

extern "C" uid_t nametouid(const char *name) {
  if (name == nullptr) return static_cast<uid_t>(kNoId);
  if (const std::optional<unsigned long long> number = whole_number(name)) {
    return static_cast<uid_t>(*number);
  }
  const passwd *pw = sys_getpwnam(name);
  return pw == nullptr ? static_cast<uid_t>(kNoId) : pw->pw_uid;
}

extern "C" gid_t nametogid(const char *name) {
  if (name == nullptr) return static_cast<gid_t>(kNoId);
  if (const std::optional<unsigned long long> number = whole_number(name)) {
    return static_cast<gid_t>(*number);
  }
  const group *gr = getgrnam(name);
  return gr == nullptr ? static_cast<gid_t>(kNoId) : gr->gr_gid;
}

extern "C" int in_group(gid_t group, gid_t current_gid, int ngroups, const gid_t *groups) {
  if (group == current_gid) return 1;
  for (int i = 0; groups != nullptr && i < ngroups; i++) {
    if (groups[i] == group) return 1;
  }
  return 0;
}
