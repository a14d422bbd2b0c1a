// The platform layer's wrappers and process helpers: file status with the library's
// conventions, waits that signals do not shorten, pipes to commands run without a shell,
// daemon start-up and the small descriptor and process helpers.
//
// Pipes to commands are kept in a list, newest first, so that every child started later can
// close the parent's ends of the earlier pipes: otherwise a reader of one command would never
// see end of file while a later command still held the write end. The parent's ends are also
// close-on-exec, so children started by other means do not inherit them either.

#include "zelko/system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "system_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"

namespace {

// The size of the buffer sys_getwd fills: a pstring.
constexpr size_t kGetwdSize = sizeof(pstring);
// The status of a child of sys_popen whose program could not be executed.
constexpr int kExecFailedStatus = 127;
// The words of a command are separated by spaces and tabs; there is no quoting.
constexpr const char *kCommandSeparators = " \t";

// One open command pipe: the parent's end of the pipe and the child running the command.
struct PopenEntry {
  FILE *stream;
  pid_t child_pid;
};

// The private copy that sys_getpwnam and sys_getpwuid return: the entry and the texts its
// string fields point into.
struct PasswordCopy {
  struct passwd entry = {};
  std::string name, passwd, gecos, dir, shell;
};

struct PlatformState {
  // Open command pipes, newest first.
  std::list<PopenEntry> popen_chain;
  PasswordCopy password;
};

PlatformState state;

int directory_size_zero(int result, struct stat *sbuf) {
  if (result == 0 && S_ISDIR(sbuf->st_mode)) sbuf->st_size = 0;
  return result;
}

struct passwd *copy_password_entry(const struct passwd *pass) {
  if (pass == nullptr) return nullptr;
  PasswordCopy &copy = state.password;
  auto text = [](const char *s) { return std::string(s ? s : ""); };
  copy.name = text(pass->pw_name);
  copy.passwd = text(pass->pw_passwd);
  copy.gecos = text(pass->pw_gecos);
  copy.dir = text(pass->pw_dir);
  copy.shell = text(pass->pw_shell);
  copy.entry = *pass;
  copy.entry.pw_name = copy.name.data();
  copy.entry.pw_passwd = copy.passwd.data();
  copy.entry.pw_gecos = copy.gecos.data();
  copy.entry.pw_dir = copy.dir.data();
  copy.entry.pw_shell = copy.shell.data();
  return &copy.entry;
}

// ---- sys_popen ----

// The words of a command and the argument list pointing into them.
struct CommandWords {
  std::string text;
  std::vector<char *> argv;  // null-terminated
};

bool split_command(const char *command, CommandWords &words) {
  words.text = command;
  words.argv.clear();
  for (char *word = multibyte_strtok(words.text.data(), kCommandSeparators); word != nullptr;
       word = multibyte_strtok(nullptr, kCommandSeparators)) {
    words.argv.push_back(word);
  }
  if (words.argv.empty()) return false;
  words.argv.push_back(nullptr);
  return true;
}

// Nobody but the owner may write: not others, and not the group.
bool writable_by_others(const struct stat &st) {
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The directory that holds program: the text before its last '/', "/" for a program in the
// root, "." for a name without a '/'.
std::string directory_of(std::string_view program) {
  const size_t slash = program.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(program.substr(0, slash));
}

// The careful checks: the program exists, belongs to user 0 and only its owner may change it,
// and so for the directory holding it. Sets errno and answers false on failure.
bool program_is_trusted(const char *program) {
  struct stat st;
  if (stat(program, &st) != 0) return false;  // the system's error
  if (st.st_uid != 0 || writable_by_others(st)) {
    errno = EACCES;
    return false;
  }
  const std::string dir = directory_of(program);
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || writable_by_others(st)) {
    errno = EACCES;
    return false;
  }
  return true;
}

// In the child of sys_popen: wire the pipe, drop the earlier pipes and run the program. Only
// calls that are safe after fork; the descriptor list was made before forking.
[[noreturn]] void run_popen_child(int parent_end, int child_end, int target_fd,
                                  const std::vector<int> &earlier_pipes, char *const argv[]) {
  close(parent_end);
  if (child_end == target_fd) {
    // The pipe landed on its target already; dup2 would not clear close-on-exec.
    fcntl(child_end, F_SETFD, 0);
  } else {
    dup2(child_end, target_fd);
    close(child_end);
  }
  for (int fd : earlier_pipes) {
    if (fd != target_fd) close(fd);
  }
  execv(argv[0], argv);
  _exit(kExecFailedStatus);
}

void close_descriptor_pair(const int fds[2]) {
  const int saved_errno = errno;
  close(fds[0]);
  close(fds[1]);
  errno = saved_errno;
}

// Waits for pid, repeating the wait while a signal interrupts it. The wait's result.
pid_t wait_for_child(pid_t pid, int *status) {
  pid_t result;
  do {
    result = waitpid(pid, status, 0);
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace

// ---- File status and plain wrappers ----

extern "C" int sys_stat(const char *fname, struct stat *sbuf) {
  return directory_size_zero(stat(fname, sbuf), sbuf);
}

extern "C" int sys_fstat(int fd, struct stat *sbuf) {
  return directory_size_zero(fstat(fd, sbuf), sbuf);
}

extern "C" int sys_lstat(const char *fname, struct stat *sbuf) {
  return directory_size_zero(lstat(fname, sbuf), sbuf);
}

extern "C" int sys_ftruncate(int fd, off_t offset) {
  return ftruncate(fd, offset);
}

extern "C" off_t sys_lseek(int fd, off_t offset, int whence) {
  return lseek(fd, offset, whence);
}

extern "C" int sys_fseek(FILE *fp, off_t offset, int whence) {
  return fseeko(fp, offset, whence);
}

extern "C" off_t sys_ftell(FILE *fp) {
  return ftello(fp);
}

extern "C" int sys_open(const char *path, int oflag, mode_t mode) {
  return open(path, oflag, mode);
}

extern "C" FILE *sys_fopen(const char *path, const char *type) {
  return fopen(path, type);
}

extern "C" int sys_creat(const char *path, mode_t mode) {
  return sys_open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);
}

extern "C" struct dirent *sys_readdir(DIR *dirp) {
  return readdir(dirp);
}

extern "C" pid_t sys_waitpid(pid_t pid, int *status, int options) {
  return waitpid(pid, status, options);
}

extern "C" char *sys_getwd(char *s) {
  return getcwd(s, kGetwdSize);
}

extern "C" struct hostent *sys_gethostbyname(const char *name) {
  return gethostbyname(name);
}

extern "C" long sys_random(void) {
  return random();
}

extern "C" void sys_srandom(unsigned int seed) {
  srandom(seed);
}

// ---- Users, groups and privileges ----

extern "C" int groups_max(void) {
  const long max = sysconf(_SC_NGROUPS_MAX);
  return (max > 0 && max <= INT_MAX) ? static_cast<int>(max) : 0;
}

extern "C" int sys_getgroups(int setlen, gid_t *gidset) {
  return getgroups(setlen, gidset);
}

extern "C" struct passwd *sys_getpwnam(const char *name) {
  return copy_password_entry(getpwnam(name));
}

extern "C" struct passwd *sys_getpwuid(uid_t uid) {
  return copy_password_entry(getpwuid(uid));
}

extern "C" int set_process_capability(int /*capability*/, int /*enable*/) {
  return 1;
}

extern "C" int set_inherited_process_capability(int /*capability*/, int /*enable*/) {
  return 1;
}

extern "C" int sys_chown(const char *fname, uid_t uid, gid_t gid) {
  return chown(fname, uid, gid);
}

extern "C" int sys_chroot(const char *dname) {
  return chroot(dname);
}

// ---- Waits ----

extern "C" int sys_select(int maxfd, fd_set *readfds, struct timeval *timeout) {
  errno = 0;
  // An interrupted select leaves the set undefined: every attempt starts from the caller's.
  fd_set wanted;
  if (readfds != nullptr) wanted = *readfds;
  for (;;) {
    struct timeval remaining;
    if (timeout != nullptr) remaining = *timeout;
    if (readfds != nullptr) *readfds = wanted;
    const int result =
        select(maxfd, readfds, nullptr, nullptr, timeout != nullptr ? &remaining : nullptr);
    if (result != -1 || errno != EINTR) return result;
  }
}

extern "C" void msleep(int t) {
  // The monotonic clock: a change of the time of day must not lengthen or cut the sleep.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(t);
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - now).count();
    struct timeval wait;
    wait.tv_sec = static_cast<time_t>(left / 1000000);
    wait.tv_usec = static_cast<suseconds_t>(left % 1000000);
    // Rounding down to whole microseconds may leave a remainder: wait at least one.
    if (wait.tv_sec == 0 && wait.tv_usec == 0) wait.tv_usec = 1;
    fd_set none;
    FD_ZERO(&none);
    select(0, &none, nullptr, nullptr, &wait);
  }
}

// ---- Pipes to commands ----

extern "C" FILE *sys_popen(const char *command, const char *mode, int careful) {
  if (command == nullptr || mode == nullptr ||
      (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "w") != 0)) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode[0] == 'r';

  CommandWords words;
  if (!split_command(command, words)) {
    errno = EINVAL;
    return nullptr;
  }
  if (careful && !program_is_trusted(words.argv[0])) return nullptr;

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == -1) return nullptr;
  const int parent_end = reading ? fds[0] : fds[1];
  const int child_end = reading ? fds[1] : fds[0];
  const int target_fd = reading ? STDOUT_FILENO : STDIN_FILENO;

  std::vector<int> earlier_pipes;
  for (const PopenEntry &entry : state.popen_chain)
    earlier_pipes.push_back(fileno(entry.stream));
  // Room for the new record before forking, so that nothing can fail once the child runs.
  std::list<PopenEntry> record(1, PopenEntry{nullptr, -1});

  const pid_t pid = fork();
  if (pid == -1) {
    close_descriptor_pair(fds);
    return nullptr;
  }
  if (pid == 0) run_popen_child(parent_end, child_end, target_fd, earlier_pipes, words.argv.data());

  close(child_end);
  FILE *stream = fdopen(parent_end, mode);
  if (stream == nullptr) {
    const int saved_errno = errno;
    close(parent_end);
    wait_for_child(pid, nullptr);
    errno = saved_errno;
    return nullptr;
  }
  record.front() = PopenEntry{stream, pid};
  state.popen_chain.splice(state.popen_chain.begin(), record);
  return stream;
}

extern "C" int sys_pclose(FILE *fp) {
  auto entry = state.popen_chain.begin();
  while (entry != state.popen_chain.end() && entry->stream != fp)
    ++entry;
  if (fp == nullptr || entry == state.popen_chain.end()) {
    errno = EINVAL;
    return -1;
  }
  const pid_t pid = entry->child_pid;
  state.popen_chain.erase(entry);

  // The child is waited for even when the close fails, so that it does not linger.
  const bool closed = fclose(fp) == 0;
  int status = 0;
  const bool waited = wait_for_child(pid, &status) == pid;
  if (!closed || !waited) return -1;
  return status;
}

// ---- Processes and descriptors ----

extern "C" void become_daemon(void) {
  const pid_t pid = fork();
  if (pid == -1) {
    DEBUG(0, ("become_daemon: fork failed (%s)\n", std::strerror(errno)));
    return;
  }
  if (pid != 0) _exit(0);
  close_low_fds();
}

extern "C" void close_low_fds(void) {
  for (int fd = 0; fd <= STDERR_FILENO; ++fd)
    close(fd);
  for (int wanted = 0; wanted <= STDERR_FILENO; ++wanted) {
    int fd = open("/dev/null", O_RDWR, 0);
    if (fd < 0) fd = open("/dev/null", O_WRONLY, 0);
    if (fd < 0) {
      DEBUG(0, ("Can't open /dev/null\n"));
      return;
    }
    if (fd != wanted) {
      close(fd);
      DEBUG(0, ("Didn't get file descriptor %d\n", wanted));
      return;
    }
  }
}

extern "C" int set_blocking(int fd, int blocking) {
  int flags = fcntlos2(fd, F_GETFL);
  if (flags == -1) return -1;
  if (blocking)
    flags &= ~O_NONBLOCK;
  else
    flags |= O_NONBLOCK;
  return fcntlos2(fd, F_SETFL, flags);
}

extern "C" int process_exists(pid_t pid) {
  // kill() reads 0 and negative ids as process groups; no process has such an id.
  if (pid <= 0) return 0;
  return (kill(pid, 0) == 0 || errno != ESRCH) ? 1 : 0;
}

extern "C" int set_maxfiles(int requested_max) {
  return requested_max;
}

// ---- State ----

namespace zelko::platform {

std::size_t open_popen_count() {
  return state.popen_chain.size();
}

void reset() {
  // Also runs in a freshly forked child, where the streams' buffers hold the parent's
  // unwritten data: the descriptor is closed first so that nothing is written twice.
  for (const PopenEntry &entry : state.popen_chain) {
    close(fileno(entry.stream));
    fclose(entry.stream);
    wait_for_child(entry.child_pid, nullptr);
  }
  state.popen_chain.clear();
  state.password = PasswordCopy{};
  reset_prompt();
}

}  // namespace zelko::platform
