// Identity switches: the process's real, effective and saved user and group ids.
//
// A server runs as root and takes on a client's user for the work it does on the client's
// behalf. A switch that silently failed would let that work run with the wrong rights, so every
// switch ends with a check of the ids, and a check that fails stops the process.
//
// Effective switches leave the saved id alone, so that root can be regained; only
// become_user_permanently replaces all three ids.

#include "zelko/util_sec.h"

#include <unistd.h>

#include "username_internal.h"
#include "zelko/debug.h"
#include "zelko/fault.h"

namespace {

// In a wanted position: the id is not checked. In a change: the id stays as it is.
constexpr uid_t kAnyUid = static_cast<uid_t>(-1);
constexpr gid_t kAnyGid = static_cast<gid_t>(-1);

// The real and effective user ids remembered by save_re_uid.
struct SavedIds {
  uid_t ruid = 0;
  uid_t euid = 0;
};

SavedIds saved;

int as_int(unsigned id) {
  return static_cast<int>(id);
}

void assert_uid(uid_t ruid, uid_t euid) {
  if ((euid != kAnyUid && geteuid() != euid) || (ruid != kAnyUid && getuid() != ruid)) {
    DEBUG(0, ("Failed to set uid privileges to (%d,%d) now set to (%d,%d)\n", as_int(ruid),
              as_int(euid), as_int(getuid()), as_int(geteuid())));
    smb_panic("failed to set uid\n");
  }
}

void assert_gid(gid_t rgid, gid_t egid) {
  if ((egid != kAnyGid && getegid() != egid) || (rgid != kAnyGid && getgid() != rgid)) {
    DEBUG(0,
          ("Failed to set gid privileges to (%d,%d) now set to (%d,%d) uid=(%d,%d)\n", as_int(rgid),
           as_int(egid), as_int(getgid()), as_int(getegid()), as_int(getuid()), as_int(geteuid())));
    smb_panic("failed to set gid\n");
  }
}

// The saved ids of a permanent switch: a saved id left behind would let the process switch
// back to it.
void assert_saved_ids(uid_t uid, gid_t gid) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || suid != uid) {
    DEBUG(0, ("Failed to set saved uid to %d now set to %d\n", as_int(uid), as_int(suid)));
    smb_panic("failed to set uid\n");
  }
  if (getresgid(&rgid, &egid, &sgid) != 0 || sgid != gid) {
    DEBUG(0, ("Failed to set saved gid to %d now set to %d\n", as_int(gid), as_int(sgid)));
    smb_panic("failed to set gid\n");
  }
}

}  // namespace

void zelko::users::reset_saved_ids() {
  saved = SavedIds{};
}

// Both ids are set explicitly: the plain setuid(0) of a process whose effective id is not root
// changes only the effective id, which would leave a real id given away by set_re_uid behind.
extern "C" void gain_root_privilege(void) {
  setresuid(0, 0, kAnyUid);
  assert_uid(0, 0);
}

extern "C" void gain_root_group_privilege(void) {
  setresgid(0, 0, kAnyGid);
  assert_gid(0, 0);
}

extern "C" void set_effective_uid(uid_t uid) {
  setresuid(kAnyUid, uid, kAnyUid);
  assert_uid(kAnyUid, uid);
}

extern "C" void set_effective_gid(gid_t gid) {
  setresgid(kAnyGid, gid, kAnyGid);
  assert_gid(kAnyGid, gid);
}

extern "C" void save_re_uid(void) {
  saved.ruid = getuid();
  saved.euid = geteuid();
}

extern "C" void restore_re_uid(void) {
  set_effective_uid(0);
  // The real id changes while the effective one is root, which may give it any value.
  if (getuid() != saved.ruid) setresuid(saved.ruid, kAnyUid, kAnyUid);
  set_effective_uid(saved.euid);
  assert_uid(saved.ruid, saved.euid);
}

extern "C" int set_re_uid(void) {
  const uid_t euid = geteuid();
  // The saved id stays, so that restore_re_uid can still regain root.
  setresuid(euid, kAnyUid, kAnyUid);
  assert_uid(euid, euid);
  return 0;
}

extern "C" void become_user_permanently(uid_t uid, gid_t gid) {
  gain_root_privilege();
  gain_root_group_privilege();
  // Groups first: once the user id is not root, the group ids can no longer be changed.
  setresgid(gid, gid, gid);
  setresuid(uid, uid, uid);
  assert_uid(uid, uid);
  assert_gid(gid, gid);
  assert_saved_ids(uid, gid);
  if (uid != 0 && (setuid(0) == 0 || geteuid() == 0)) {
    DEBUG(0, ("become_user_permanently: uid %d could regain root privilege\n", as_int(uid)));
    smb_panic("able to regain root privilege\n");
  }
}
