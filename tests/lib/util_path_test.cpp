// Paths, masks and file helpers: the file tests on real files, name cleaning, reduce_name on a
// real directory tree with links, both wildcard matchers, expand_mask and the name lists.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "lib/failing_malloc.h"
#include "lib/session_internal.h"
#include "lib/util_path_internal.h"
#include "support/capture.h"
#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/session.h"
#include "zelko/util_path.h"
#include "zelko/util_str.h"

namespace {

using zelko_test::LogCapture;
using zelko_test::TempDir;
using zelko_test::write_file;

// A pstring holding text, for the operations that change a name in place.
struct Name {
  // Copies text into the fixed pstring buffer, passing one less than the buffer's size as the
  // limit, so each operation under test can rewrite the name in place.
  explicit Name(const std::string &text) { safe_strcpy(buf, text.c_str(), sizeof(buf) - 1); }
  pstring buf;
};

// ReduceName compares this before and after each call to show that reduce_name, which changes
// directory while it works, puts the current directory back.
std::string current_dir() {
  return std::filesystem::current_path().string();
}

// Resets failing-allocation injection, the path and session globals and the code page both before
// and after each test. This keeps a test that switches to code page 932, sets case_sensitive or
// changes the remote architecture from changing the tests after it.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    failing_malloc::reset();
    zelko::paths::reset();
    zelko::session::reset();
    charset_initialise();
    initialize_multibyte_vectors(850);
  }
  void TearDown() override {
    failing_malloc::reset();
    zelko::paths::reset();
    zelko::session::reset();
    initialize_multibyte_vectors(850);
  }
};

// ---------------------------------------------------------------------------------------------
// File tests.

using FileTests = PathTest;

TEST_F(FileTests, ExistenceSizeAndTimeOfFilesAndDirectories) {
  TempDir dir;
  const std::string file = dir.file("f");
  write_file(file, "12345");
  // utimbuf holds the access time first and the modification time second, so 1234567 is the value
  // file_modtime must report below.
  struct utimbuf times = {1000000, 1234567};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
  const std::string missing = dir.file("missing");

  struct stat st;
  EXPECT_EQ(file_exist(file.c_str(), &st), 1);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(file_exist(file.c_str(), nullptr), 1);
  // file_exist answers 0 for a directory, so it reports only entries that are not directories.
  EXPECT_EQ(file_exist(dir.path().c_str(), nullptr), 0);
  EXPECT_EQ(file_exist(missing.c_str(), nullptr), 0);

  EXPECT_EQ(file_modtime(file.c_str()), 1234567);
  EXPECT_EQ(file_modtime(missing.c_str()), 0);

  EXPECT_EQ(get_file_size(file.c_str()), 5);
  EXPECT_EQ(get_file_size(dir.path().c_str()), 0);  // a directory's size is 0
  EXPECT_EQ(get_file_size(missing.c_str()), -1);

  EXPECT_EQ(directory_exist(dir.path().c_str(), &st), 1);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // errno is cleared so the check sees the value left by directory_exist's own failing call, not
  // one left over from earlier calls.
  errno = 0;
  EXPECT_EQ(directory_exist(file.c_str(), nullptr), 0);
  EXPECT_EQ(errno, ENOTDIR);
  errno = 0;
  EXPECT_EQ(directory_exist(missing.c_str(), nullptr), 0);
  EXPECT_EQ(errno, ENOENT);
}

// Each case writes the contents, moves the descriptor to offset 2 and asks for a new length. The
// file must end up with that length, and the descriptor's offset must not move.
TEST_F(FileTests, SetFilelenTruncatesOrExtendsAndKeepsThePosition) {
  struct Case {
    const char *contents;
    off_t len;
    const char *expected;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 6, "abc"},  // extended with zeros
      {"abc", 3, "abc"},
      {"abc", 0, ""},
  };
  TempDir dir;
  for (const Case &c : cases) {
    const std::string path = dir.file("f");
    write_file(path, c.contents);
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Offset 2 is inside every starting file, so a set_filelen that seeks while it works and does
    // not seek back shows up in the check two lines down.
    ASSERT_EQ(::lseek(fd, 2, SEEK_SET), 2);
    EXPECT_EQ(set_filelen(fd, c.len), 0) << c.contents << " " << c.len;
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 2) << "position moved";
    ::close(fd);
    std::string expected = c.expected;
    // resize cuts or pads the expected text to the requested length. For example, {"abc", 6}
    // expects "abc" followed by three zero bytes, and {"abc", 0} expects an empty file.
    expected.resize(static_cast<size_t>(c.len), '\0');  // the zeros of an extension
    EXPECT_EQ(zelko_test::read_file(path), expected) << c.contents << " " << c.len;
  }
}

TEST_F(FileTests, SetFilelenOnPipesAndBadDescriptors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Asking to resize a pipe returns 0 and reports no error.
  EXPECT_EQ(set_filelen(fds[1], 10), 0);  // a pipe is left alone
  ::close(fds[0]);
  ::close(fds[1]);
  errno = 0;
  // Both ends are closed by now, so fds[1] is a stale descriptor and set_filelen must pass on the
  // system's EBADF failure.
  EXPECT_EQ(set_filelen(fds[1], 10), -1);
  EXPECT_EQ(errno, EBADF);

  // A file open for reading only cannot be truncated: the failure is reported.
  TempDir dir;
  write_file(dir.file("f"), "abcdef");
  const int fd = ::open(dir.file("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(set_filelen(fd, 2), -1);
  ::close(fd);
  // After the failed call the read-only file still holds its six bytes.
  EXPECT_EQ(zelko_test::read_file(dir.file("f")), "abcdef");
}

// Runs yesno with standard input holding input; returns its answer and what it printed.
std::pair<int, std::string> ask(const char *prompt, const std::string &input) {
  TempDir dir;
  write_file(dir.file("in"), input);
  // Flushing first sends output already buffered for the real stdout there, before descriptor 1 is
  // pointed at the capture file.
  std::fflush(stdout);
  // The original descriptors 0 and 1 are duplicated so they can be put back after yesno has read
  // and printed.
  const int saved_in = ::dup(0);
  const int saved_out = ::dup(1);
  const int in = ::open(dir.file("in").c_str(), O_RDONLY);
  const int out = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::close(in);
  ::close(out);
  // Earlier cases end with stdin at end of file. Clearing the stream's error and EOF flags lets
  // yesno read the new input.
  std::clearerr(stdin);
  const int answer = yesno(prompt);
  // Flushing before descriptor 1 is restored makes sure the prompt reaches the capture file and
  // not the terminal.
  std::fflush(stdout);
  ::dup2(saved_in, 0);
  ::dup2(saved_out, 1);
  ::close(saved_in);
  ::close(saved_out);
  // Clears the EOF this input left on stdin, so later tests that read standard input do not see
  // it.
  std::clearerr(stdin);
  return {answer, zelko_test::read_file(dir.file("out"))};
}

// Only the first character decides: 'y' or 'Y' gives 1, even without a newline as in "yes". A
// leading space, an empty line or no input at all gives 0. In every case the prompt is printed
// exactly once, as given.
TEST_F(FileTests, YesnoAnswersByTheFirstLetter) {
  struct Case {
    std::string input;
    int answer;
  };
  const Case cases[] = {
      {"y\n", 1}, {"Yes please\n", 1}, {"yes", 1}, {"no\n", 0}, {" y\n", 0}, {"\n", 0}, {"", 0},
  };
  for (const Case &c : cases) {
    const auto [answer, printed] = ask("Delete? ", c.input);
    EXPECT_EQ(answer, c.answer) << "input [" << c.input << "]";
    EXPECT_EQ(printed, "Delete? ");
  }
}

// tmpdir returns TMPDIR when it is set and "/tmp" when it is not. The test leaves TMPDIR unset
// when it ends.
TEST_F(FileTests, TmpdirFollowsTheEnvironment) {
  ASSERT_EQ(::setenv("TMPDIR", "/var/scratch", 1), 0);
  EXPECT_STREQ(tmpdir(), "/var/scratch");
  ASSERT_EQ(::unsetenv("TMPDIR"), 0);
  EXPECT_STREQ(tmpdir(), "/tmp");
}

// The name is cut at its last '/', so "a/" gives "a" and "/a/b/" gives "/a/b". A cut that would
// leave nothing gives "/" for a name that starts with '/' and "." otherwise, as for "/a" and "a".
TEST_F(FileTests, ParentDirname) {
  struct Case {
    const char *path;
    const char *parent;
  };
  const Case cases[] = {
      {"/a", "/"}, {"a", "."}, {"/a/b", "/a"}, {"a/b/c", "a/b"},
      {"/", "/"},  {"", "."},  {"a/", "a"},    {"/a/b/", "/a/b"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(parent_dirname(c.path), c.parent) << c.path;
  EXPECT_EQ(parent_dirname(nullptr), nullptr);
  // One static buffer, overwritten by the next call.
  char *first = parent_dirname("/x/y");
  EXPECT_EQ(parent_dirname("p/q"), first);
  EXPECT_STREQ(first, "p");
}

// Entries come back in the directory's own order, so a set is compared. The list includes "." and
// "..", and a null DIR gives nullptr.
TEST_F(FileTests, ReaddirnameListsEveryEntry) {
  TempDir dir;
  write_file(dir.file("one"), "");
  write_file(dir.file("two"), "");
  DIR *d = ::opendir(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  std::set<std::string> names;
  while (const char *name = readdirname(d))
    names.insert(name);
  ::closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "one", "two"}));
  EXPECT_EQ(readdirname(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------------------
// fsrv_mktemp: the name is taken by creating the file.

using MakeTemp = PathTest;

TEST_F(MakeTemp, FillsTheXsAndCreatesAPrivateFile) {
  TempDir dir;
  // umask(0) makes the 0600 check below show the mode fsrv_mktemp itself asks for, not one
  // narrowed by the process umask. The old mask is restored after the loop.
  const mode_t old_mask = ::umask(0);
  std::set<std::string> made;
  for (int i = 0; i < 20; i++) {
    Name name(dir.file("tmpXXXXXX"));
    // On success fsrv_mktemp returns the same buffer it was given, with the Xs replaced.
    ASSERT_EQ(fsrv_mktemp(name.buf), name.buf);
    const std::string made_name = name.buf;
    // The result is as long as the template and starts with the same directory and "tmp", so only
    // the six Xs were replaced.
    EXPECT_EQ(made_name.size(), dir.file("tmpXXXXXX").size());
    EXPECT_EQ(made_name.rfind(dir.file("tmp"), 0), 0u);
    struct stat st;
    ASSERT_EQ(::lstat(name.buf, &st), 0) << "the call creates the file";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    made.insert(made_name);
  }
  ::umask(old_mask);
  // Twenty calls in one directory must give twenty different names, because each call creates its
  // file before returning.
  EXPECT_EQ(made.size(), 20u) << "every call made a file of its own";
}

// The '%' is replaced by letters from 'A' upward. "fileA.tmp" is a file, "fileB.tmp" a directory
// and "fileC.tmp" a link with no target, so each must count as taken and the first free name is
// "fileD.tmp".
TEST_F(MakeTemp, PercentStepsPastEveryExistingEntry) {
  TempDir dir;
  write_file(dir.file("fileA.tmp"), "");
  ASSERT_EQ(::mkdir(dir.file("fileB.tmp").c_str(), 0700), 0);
  TempDir outside;
  // A link whose target does not exist yet: creating through it would make the target.
  ASSERT_EQ(::symlink(outside.file("victim").c_str(), dir.file("fileC.tmp").c_str()), 0);

  Name name(dir.file("file%.tmp"));
  ASSERT_EQ(fsrv_mktemp(name.buf), name.buf);
  EXPECT_EQ(std::string(name.buf), dir.file("fileD.tmp"));
  EXPECT_TRUE(zelko_test::file_exists(dir.file("fileD.tmp")));
  // Skipping "fileC.tmp" means the link's target outside the directory was never created.
  EXPECT_FALSE(zelko_test::file_exists(outside.file("victim")));
}

TEST_F(MakeTemp, PercentLeftWhenEveryLetterIsTaken) {
  TempDir dir;
  // Makes the 25 names "nA%" to "nY%", one for each letter the first '%' could take.
  for (char c = 'A'; c <= 'Y'; c++)
    write_file(dir.file(std::string("n") + c + "%"), "");
  Name name(dir.file("n%%"));
  ASSERT_EQ(fsrv_mktemp(name.buf), name.buf);
  // The first '%' found 'A' to 'Y' all taken ("nA%" ... "nY%") and stays, as does the rest.
  EXPECT_EQ(std::string(name.buf), dir.file("n%%"));
  // The name that is created is "n%%" itself.
  EXPECT_TRUE(zelko_test::file_exists(dir.file("n%%")));
}

// A name with no Xs and no '%' is tried as it stands. If a link or file already has that name, the
// call fails with EEXIST and logs a level-1 message, and the existing entry is left alone.
TEST_F(MakeTemp, NeverCreatesThroughALinkOrOverAnExistingFile) {
  TempDir dir;
  TempDir outside;
  ASSERT_EQ(::symlink(outside.file("victim").c_str(), dir.file("fixed").c_str()), 0);
  write_file(dir.file("plain"), "keep");
  for (const std::string &taken : {dir.file("fixed"), dir.file("plain")}) {
    // LogCapture(1) collects messages up to level 1, so the failure message is caught here.
    LogCapture log(1);
    Name name(taken);
    errno = 0;
    EXPECT_EQ(fsrv_mktemp(name.buf), nullptr) << taken;
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(log.bodies().find("fsrv_mktemp: cannot create a file from " + taken),
              std::string::npos);
  }
  EXPECT_FALSE(zelko_test::file_exists(outside.file("victim")));
  EXPECT_EQ(zelko_test::read_file(dir.file("plain")), "keep");

  // If the directory does not exist, the call fails with ENOENT and does not create the directory.
  Name in_missing_dir(dir.file("nodir/tmpXXXXXX"));
  errno = 0;
  EXPECT_EQ(fsrv_mktemp(in_missing_dir.buf), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

// ---------------------------------------------------------------------------------------------
// Name cleaning.

using CleanName = PathTest;

// Backslash names: doubled separators collapse, "\\.\\" is removed and each "\\..\\" removes the
// component before it. Going up from the top stays at the top, so both "\\..\\x" and
// "a\\..\\..\\x" give "\\x".
TEST_F(CleanName, DosNames) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"a\\b\\..\\c", "a\\c"},
      {"a\\\\b", "a\\b"},
      {"a\\b\\..", "a\\b"},  // a trailing ".." is dropped without going up
      {"a\\b\\..\\..", "a"},
      {"a\\.\\b", "a\\b"},
      {"a\\b\\c\\..\\..\\d", "a\\d"},
      {"\\..\\x", "\\x"},
      {"a\\..\\..\\x", "\\x"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const Case &c : cases) {
    Name name(c.in);
    dos_clean_name(name.buf);
    EXPECT_STREQ(name.buf, c.out) << c.in;
  }
}

// Only a leading "./" is removed: "./x" gives "x", a name that is just "./" is kept, and an inner
// "/./" as in "x/./y" stays. When a ".." removes the first directory, the separator is left in
// front, so "a/../x" gives "/x".
TEST_F(CleanName, UnixNames) {
  struct Case {
    const char *in;
    const char *out;
  };
  const Case cases[] = {
      {"./x", "x"},
      {"./", "./"},
      {"././", "./"},
      {"a/b/../c", "a/c"},
      {"a//b", "a/b"},
      {"a/b/..", "a/b"},
      {"a/../../x", "/x"},  // more ".." than directories:
                            // comes out absolute
      {"a/../x", "/x"},
      {"/a/b/../../c", "/c"},
      {"x/./y", "x/./y"},
      {"", ""},
  };
  for (const Case &c : cases) {
    Name name(c.in);
    unix_clean_name(name.buf);
    EXPECT_STREQ(name.buf, c.out) << c.in;
  }
}

// At level 3 each cleaner logs the name it was given, in call order, once per call.
TEST_F(CleanName, LogsTheNameAtLevelThree) {
  LogCapture log(3);
  Name dos("a\\b");
  dos_clean_name(dos.buf);
  Name unix_name("a/b");
  unix_clean_name(unix_name.buf);
  EXPECT_EQ(log.bodies(), "dos_clean_name [a\\b]\nunix_clean_name [a/b]\n");
}

TEST_F(CleanName, TrailBytesOfDoubleByteCharactersAreNoSeparators) {
  // Under code page 932, 0x95 0x5C is one character whose second byte is a backslash.
  initialize_multibyte_vectors(932);
  // The bytes here are 'a', '\\', 0x95 0x5C (one character), then "\\..\\c". The ".." removes the
  // double-byte character as one component, which leaves "a\\c".
  Name name("a\\\x95\\\\..\\c");
  dos_clean_name(name.buf);
  EXPECT_STREQ(name.buf, "a\\c");
  // Here the "\\.." begins on the character's trail byte, so it is not seen as a separator and
  // cleaning changes nothing.
  Name kept("\x95\\..\\c");  // no "\\..\\" starts inside the character
  dos_clean_name(kept.buf);
  EXPECT_STREQ(kept.buf, "\x95\\..\\c");
}

// ---------------------------------------------------------------------------------------------
// reduce_name on a real tree:
//   root/share/{file, sub/{file, deeper/}, in_link -> sub, file_link -> sub/file,
//               out_link -> ../outside, out_file_link -> ../outside/secret,
//               dangling -> ../outside/missing, loop -> loop, sub/up -> ../..}
//   root/share2/x          (a sibling whose name begins with the share's)
//   root/outside/secret

class ReduceName : public PathTest {
 protected:
  void SetUp() override {
    PathTest::SetUp();
    // The temporary root is made canonical, with any links in its own path resolved. This lets the
    // expected full paths below equal the resolved paths reduce_name writes back.
    root_ = std::filesystem::canonical(tmp_.path()).string();
    share_ = root_ + "/share";
    namespace fs = std::filesystem;
    fs::create_directories(share_ + "/sub/deeper");
    fs::create_directories(root_ + "/share2");
    fs::create_directories(root_ + "/outside");
    write_file(share_ + "/file", "");
    write_file(share_ + "/sub/file", "");
    write_file(root_ + "/share2/x", "");
    write_file(root_ + "/outside/secret", "");
    // Link targets are relative, so each is resolved from the directory that holds the link. For
    // example, "out_link" leads to root/outside.
    fs::create_directory_symlink("sub", share_ + "/in_link");
    fs::create_symlink("sub/file", share_ + "/file_link");
    fs::create_directory_symlink("../outside", share_ + "/out_link");
    fs::create_symlink("../outside/secret", share_ + "/out_file_link");
    fs::create_symlink("../outside/missing", share_ + "/dangling");
    fs::create_symlink("loop", share_ + "/loop");
    // sub/up leads two levels up, to the root, which lies outside the share. It is used to reach
    // share2 and outside through a name that does not contain "..".
    fs::create_directory_symlink("../..", share_ + "/sub/up");
    // The starting directory is saved so TearDown and each case can check that reduce_name
    // restored it.
    start_dir_ = current_dir();
  }
  void TearDown() override {
    // Checked once more at teardown in case a test changed directory and did not change back.
    EXPECT_EQ(current_dir(), start_dir_) << "reduce_name must restore the current directory";
    PathTest::TearDown();
  }

  TempDir tmp_;
  std::string root_, share_, start_dir_;
};

struct ReduceCase {
  std::string name;  // "$S" stands for the share's path, "$R" for the root's
  int widelinks;
  int allowed;
  std::string result;  // the rewritten name when allowed ("$S" and "$R" as above)
};

// Replaces every "$S" with the share path and then every "$R" with the root path. For example,
// "$S/in_link/file" becomes share_ + "/in_link/file".
std::string expand(std::string text, const std::string &root, const std::string &share) {
  for (size_t at; (at = text.find("$S")) != std::string::npos;)
    text.replace(at, 2, share);
  for (size_t at; (at = text.find("$R")) != std::string::npos;)
    text.replace(at, 2, root);
  return text;
}

// Without wide links, every name must resolve to a place inside the share. A missing last
// component is allowed, but a missing directory is not. A link in the middle of the name is
// replaced by where it leads, as "in_link/file" becomes "sub/file". A link as the last component
// keeps its name but must lead inside and exist, so "dangling" and "loop" are refused.
TEST_F(ReduceName, WithoutWideLinks) {
  const ReduceCase cases[] = {
      {"sub/file", 0, 1, "sub/file"},
      {"file", 0, 1, "file"},
      {"new_file", 0, 1, "new_file"},  // a name to be created
      {"sub/new", 0, 1, "sub/new"},
      {"sub/./file", 0, 1, "sub/file"},
      {"sub/deeper/../file", 0, 1, "sub/file"},
      {"sub/..", 0, 1, "./"},
      {"sub/.", 0, 1, "sub"},
      {"sub//file", 0, 1, "sub/file"},
      {".", 0, 1, "."},
      {"..", 0, 0, ""},
      {"sub/../../etc", 0, 0, ""},
      {"../share2/x", 0, 0, ""},  // the sibling that shares the prefix
      {"sub/up/share2/x", 0, 0, ""},
      {"missing/file", 0, 0, ""},
      // Links: a directory link is entered and judged by where it leads.
      {"in_link/file", 0, 1, "sub/file"},
      {"out_link/secret", 0, 0, ""},
      {"sub/up/outside/secret", 0, 0, ""},
      // A final component that is a link: it must lead to a place inside.
      {"file_link", 0, 1, "file_link"},
      {"sub/../file_link", 0, 1, "file_link"},
      {"out_file_link", 0, 0, ""},
      {"sub/../out_file_link", 0, 0, ""},
      {"out_link", 0, 0, ""},
      {"dangling", 0, 0, ""},
      {"loop", 0, 0, ""},
      {"in_link", 0, 1, "in_link"},
      // Absolute names get the same checks and become full paths.
      {"$S/sub/file", 0, 1, "$S/sub/file"},
      {"$S/in_link/file", 0, 1, "$S/sub/file"},
      {"$S/out_file_link", 0, 0, ""},
      {"$R/share2/x", 0, 0, ""},
      {"$R/outside/secret", 0, 0, ""},
      {"/", 0, 0, ""},
  };
  for (const ReduceCase &c : cases) {
    const std::string in = expand(c.name, root_, share_);
    Name name(in);
    // reduce_name returns 1 or 0 and rewrites the buffer in place. The rewritten name is compared
    // only for allowed cases.
    EXPECT_EQ(reduce_name(name.buf, share_.c_str(), c.widelinks), c.allowed) << in;
    if (c.allowed) {
      EXPECT_EQ(std::string(name.buf), expand(c.result, root_, share_)) << in;
    }
    // Checked after every case, not only at teardown, so a failure names the input that left the
    // directory changed.
    EXPECT_EQ(current_dir(), start_dir_) << in;
  }
}

// With wide links, links are not resolved. Only the name's text is judged: a ".." that climbs
// above the start is refused, while "..." is a plain name. An empty name and "./" both give "./".
// An absolute name must equal the share or begin with it followed by a separator, which refuses
// share2.
TEST_F(ReduceName, WithWideLinks) {
  const ReduceCase cases[] = {
      {"sub/file", 1, 1, "sub/file"},
      {"./sub/file", 1, 1, "sub/file"},
      {"sub/deeper/../file", 1, 1, "sub/file"},
      {"", 1, 1, "./"},
      {"./", 1, 1, "./"},
      {"..", 1, 0, ""},
      {"../x", 1, 0, ""},
      {"sub/../../etc", 1, 0, ""},
      {"a/../x", 1, 0, ""},  // cleaning makes it absolute
      {"...", 1, 1, "..."},
      // Links are followed wherever they lead: that is what wide links are.
      {"out_link/secret", 1, 1, "out_link/secret"},
      {"out_file_link", 1, 1, "out_file_link"},
      // An absolute name must lie within the directory, by whole components.
      {"$S/sub/file", 1, 1, "$S/sub/file"},
      {"$S", 1, 1, "$S"},
      {"$S/sub/../../outside/secret", 1, 0, ""},
      {"$R/share2/x", 1, 0, ""},
      {"$R/outside/secret", 1, 0, ""},
      {"/etc/passwd", 1, 0, ""},
  };
  for (const ReduceCase &c : cases) {
    const std::string in = expand(c.name, root_, share_);
    Name name(in);
    EXPECT_EQ(reduce_name(name.buf, share_.c_str(), c.widelinks), c.allowed) << in;
    if (c.allowed) {
      EXPECT_EQ(std::string(name.buf), expand(c.result, root_, share_)) << in;
    }
  }
}

// With "/" as the directory, a relative name loses its "./" and stays relative. An absolute name
// is resolved to its full path.
TEST_F(ReduceName, RootDirectoryKeepsRelativeNamesRelative) {
  // The root's full path ends in the separator; a name found in the root itself stays relative.
  Name name("./tmp");
  EXPECT_EQ(reduce_name(name.buf, "/", 0), 1);
  EXPECT_STREQ(name.buf, "tmp");
  Name deeper(root_ + "/share/sub/../file");
  EXPECT_EQ(reduce_name(deeper.buf, "/", 0), 1);
  EXPECT_EQ(std::string(deeper.buf), share_ + "/file");
}

// The directory is given relative to the current one. An absolute name inside root/share is
// allowed, and one in root/share2 is refused even though it begins with the same letters. The test
// changes back itself because TearDown checks the directory.
TEST_F(ReduceName, WideLinksWithARelativeDirectory) {
  ASSERT_EQ(::chdir(root_.c_str()), 0);
  Name inside(share_ + "/sub/file");
  EXPECT_EQ(reduce_name(inside.buf, "share", 1), 1);
  Name sibling(root_ + "/share2/x");
  EXPECT_EQ(reduce_name(sibling.buf, "share", 1), 0);
  ASSERT_EQ(::chdir(start_dir_.c_str()), 0);
}

// Each case collects messages up to level 3 and looks for one line. The escape message shows the
// resolved target, which is root/etc once the directory below exists.
TEST_F(ReduceName, Messages) {
  struct Case {
    std::string name;
    std::string dir;
    int widelinks;
    std::string message;  // a line the log must hold ("$S"/"$R" as above)
  };
  const Case cases[] = {
      {"sub/../../etc", "$S", 0, "Bad access attempt? s=sub/../../etc dir=$S newname=$R/etc"},
      {"..", "$S", 0, "Illegal file name? (..)\n"},
      {"../x", "$S", 1, "Illegal file name? (../x)\n"},
      {"a/x", "$R/none", 0, "couldn't chdir to $R/none\n"},
      {"nodir/x", "$S", 0, "couldn't chdir for nodir/x $S basename=nodir\n"},
      {"sub/file", "$S", 0, "reduce_name [sub/file] [$S]\n"},
      {"sub/file", "$S", 0, "reduced to sub/file\n"},
  };
  // Creating the root's etc makes the escape an existing directory.
  std::filesystem::create_directory(root_ + "/etc");
  for (const Case &c : cases) {
    LogCapture log(3);
    Name name(c.name);
    // The return value is ignored here; only the log is examined.
    reduce_name(name.buf, expand(c.dir, root_, share_).c_str(), c.widelinks);
    // On failure the whole log is printed after the name, so the actual message can be compared
    // with the expected one.
    EXPECT_NE(log.bodies().find(expand(c.message, root_, share_)), std::string::npos)
        << c.name << "\n"
        << log.bodies();
  }
}

// ---------------------------------------------------------------------------------------------
// Wildcards.

struct MaskCase {
  const char *name;
  const char *mask;
  // 1 makes letter case count and 0 ignores it, as the "*.txt" cases below show.
  int case_sig;
  int matches;
};

using MaskMatch = PathTest;

TEST_F(MaskMatch, ShortNameRules) {
  const MaskCase cases[] = {
      {"FOO.TXT", "*.TXT", 1, 1},
      {"FOO.TXT", "F??.*", 1, 1},
      {"FOO.TXT", "FOO.T*", 1, 1},
      {"FOO.TXT", "*.DOC", 1, 0},
      {"FOO.TXT", "????????.???", 1, 1},
      {"FOO.TXT", "*.txt", 1, 0},
      {"FOO.TXT", "*.txt", 0, 1},
      {"foo.txt", "FOO.TXT", 0, 1},  // equal ignoring case at once
      {"FOO", "*.", 1, 1},
      {"FOO", "*", 1, 1},
      {"FOO", "F*", 1, 1},
      {"FOO.TXT", "FOO", 1, 0},  // a name with an extension is matched whole
      {"FOO.", "FOO", 1, 1},     // a dot that ends the name is no extension
      {"abc", "a?c?", 1, 1},     // a trailing '?' may match nothing
      {"x.y.z", "*.z", 1, 1},    // the last dot splits
      {"x.y.z", "x.*", 1, 0},
      {".", "?", 1, 1},
      {".", "*.*", 1, 1},
      {".", "*.?", 1, 0},
      {".", "a*", 1, 0},
      {"..", "?.*", 1, 1},
      {"..", "*.?", 1, 1},
      {"..", "??", 1, 0},
      {"..", "*", 1, 1},
  };
  for (const MaskCase &c : cases) {
    EXPECT_EQ(mask_match(c.name, c.mask, c.case_sig, 0), c.matches)
        << c.name << " against " << c.mask << " case_sig " << c.case_sig;
  }
}

TEST_F(MaskMatch, LongNameRules) {
  const MaskCase cases[] = {
      {"a.b.c", "*.c", 1, 1},
      {"a.b.c", "*", 1, 1},
      {"a.b.c", ".", 1, 0},
      {"x", ".", 1, 0},
      {"a.b.c", "*.b", 1, 0},
      {"a.b.c", "a.*", 1, 1},
      {"a.b.c", "a.b.c", 1, 1},
      {"a.b.c", "?.?.?", 1, 1},
      {"file.tar.gz", "*.tar.gz", 1, 1},
      {"file.tar.gz", "*.*.*.*", 1, 1},
      {"file.txt", "*.*.*", 1, 1},  // "*.*." collapses to "*."
      {"README", "README.???", 1, 1},
      {"README", "readme.*", 0, 1},
      {"anything", "????????.???", 1, 1},  // means "*" in a long-name search
      {"..", "?", 1, 1},                   // ".." is taken as "."
      {"abc", "abc?", 1, 1},
      {"abc", "*?", 1, 1},
      {"abc.txt", "*.doc", 1, 0},
  };
  for (const MaskCase &c : cases) {
    EXPECT_EQ(mask_match(c.name, c.mask, c.case_sig, 1), c.matches)
        << c.name << " against " << c.mask;
  }
}

TEST_F(MaskMatch, Windows95LongNameSearchIsStricter) {
  const MaskCase cases[] = {
      {"README", "README.???", 1, 0},
      {"abc", "abc?", 1, 0},
      {"a.b.c", "*.c", 1, 1},
      {"FOO.TXT", "*.TXT", 1, 1},
  };
  set_remote_arch(ARCH_WIN95);
  for (const MaskCase &c : cases) {
    EXPECT_EQ(mask_match(c.name, c.mask, c.case_sig, 1), c.matches)
        << c.name << " against " << c.mask;
  }
  // The 8.3 rules do not change for Windows 95.
  EXPECT_EQ(mask_match("README", "README.???", 1, 0), 1);
  // Under ARCH_WINNT the same long-name search matches again.
  set_remote_arch(ARCH_WINNT);
  EXPECT_EQ(mask_match("README", "README.???", 1, 1), 1);
}

TEST_F(MaskMatch, CaseBlindMatchingUsesTheCaseMaps) {
  // A pair the code page declares (0xE0 lower, 0xC0 upper) matches across case.
  add_char_string("0xe0:0xc0");
  EXPECT_EQ(mask_match("\xe0"
                       "bc.txt",
                       "\xc0*.TXT", 0, 0),
            1);
  EXPECT_EQ(mask_match("\xe0"
                       "bc.txt",
                       "\xc0*.TXT", 1, 0),
            0);
  EXPECT_EQ(unix_mask_match("\xe0"
                            "bc",
                            "\xc0?C", 0),
            1);
}

TEST_F(MaskMatch, Messages) {
  LogCapture log(8);
  // The logged regexp is "*.TXT" for an input of "*?.TXT", so mask_match logs the mask after "*?"
  // has collapsed to "*".
  mask_match("FOO.TXT", "*?.TXT", 1, 0);
  unix_mask_match("report.txt", "*.doc", 1);
  EXPECT_EQ(log.bodies(),
            "mask_match str=<FOO.TXT> regexp=<*.TXT>, case_sig = 1\n"
            "mask_match returning 1\n"
            "unix_mask_match str=<report.txt> regexp=<*.doc>, case_sig = 1\n"
            "unix_mask_match returning 0\n");
}

using UnixMaskMatch = PathTest;

// A '?' may also match nothing, so "" matches "?" and "abc" matches "a?c?". "a?" fails on "abc"
// because the 'c' is left over.
TEST_F(UnixMaskMatch, Patterns) {
  const MaskCase cases[] = {
      {"report.txt", "*.txt", 1, 1},
      {"report.txt", "*.TXT", 1, 0},
      {"report.txt", "*.TXT", 0, 1},
      {"banana", "*a", 1, 1},
      {"abc", "a?c?", 1, 1},
      {"abc", "a?", 1, 0},
      {"abc", "abc", 1, 1},
      {"abc", "abd", 1, 0},
      {"", "", 1, 1},
      {"", "*", 1, 1},
      {"", "?", 1, 1},
      {"a.", "a", 1, 1},  // a name whose rest is "." matches
      {"x", "*?", 1, 1},  // "*?" is "*"
      {"abcabc", "*b*c", 1, 1},
      {"ababababc", "*a*a*a*c", 1, 1},
      {"ababababd", "*a*a*a*c", 1, 0},
      // The old matcher's own answers, kept: the star lines a letter up with the end of a run
      // of it, and further equal pattern letters count against that run.
      {"aa", "*a*a", 1, 0},
      {"abaa", "*aa", 1, 0},
      {"aaxab", "*aab", 1, 1},
  };
  for (const MaskCase &c : cases) {
    EXPECT_EQ(unix_mask_match(c.name, c.mask, c.case_sig), c.matches)
        << c.name << " against " << c.mask;
  }
}

TEST_F(UnixMaskMatch, LooksAtTheFirst127Characters) {
  const std::string a127(127, 'a');
  // Only the first 127 characters of name and pattern are compared. Here both are 127 'a's, so the
  // different final letters do not count.
  EXPECT_EQ(unix_mask_match((a127 + "b").c_str(), (a127 + "c").c_str(), 1), 1);
  // The pattern's 127 characters are 126 'a's and a 'b', but the name's first 127 are all 'a's, so
  // the 'b' finds nothing and the answer is 0.
  EXPECT_EQ(unix_mask_match((a127 + "b").c_str(), (a127.substr(1) + "b").c_str(), 1), 0);

  // The cut comes after "*?" has become "*": the pattern's final "b" is within it.
  const std::string a123(123, 'a');
  const std::string pattern = "*???" + a123 + "b";
  ASSERT_EQ(pattern.size(), 128u);
  EXPECT_EQ(unix_mask_match((a123 + "b").c_str(), pattern.c_str(), 1), 1);
  // A capture at level 8 turns on the logging path, which must give the same answer as the silent
  // one.
  LogCapture log(8);  // the same answer on the way that logs
  EXPECT_EQ(unix_mask_match((a123 + "b").c_str(), pattern.c_str(), 1), 1);
}

TEST_F(UnixMaskMatch, ManyStarsAgainstLongRunsKeepTheirAnswers) {
  // Patterns that made the old recursion try every combination of runs; the answers are the
  // same as before, only reached without retrying.
  std::string abab;
  // abab is 126 characters, one less than the cut, so a single extra character is still compared
  // and a second one is not.
  for (int i = 0; i < 63; i++)
    abab += "ab";
  std::string stars_a;
  for (int i = 0; i < 20; i++)
    stars_a += "*a";
  // The name has no 'c', so "*c" cannot match.
  EXPECT_EQ(unix_mask_match(abab.c_str(), (stars_a + "*c").c_str(), 1), 0);
  EXPECT_EQ(unix_mask_match(abab.c_str(), (stars_a + "*b").c_str(), 1), 1);
  // The added 'c' is the 127th character, the last one inside the cut, so the match succeeds.
  EXPECT_EQ(unix_mask_match((abab + "c").c_str(), (stars_a + "*c").c_str(), 1), 1);
  EXPECT_EQ(unix_mask_match((abab + "bc").c_str(), (stars_a + "*c").c_str(), 1), 0);  // cut
  EXPECT_EQ(mask_match(abab.c_str(), (stars_a + "*c").c_str(), 1, 1), 0);
  // In short-name mode the ".c" extension is matched by "*.c" after the twenty "*a" steps match
  // the base name.
  EXPECT_EQ(mask_match((abab + ".c").c_str(), (stars_a + "*.c").c_str(), 1, 0), 1);
  // A name far beyond the cut of unix_mask_match, through mask_match's own copies.
  std::string long_abab;
  for (int i = 0; i < 500; i++)
    long_abab += "ab";
  EXPECT_EQ(mask_match(long_abab.c_str(), (stars_a + "*c").c_str(), 1, 1), 0);
}

// ---------------------------------------------------------------------------------------------
// expand_mask.

using ExpandMask = PathTest;

TEST_F(ExpandMask, FullEightThreeForm) {
  struct Case {
    const char *mask;
    int doext;
    const char *expanded;
  };
  const Case cases[] = {
      {"DOC*.T*", 0, "DOC?????.T??"},
      {"README", 1, "README.???"},
      {"README", 0, "README."},
      {"*", 0, "????????.???"},
      {"*", 1, "????????.???"},
      {"\\DIR\\A*.*", 0, "\\DIR\\A???????.???"},
      {"DIR\\A", 1, "DIR\\A.???"},
      {"\\A.B", 0, "\\A.B"},
      {".TXT", 0, "????????.TXT"},
      {"LONGFILENAME", 0, "LONGFILE.NAME"},  // past 8 characters comes the extension
      {"ABCDEFGH*.*", 0, "ABCDEFGH.???"},    // no room left: the star goes
      {"A.", 1, "A."},
  };
  for (const Case &c : cases) {
    Name mask(c.mask);
    expand_mask(mask.buf, c.doext);
    EXPECT_STREQ(mask.buf, c.expanded) << c.mask << " doext " << c.doext;
  }
}

TEST_F(ExpandMask, LogsTheResult) {
  LogCapture log(6);
  Name mask("A*");
  expand_mask(mask.buf, 0);
  EXPECT_EQ(log.bodies(), "Mask expanded to [A???????.]\n");
}

// ---------------------------------------------------------------------------------------------
// Name lists.

using NameList = PathTest;

// Entries lie between '/' separators. Empty entries are skipped, and is_wild is 1 when the entry
// holds '*' or '?'. The list ends with an entry whose name is null.
TEST_F(NameList, SetNamearrayBuildsTheEntries) {
  struct Case {
    const char *text;
    std::vector<std::pair<std::string, int>> entries;  // empty: no list at all
  };
  const Case cases[] = {
      {"/*.tmp/notes/", {{"*.tmp", 1}, {"notes", 0}}},
      {"a?c/", {{"a?c", 1}}},
      {"//x//y/", {{"x", 0}, {"y", 0}}},
      {"/x/trailing", {{"x", 0}}},  // a name without its '/' is ignored
      {"no-slash", {}},
      {"///", {}},
      {"", {}},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    // The list pointer starts as a bogus non-null value to prove that set_namearray writes nullptr
    // when no entries are found.
    name_entry *list = reinterpret_cast<name_entry *>(1);
    set_namearray(&list, text.data());
    if (c.entries.empty()) {
      EXPECT_EQ(list, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(list, nullptr) << c.text;
    size_t i = 0;
    for (; list[i].name != nullptr; i++) {
      ASSERT_LT(i, c.entries.size()) << c.text;
      EXPECT_EQ(list[i].name, c.entries[i].first) << c.text;
      EXPECT_EQ(list[i].is_wild, c.entries[i].second) << c.text;
    }
    EXPECT_EQ(i, c.entries.size()) << c.text;
    // Each built list is released before the next case.
    free_namearray(list);
  }
  name_entry *list = reinterpret_cast<name_entry *>(1);
  // A null text also gives a null list, and freeing a null list must not fail.
  set_namearray(&list, nullptr);
  EXPECT_EQ(list, nullptr);
  free_namearray(nullptr);
}

// Allocation n+1 fails after n succeed. With none, there is no list at all. With one, the list
// exists but holds no names. With two, it holds one name. So the first allocation is the array and
// each later one holds one name.
TEST_F(NameList, AllocationFailures) {
  SKIP_WITHOUT_FAILING_MALLOC();
  struct Case {
    long allowed;  // allocations served before the failure
    size_t entries;
    const char *message;
  };
  const Case cases[] = {
      {0, 0, "set_namearray: malloc fail\n"},
      {1, 0, "set_namearray: malloc fail (1)\n"},
      {2, 1, "set_namearray: malloc fail (1)\n"},
  };
  for (const Case &c : cases) {
    std::string text = "/a/b/c/";
    name_entry *list = nullptr;
    {
      LogCapture log(0);
      DEBUG(0, ("start\n"));  // opens the log before the heap runs out
      failing_malloc::fail_after(c.allowed);
      set_namearray(&list, text.data());
      // Allocation is restored before the checks, so gtest can allocate to report a failure.
      failing_malloc::reset();
      EXPECT_EQ(log.bodies(), std::string("start\n") + c.message) << c.allowed;
    }
    // After the first allocation fails no list exists, so there is nothing to count or free.
    if (c.allowed == 0) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    size_t n = 0;
    while (list[n].name != nullptr)
      n++;
    EXPECT_EQ(n, c.entries) << c.allowed;
    free_namearray(list);
  }
}

// is_in_path compares only the last component of the name. Wild entries go through the mask
// matcher and plain entries through a direct comparison, with letter case decided by the global
// case_sensitive.
TEST_F(NameList, IsInPath) {
  std::string text = "/*.tmp/Notes/core/";
  name_entry *list = nullptr;
  set_namearray(&list, text.data());
  ASSERT_NE(list, nullptr);
  struct Case {
    const char *name;
    int case_sens;
    int found;
  };
  const Case cases[] = {
      {"dir/x.tmp", 0, 1},   {"x.tmp", 1, 1},      {"dir/x.TMP", 1, 0},
      {"dir/x.TMP", 0, 1},   {"a/b/notes", 0, 1},  {"a/b/notes", 1, 0},
      {"a/b/Notes", 1, 1},   {"core/other", 0, 0},  // only the last component counts
      {"x.tmp/other", 0, 0},
  };
  for (const Case &c : cases) {
    // case_sensitive is set before each case because is_in_path reads it rather than taking a
    // parameter.
    case_sensitive = c.case_sens;
    EXPECT_EQ(is_in_path(c.name, list), c.found) << c.name << " case " << c.case_sens;
  }
  free_namearray(list);

  // A list whose first entry has a null name is empty, and an empty list finds nothing, as a null
  // list does.
  name_entry empty = {nullptr, 0};
  EXPECT_EQ(is_in_path("x", &empty), 0);
  EXPECT_EQ(is_in_path("x", nullptr), 0);
}

TEST_F(NameList, IsInPathMessages) {
  std::string text = "/*.tmp/notes/";
  name_entry *list = nullptr;
  set_namearray(&list, text.data());
  LogCapture log(8);
  is_in_path("d/x.tmp", list);
  is_in_path("notes", list);
  is_in_path("other", list);
  is_in_path("x", nullptr);
  // Entries are tried in list order. The wild "*.tmp" goes through unix_mask_match with case_sig
  // 0, because reset cleared case_sensitive. When it fails on "notes", the plain entry is compared
  // directly and logs "match succeeded".
  EXPECT_EQ(log.bodies(),
            "is_in_path: d/x.tmp\n"
            "unix_mask_match str=<x.tmp> regexp=<*.tmp>, case_sig = 0\n"
            "unix_mask_match returning 1\n"
            "is_in_path: mask match succeeded\n"
            "is_in_path: notes\n"
            "unix_mask_match str=<notes> regexp=<*.tmp>, case_sig = 0\n"
            "unix_mask_match returning 0\n"
            "is_in_path: match succeeded\n"
            "is_in_path: other\n"
            "unix_mask_match str=<other> regexp=<*.tmp>, case_sig = 0\n"
            "unix_mask_match returning 0\n"
            "is_in_path: match not found\n"
            "is_in_path: x\n"
            "is_in_path: no name list.\n");
  free_namearray(list);
}

TEST_F(NameList, ResetClearsCaseSensitivity) {
  // zelko::paths::reset clears case_sensitive to 0, which is why every PathTest starts with
  // case-blind name lists.
  case_sensitive = 1;
  zelko::paths::reset();
  EXPECT_EQ(case_sensitive, 0);
}

}  // namespace
