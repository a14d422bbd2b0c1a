// The session facts: what a server learns about its client, kept as plain process-wide texts
// so that substitution and name matching can read them at any moment. The architecture is
// kept twice, as a value for the code that branches on it and as the text that "%a" expands
// to; set_remote_arch writes both together so they never disagree.

#include "zelko/session.h"

#include <array>

#include "session_internal.h"
#include "zelko/util_str.h"

// ---- Process-wide state: the session facts (reset by zelko::session::reset). ----
fstring local_machine = "";
fstring remote_machine = "";
fstring remote_arch = "UNKNOWN";
fstring remote_proto = "UNKNOWN";
pstring sesssetup_user = "";
pstring samlogon_user = "";
int sam_logon_in_ssb = 0;
namespace {
int ra_type = ARCH_UNKNOWN;
}  // namespace
// ---- End of process-wide state. ----

namespace {

// The text of each architecture, indexed by its value.
constexpr std::array<const char *, 7> kArchNames = {"UNKNOWN", "WfWg",  "OS2",  "Win95",
                                                    "WinNT",   "Win2K", "Zelko"};
static_assert(kArchNames.size() == ARCH_ZELKO + 1);

constexpr size_t kFstringLimit = sizeof(fstring) - 1;
constexpr size_t kPstringLimit = sizeof(pstring) - 1;

}  // namespace

extern "C" void set_remote_arch(int type) {
  if (type < ARCH_WFWG || type > ARCH_ZELKO) type = ARCH_UNKNOWN;
  ra_type = type;
  safe_strcpy(remote_arch, kArchNames[static_cast<size_t>(type)], kFstringLimit);
}

extern "C" int get_remote_arch(void) {
  return ra_type;
}

extern "C" void set_local_machine(const char *name) {
  safe_strcpy(local_machine, name, kFstringLimit);
}

extern "C" void set_remote_machine(const char *name) {
  safe_strcpy(remote_machine, name, kFstringLimit);
}

extern "C" void set_remote_proto(const char *name) {
  safe_strcpy(remote_proto, name, kFstringLimit);
}

extern "C" void set_sesssetup_user(const char *name) {
  safe_strcpy(sesssetup_user, name, kPstringLimit);
}

extern "C" void set_samlogon_user(const char *name) {
  safe_strcpy(samlogon_user, name, kPstringLimit);
}

extern "C" void set_sam_logon_in_ssb(int flag) {
  sam_logon_in_ssb = flag != 0;
}

namespace zelko::session {

void reset() {
  local_machine[0] = '\0';
  remote_machine[0] = '\0';
  safe_strcpy(remote_arch, "UNKNOWN", kFstringLimit);
  safe_strcpy(remote_proto, "UNKNOWN", kFstringLimit);
  sesssetup_user[0] = '\0';
  samlogon_user[0] = '\0';
  sam_logon_in_ssb = 0;
  ra_type = ARCH_UNKNOWN;
}

}  // namespace zelko::session
