// The command runner: cmdshim forks a child that sets up the command's standard output, drops
// to the user the server acts for, closes every other descriptor and becomes "/bin/sh -c".
//
// The server that calls this runs as root, so everything the child does before the drop is
// done with root's rights on a path that a user may have prepared: the output file is reached
// without following any symbolic link, one directory at a time. The child reports its own
// failures only through the reserved exit statuses; a panic there would run the panic action
// as root on behalf of a user's command, so the identity changes are checked here rather than
// through the panicking switches of the users facility.

#include "zelko/cmdshim.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cmdshim_internal.h"
#include "zelko/debug.h"
#include "zelko/signal.h"
#include "zelko/system.h"

// ---- State named by the API ----
struct user_identity current_user = {0, 0};
// ---- End of state ----

namespace {

constexpr mode_t kOutputFileMode = 0644;
// Descriptors 0 to 2 are the command's standard streams; every other one is closed.
constexpr int kFirstPrivateDescriptor = 3;
// Asked again with the number getgrouplist reports until the list fits.
constexpr int kGroupListGuess = 32;
constexpr const char *kShell = "/bin/sh";

constexpr uid_t kUnchangedUid = static_cast<uid_t>(-1);
constexpr gid_t kUnchangedGid = static_cast<gid_t>(-1);

// An owned descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  Descriptor(Descriptor &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor &operator=(Descriptor &&other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The calling process's child-exit handling, put back when the runner is done with it.
class SavedChildHandling {
 public:
  SavedChildHandling() { sigaction(SIGCHLD, nullptr, &saved_); }
  void restore() const { sigaction(SIGCHLD, &saved_, nullptr); }

 private:
  struct sigaction saved_ = {};
};

// The directory holding the last component of path, opened without following a symbolic link
// in any component, and that last component. An invalid descriptor when a component is a
// link, is missing or is not a directory, or when path ends without a name.
struct ParentDirectory {
  Descriptor dir;
  std::string_view name;
};

ParentDirectory open_parent_without_links(std::string_view path) {
  ParentDirectory parent;
  parent.dir =
      Descriptor(open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string component;
  for (;;) {
    while (path.starts_with('/'))
      path.remove_prefix(1);
    const size_t end = path.find('/');
    if (end == std::string_view::npos) break;
    component.assign(path.substr(0, end));
    path.remove_prefix(end);
    if (parent.dir.get() < 0) break;
    // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY then refuses.
    parent.dir = Descriptor(
        openat(parent.dir.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (path.empty()) parent.dir = Descriptor();
  parent.name = path;
  return parent;
}

// Real and effective user and group ids 0, without stopping the process when refused.
bool become_root() {
  if (setresuid(0, 0, kUnchangedUid) != 0 || setresgid(0, 0, kUnchangedGid) != 0) return false;
  return getuid() == 0 && geteuid() == 0 && getgid() == 0 && getegid() == 0;
}

// Opens path for the command's output: a regular file there is replaced, anything else opened
// as it is. No link is followed. The descriptor, or -1.
int open_output_file(const char *path) {
  const ParentDirectory parent = open_parent_without_links(path);
  if (parent.dir.get() < 0) return -1;
  const std::string name(parent.name);

  int flags = O_RDWR | O_NOFOLLOW;
  struct stat st;
  const bool exists = fstatat(parent.dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists || S_ISREG(st.st_mode)) {
    if (exists) unlinkat(parent.dir.get(), name.c_str(), 0);
    flags |= O_CREAT | O_TRUNC | O_EXCL;
  }
  return openat(parent.dir.get(), name.c_str(), flags, kOutputFileMode);
}

// Makes path the process's standard output (see cmdshim in zelko/cmdshim.h).
bool setup_stdout_file(const char *path, bool shared) {
  close(STDOUT_FILENO);
  if (shared && !become_root()) return false;

  const int fd = open_output_file(path);
  if (fd == -1) return false;
  if (fd != STDOUT_FILENO) {
    const bool moved = dup2(fd, STDOUT_FILENO) != -1;
    close(fd);
    if (!moved) {
      DEBUG(2, ("Failed to create stdout file descriptor\n"));
      return false;
    }
  }
  return true;
}

// The supplementary groups of uid from the group database, with gid among them; only gid when
// the database does not know the user.
std::vector<gid_t> groups_of(uid_t uid, gid_t gid) {
  const struct passwd *pw = getpwuid(uid);
  if (pw == nullptr) return {gid};
  int count = kGroupListGuess;
  std::vector<gid_t> groups;
  for (;;) {
    groups.resize(static_cast<size_t>(count));
    const int capacity = count;
    if (getgrouplist(pw->pw_name, gid, groups.data(), &count) != -1) {
      groups.resize(static_cast<size_t>(count));
      return groups;
    }
    if (count <= capacity) return {gid};
  }
}

bool all_ids_are(uid_t uid, gid_t gid) {
  uid_t ruid, euid, suid;
  gid_t rgid, egid, sgid;
  if (getresuid(&ruid, &euid, &suid) != 0 || getresgid(&rgid, &egid, &sgid) != 0) return false;
  return ruid == uid && euid == uid && suid == uid && rgid == gid && egid == gid && sgid == gid;
}

// Makes uid and gid the process's only user and group ids, for good. A process that may
// change its ids (one of its user ids is 0) also takes the user's supplementary groups;
// others keep theirs, which are their own already. False when any id is not as asked
// afterwards or root could be regained.
bool drop_identity_permanently(uid_t uid, gid_t gid) {
  uid_t ruid, euid, suid;
  if (getresuid(&ruid, &euid, &suid) != 0) return false;
  if (ruid == 0 || euid == 0 || suid == 0) {
    const std::vector<gid_t> groups = groups_of(uid, gid);
    if (setresuid(kUnchangedUid, 0, kUnchangedUid) != 0) return false;
    if (setgroups(groups.size(), groups.data()) != 0) return false;
  }
  // Groups first: once the user id is not root, the group ids can no longer be changed.
  if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) return false;
  if (!all_ids_are(uid, gid)) return false;
  return uid == 0 || (setuid(0) != 0 && geteuid() == uid);
}

// Closes every descriptor from first up, however many the process has open.
void close_descriptors_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  // Systems without close_range: the process's own list of its descriptors...
  if (DIR *dir = opendir("/proc/self/fd")) {
    std::vector<int> open_fds;
    while (const struct dirent *entry = readdir(dir)) {
      const int fd = std::atoi(entry->d_name);
      if (fd >= first && fd != dirfd(dir)) open_fds.push_back(fd);
    }
    closedir(dir);
    for (const int fd : open_fds)
      close(fd);
    return;
  }
  // ... or every number below the descriptor limit.
  struct rlimit limit;
  long last = sysconf(_SC_OPEN_MAX);
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY) {
    last = std::max(last, static_cast<long>(limit.rlim_max));
  }
  for (long fd = first; fd < last; fd++)
    close(static_cast<int>(fd));
}

// The child: never returns.
[[noreturn]] void run_child(const SavedChildHandling &child_handling, const char *cmd,
                            const char *outfile, bool shared, user_identity user) {
  child_handling.restore();
  if (outfile != nullptr && !setup_stdout_file(outfile, shared)) {
    _exit(CMDSHIM_STATUS_OUTPUT_FILE);
  }
  if (!drop_identity_permanently(user.uid, user.gid)) _exit(CMDSHIM_STATUS_IDENTITY);
  close_descriptors_from(kFirstPrivateDescriptor);
  if (cmd != nullptr) execl(kShell, "sh", "-c", cmd, static_cast<char *>(nullptr));
  _exit(CMDSHIM_STATUS_SHELL);
}

}  // namespace

namespace zelko::runner {

void reset() {
  current_user = {0, 0};
}

}  // namespace zelko::runner

extern "C" int cmdshim(const char *cmd, const char *outfile, int shared) {
  const user_identity user = current_user;
  set_inherited_process_capability(KERNEL_OPLOCK_CAPABILITY, 0);
  const SavedChildHandling child_handling;
  // The automatic reaper would collect the command's status before the wait below.
  CatchChildLeaveStatus();

  const pid_t pid = fork();
  if (pid == -1) {
    const int error = errno;
    DEBUG(0, ("cmdshim: fork failed with error %s\n", std::strerror(error)));
    child_handling.restore();
    return error;
  }
  if (pid == 0) run_child(child_handling, cmd, outfile, shared != 0, user);

  int status = 0;
  pid_t waited;
  while ((waited = sys_waitpid(pid, &status, 0)) == -1 && errno == EINTR) {
    errno = 0;
  }
  const int wait_error = errno;
  child_handling.restore();
  if (waited != pid) {
    DEBUG(2, ("waitpid(%d) : %s\n", static_cast<int>(pid), std::strerror(wait_error)));
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : status;
}
