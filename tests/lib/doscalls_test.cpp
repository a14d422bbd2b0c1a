// Tests of the file calls under client names: every call converts its names (checked with the
// hex coding system, whose host form differs from the client's), a name cut by the conversion
// reaches nothing under every coding system, the rename across file systems into a tmpfs the
// test mounts, the time rules of dos_utime, and both directory caches, also as reduce_name
// uses them.

#include "zelko/doscalls.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/util_path.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::read_file;
using zelko_test::TempDir;
using zelko_test::write_file;

namespace fs = std::filesystem;

// A half-width katakana byte: the hex coding system writes it as ":b1" on the host.
const std::string kKana = "\xb1";
const std::string kKanaHost = ":b1";

std::string cwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof(buf)) != nullptr ? buf : "";
}

struct stat stat_of(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

size_t count_of(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    n++;
  return n;
}

// Every test starts and ends in the directory the program started in.
class DosCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    charset_initialise();
    start_ = cwd();
  }
  void TearDown() override {
    ASSERT_EQ(chdir(start_.c_str()), 0);
    interpret_coding_system("sbcs");
  }
  std::string start_;
  TempDir dir_;
};

// ---------------------------------------------------------------------------------------------
// Conversion

TEST_F(DosCalls, EveryCallConvertsItsNames) {
  interpret_coding_system("hex");
  const std::string client_dir = dir_.file("d" + kKana);
  const std::string host_dir = dir_.file("d" + kKanaHost);
  const std::string client_file = client_dir + "/f" + kKana;
  const std::string host_file = host_dir + "/f" + kKanaHost;

  const mode_t old_mask = umask(077);
  EXPECT_EQ(dos_mkdir(client_dir.c_str(), 0751), 0);
  umask(old_mask);
  EXPECT_EQ(stat_of(host_dir).st_mode & 07777, 0751u);  // the creation mask took nothing

  const int fd = dos_open(client_file.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "data", 4), 4);
  close(fd);
  EXPECT_EQ(read_file(host_file), "data");

  struct stat st {};
  EXPECT_EQ(dos_stat(client_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  EXPECT_EQ(dos_lstat(client_file.c_str(), &st), 0);
  EXPECT_EQ(dos_file_exist(client_file.c_str(), nullptr), 1);
  EXPECT_EQ(dos_directory_exist(client_dir.c_str(), nullptr), 1);
  EXPECT_EQ(dos_file_size(client_file.c_str()), 4);
  EXPECT_EQ(dos_file_modtime(client_file.c_str()), stat_of(host_file).st_mtime);
  EXPECT_EQ(dos_chmod(client_file.c_str(), 0640), 0);
  EXPECT_EQ(stat_of(host_file).st_mode & 07777, 0640u);
  EXPECT_EQ(dos_chown(client_file.c_str(), getuid(), getgid()), 0);
  utimbuf times{1000, 2000};
  EXPECT_EQ(dos_utime(client_file.c_str(), &times), 0);
  EXPECT_EQ(stat_of(host_file).st_mtime, 2000);

  // Names read back come in the client's form.
  DIR *d = dos_opendir(client_dir.c_str());
  ASSERT_NE(d, nullptr);
  std::set<std::string> names;
  for (const char *name; (name = dos_readdirname(d)) != nullptr;)
    names.insert(name);
  closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "f" + kKana}));
  EXPECT_EQ(dos_chdir(client_dir.c_str()), 0);
  EXPECT_EQ(cwd(), host_dir);
  pstring wd;
  EXPECT_EQ(dos_getwd(wd), wd);
  EXPECT_EQ(std::string(wd), client_dir);
  ASSERT_EQ(chdir(start_.c_str()), 0);

  const std::string client_moved = client_dir + "/g" + kKana;
  EXPECT_EQ(dos_rename(client_file.c_str(), client_moved.c_str()), 0);
  EXPECT_TRUE(fs::exists(host_dir + "/g" + kKanaHost));
  EXPECT_EQ(dos_unlink(client_moved.c_str()), 0);
  EXPECT_EQ(dos_rmdir(client_dir.c_str()), 0);
  EXPECT_FALSE(fs::exists(host_dir));
}

// Creates the directories of a path of exactly length characters under base (components of at
// most 200 characters) and returns it; its last component is left for the caller to create.
std::string path_of_length(const std::string &base, size_t length) {
  std::string path = base;
  fs::create_directory(path);
  while (length - path.size() > 202) {
    path += "/" + std::string(200, 'd');
    fs::create_directory(path);
  }
  path += "/" + std::string(length - path.size() - 1, 'n');
  EXPECT_EQ(path.size(), length);
  return path;
}

// A client name whose host form is cut by the conversion would name the existing file or
// directory that is its first characters: every call refuses it and touches nothing.
TEST_F(DosCalls, ANameCutByTheConversionReachesNothing) {
  struct Coding {
    const char *name;
    size_t kept;  // characters of a long ASCII name the conversion keeps
  };
  const Coding codings[] = {{"sbcs", 1023}, {"sjis", 1023}, {"hex", 2041}, {"euc", 2045}};
  for (const Coding &coding : codings) {
    SCOPED_TRACE(coding.name);
    interpret_coding_system(coding.name);
    TempDir dir;
    const std::string file = path_of_length(dir.path() + "/f", coding.kept);
    const std::string directory = path_of_length(dir.path() + "/d", coding.kept);
    const std::string absent = path_of_length(dir.path() + "/a", coding.kept);
    const std::string other = dir.file("other");
    write_file(file, "kept");
    chmod(file.c_str(), 0644);
    fs::create_directory(directory);
    write_file(other, "other");
    const std::string long_file = file + "-longer";
    const std::string long_directory = directory + "-longer";
    const std::string long_absent = absent + "-longer";
    // The names that are kept whole work.
    struct stat st {};
    ASSERT_EQ(dos_stat(file.c_str(), &st), 0);
    ASSERT_EQ(dos_stat(directory.c_str(), &st), 0);

    struct Call {
      const char *what;
      std::function<bool()> failed;  // the call, true when it reported failure
    };
    const Call calls[] = {
        {"unlink", [&] { return dos_unlink(long_file.c_str()) == -1; }},
        {"open", [&] { return dos_open(long_file.c_str(), O_WRONLY | O_TRUNC, 0) == -1; }},
        {"open to create",
         [&] { return dos_open(long_absent.c_str(), O_WRONLY | O_CREAT, 0600) == -1; }},
        {"chmod", [&] { return dos_chmod(long_file.c_str(), 0) == -1; }},
        {"chown", [&] { return dos_chown(long_file.c_str(), 1, 1) == -1; }},
        {"utime",
         [&] {
           utimbuf times{1, 1};
           return dos_utime(long_file.c_str(), &times) == -1;
         }},
        {"stat", [&] { return dos_stat(long_file.c_str(), &st) == -1; }},
        {"lstat", [&] { return dos_lstat(long_file.c_str(), &st) == -1; }},
        {"file_exist", [&] { return dos_file_exist(long_file.c_str(), nullptr) == 0; }},
        {"file_size", [&] { return dos_file_size(long_file.c_str()) == -1; }},
        {"file_modtime", [&] { return dos_file_modtime(long_file.c_str()) == 0; }},
        {"directory_exist",
         [&] { return dos_directory_exist(long_directory.c_str(), nullptr) == 0; }},
        {"opendir", [&] { return dos_opendir(long_directory.c_str()) == nullptr; }},
        {"chdir", [&] { return dos_chdir(long_directory.c_str()) == -1; }},
        {"ChDir", [&] { return dos_ChDir(long_directory.c_str()) == -1; }},
        {"rmdir", [&] { return dos_rmdir(long_directory.c_str()) == -1; }},
        {"mkdir", [&] { return dos_mkdir(long_absent.c_str(), 0700) == -1; }},
        {"rename from", [&] { return dos_rename(long_file.c_str(), other.c_str()) != 0; }},
        {"rename to", [&] { return dos_rename(other.c_str(), long_file.c_str()) != 0; }},
    };
    const struct stat file_before = stat_of(file);
    for (const Call &call : calls) {
      errno = 0;
      EXPECT_TRUE(call.failed()) << call.what;
      EXPECT_EQ(errno, ENAMETOOLONG) << call.what;
      EXPECT_EQ(read_file(file), "kept") << call.what;
      const struct stat file_now = stat_of(file);
      EXPECT_EQ(file_now.st_mode, file_before.st_mode) << call.what;
      EXPECT_EQ(file_now.st_uid, file_before.st_uid) << call.what;
      EXPECT_EQ(file_now.st_mtime, file_before.st_mtime) << call.what;
      EXPECT_TRUE(fs::is_directory(directory)) << call.what;
      EXPECT_FALSE(fs::exists(absent)) << call.what;
      EXPECT_EQ(read_file(other), "other") << call.what;
      EXPECT_EQ(cwd(), start_) << call.what;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// dos_utime

TEST_F(DosCalls, UtimeIgnoresANullModificationTime) {
  const std::string file = dir_.file("f");
  struct Case {
    time_t actime, modtime;
    int result;
    time_t file_atime, file_mtime;  // after the call; the file starts at 100, 200
    time_t record_actime;           // the caller's record after the call
  };
  const Case cases[] = {
      {5, 0, 0, 100, 200, 5},          {5, -1, 0, 100, 200, 5},
      {-1, 1000, 0, 1000, 1000, 1000}, {0, 1000, 0, 1000, 1000, 1000},
      {500, 1000, 0, 500, 1000, 500},
  };
  for (const Case &c : cases) {
    write_file(file, "x");
    utimbuf start{100, 200};
    ASSERT_EQ(utime(file.c_str(), &start), 0);
    utimbuf times{c.actime, c.modtime};
    EXPECT_EQ(dos_utime(file.c_str(), &times), c.result) << c.actime << " " << c.modtime;
    const struct stat st = stat_of(file);
    EXPECT_EQ(st.st_atime, c.file_atime) << c.actime << " " << c.modtime;
    EXPECT_EQ(st.st_mtime, c.file_mtime) << c.actime << " " << c.modtime;
    EXPECT_EQ(times.actime, c.record_actime) << c.actime << " " << c.modtime;
  }
}

// ---------------------------------------------------------------------------------------------
// dos_rename across file systems

// A tmpfs mounted for the test in a mount namespace of the test process's own, so that
// nothing of it is seen outside or outlives the process.
class OtherFileSystem : public DosCalls {
 protected:
  void SetUp() override {
    DosCalls::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root; not run";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr)) {
      GTEST_SKIP() << "no mount namespace of its own (" << std::strerror(errno) << "); not run";
    }
    mnt_ = dir_.file("mnt");
    fs::create_directory(mnt_);
    if (mount("zelko-test", mnt_.c_str(), "tmpfs", 0, "size=4m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs (" << std::strerror(errno) << "); not run";
    }
    mounted_ = true;
    struct stat a = stat_of(dir_.path()), b = stat_of(mnt_);
    ASSERT_NE(a.st_dev, b.st_dev);
  }
  void TearDown() override {
    if (mounted_) umount2(mnt_.c_str(), MNT_DETACH);
    DosCalls::TearDown();
  }
  std::string mnt_;
  bool mounted_ = false;
};

TEST_F(OtherFileSystem, RenameCopiesTheFileAndRemovesTheSource) {
  std::string data;
  for (int i = 0; i < 20000; i++)  // several blocks of the copy
    data += static_cast<char>('A' + i % 61);
  enum Target { kNew, kFile, kLink };
  struct Case {
    const char *what;
    Target target;
    mode_t mode;
  };
  const Case cases[] = {
      {"a new target", kNew, 0640},
      {"a target that exists is replaced", kFile, 04750},
      {"a link in the target's place is replaced, not written through", kLink, 0600},
  };
  const std::string elsewhere = mnt_ + "/elsewhere";
  for (const Case &c : cases) {
    const std::string from = dir_.file("from");
    const std::string to = mnt_ + "/to";
    write_file(from, data);
    ASSERT_EQ(chmod(from.c_str(), c.mode), 0);
    const timespec times[2] = {{1000000, 123456789}, {2000000, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    fs::remove(to);
    if (c.target == kFile) write_file(to, "old contents");
    if (c.target == kLink) {
      write_file(elsewhere, "not to be touched");
      fs::create_symlink(elsewhere, to);
    }

    EXPECT_EQ(dos_rename(from.c_str(), to.c_str()), 0) << c.what;
    EXPECT_FALSE(fs::exists(from)) << c.what;
    const struct stat st = stat_of(to);  // before the read below moves the access time
    EXPECT_EQ(read_file(to), data) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    EXPECT_EQ(st.st_atim.tv_sec, 1000000) << c.what;
    EXPECT_EQ(st.st_atim.tv_nsec, 123456789) << c.what;
    EXPECT_EQ(st.st_mtim.tv_sec, 2000000) << c.what;
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321) << c.what;
    if (c.target == kLink) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
      EXPECT_EQ(read_file(elsewhere), "not to be touched") << c.what;
    }
  }
}

TEST_F(OtherFileSystem, OnlyARegularFileIsCopied) {
  const std::string directory = dir_.file("dir");
  fs::create_directory(directory);
  write_file(directory + "/inside", "x");
  const std::string link = dir_.file("link");
  write_file(dir_.file("target"), "t");
  fs::create_symlink(dir_.file("target"), link);
  for (const std::string &from : {directory, link}) {
    const std::string to = mnt_ + "/to";
    EXPECT_NE(dos_rename(from.c_str(), to.c_str()), 0) << from;
    EXPECT_FALSE(fs::exists(fs::symlink_status(to))) << from;
    EXPECT_TRUE(fs::exists(fs::symlink_status(from))) << from;
  }
  EXPECT_EQ(read_file(directory + "/inside"), "x");
}

// When the source cannot be removed the move has not happened: the copy goes again.
TEST_F(OtherFileSystem, ASourceThatStaysLeavesNoCopy) {
  const std::string from = mnt_ + "/from";
  write_file(from, "data");
  ASSERT_EQ(mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  const std::string to = dir_.file("to");
  EXPECT_NE(dos_rename(from.c_str(), to.c_str()), 0);
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(read_file(from), "data");
}

// ---------------------------------------------------------------------------------------------
// The directory caches

TEST_F(DosCalls, ChDirSkipsTheLastAbsolutePath) {
  const std::string a = dir_.file("a");
  const std::string b = dir_.file("b");
  fs::create_directories(a + "/sub/sub");
  fs::create_directory(b);
  LogCapture log(3);
  const auto changes = [&] { return count_of(log.bodies(), "dos_ChDir to "); };

  EXPECT_EQ(dos_ChDir("."), 0);
  EXPECT_EQ(changes(), 0u);
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(changes(), 1u);
  // A change behind its back is not seen: the skip makes no call at all.
  ASSERT_EQ(chdir(b.c_str()), 0);
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(cwd(), b);
  // A change through dos_chdir is seen.
  EXPECT_EQ(dos_chdir(b.c_str()), 0);
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(cwd(), a);
  EXPECT_EQ(changes(), 2u);
  // Relative paths are always changed to; a failed change is not remembered.
  EXPECT_EQ(dos_ChDir("sub"), 0);
  EXPECT_EQ(dos_ChDir("sub"), 0);
  EXPECT_EQ(cwd(), a + "/sub/sub");
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(dos_ChDir(dir_.file("none").c_str()), -1);
  EXPECT_EQ(dos_ChDir(a.c_str()), 0);
  EXPECT_EQ(changes(), 6u);
  EXPECT_EQ(cwd(), a);
}

class GetWd : public DosCalls {
 protected:
  // The directory dos_GetWd gives in dir, and whether it asked the system.
  std::string in(const std::string &dir, bool *asked = nullptr) {
    EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    LogCapture log(5);
    pstring wd;
    const char *got = dos_GetWd(wd);
    EXPECT_EQ(got, got != nullptr ? wd : nullptr);
    if (asked != nullptr) *asked = log.bodies().find("dos_GetWd ") != std::string::npos;
    return got != nullptr ? got : "(null)";
  }
};

TEST_F(GetWd, AnswersFromTheCacheCheckedAgainstTheFileSystem) {
  const std::string a = dir_.file("a");
  fs::create_directory(a);
  bool asked = false;
  EXPECT_EQ(in(a, &asked), a);
  EXPECT_TRUE(asked);
  EXPECT_EQ(in(a, &asked), a);
  EXPECT_FALSE(asked);

  // The cached path now names another directory: the entry goes, the system tells.
  const std::string moved = dir_.file("moved");
  fs::rename(a, moved);
  fs::create_directory(a);
  EXPECT_EQ(in(moved, &asked), moved);
  EXPECT_TRUE(asked);
  // The cached path is gone altogether.
  const std::string again = dir_.file("again");
  fs::rename(moved, again);
  EXPECT_EQ(in(again, &asked), again);
  EXPECT_TRUE(asked);
  EXPECT_EQ(in(again, &asked), again);
  EXPECT_FALSE(asked);
}

TEST_F(GetWd, KeepsTheFiftyLatestDirectories) {
  std::vector<std::string> dirs;
  for (int i = 0; i <= 50; i++) {
    dirs.push_back(dir_.file("d" + std::to_string(i)));
    fs::create_directory(dirs.back());
    EXPECT_EQ(in(dirs.back()), dirs.back());
  }
  // d0 made room for d50; asking again for d0 pushes out d1, the oldest then.
  struct Step {
    int dir;
    bool asked;
  };
  const Step steps[] = {{0, true}, {2, false}, {50, false}, {1, true}, {0, false}};
  for (const Step &s : steps) {
    bool asked = false;
    EXPECT_EQ(in(dirs[static_cast<size_t>(s.dir)], &asked), dirs[static_cast<size_t>(s.dir)]);
    EXPECT_EQ(asked, s.asked) << "d" << s.dir;
  }
}

TEST_F(GetWd, WithoutTheCacheAsksTheSystemEveryTime) {
  use_getwd_cache = 0;
  const std::string a = dir_.file("a");
  fs::create_directory(a);
  for (int i = 0; i < 2; i++) {
    bool logged = true;
    EXPECT_EQ(in(a, &logged), a);
    EXPECT_FALSE(logged);  // nothing is cached, nothing logged
  }
  // Moved away under it, the answer follows at once.
  fs::rename(a, dir_.file("b"));
  EXPECT_EQ(in(dir_.file("b")), dir_.file("b"));
}

TEST_F(GetWd, GivesTheClientForm) {
  interpret_coding_system("hex");
  const std::string host = dir_.file("w" + kKanaHost);
  fs::create_directory(host);
  bool asked = false;
  EXPECT_EQ(in(host, &asked), dir_.file("w" + kKana));
  EXPECT_TRUE(asked);
  EXPECT_EQ(in(host, &asked), dir_.file("w" + kKana));
  EXPECT_FALSE(asked);
}

// reduce_name changes directories and reads them back through the file calls: a share whose
// name needs conversion works, and a final link is looked at under its host name.
TEST_F(DosCalls, ReduceNameUsesClientNames) {
  interpret_coding_system("hex");
  const std::string share_host = dir_.file("share" + kKanaHost);
  const std::string share = dir_.file("share" + kKana);
  fs::create_directories(share_host + "/sub");
  fs::create_directory(dir_.file("outside"));
  fs::create_symlink(dir_.file("outside"), share_host + "/l" + kKanaHost);
  fs::create_symlink(share_host + "/sub", share_host + "/in" + kKanaHost);
  struct Case {
    std::string name;
    int allowed;
    std::string reduced;
  };
  const Case cases[] = {
      {"sub/../sub/f", 1, "sub/f"},
      {"sub/../../x", 0, ""},
      {"l" + kKana, 0, ""},
      {"in" + kKana, 1, "in" + kKana},
      {share + "/sub/./f", 1, share + "/sub/f"},
  };
  for (const Case &c : cases) {
    pstring name;
    std::strcpy(name, c.name.c_str());
    EXPECT_EQ(reduce_name(name, share.c_str(), 0), c.allowed) << c.name;
    if (c.allowed) {
      EXPECT_EQ(std::string(name), c.reduced) << c.name;
    }
    EXPECT_EQ(cwd(), start_) << c.name;
  }
}

}  // namespace
