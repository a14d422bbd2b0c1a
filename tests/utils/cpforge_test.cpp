// cpforge as a black box: the map it writes for each kind of input, every failure message
// with its exit status, and the output that a failed or killed compile must leave alone.

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/byteorder.h"
#include "lib/map_format.h"
#include "support/capture.h"

namespace {

using zelko_test::read_file;
using zelko_test::run;
using zelko_test::RunResult;
using zelko_test::TempDir;
using zelko_test::write_file;

namespace map_format = zelko::map_format;
using map_format::kSingleByteFileSize;
using map_format::kTwoByteFileSize;
// The program and text paths are fixed at compile time; the 932 text compiles to a two-byte map,
// as the streaming test asserts.
const std::string kProg = CPFORGE_PATH;
const std::string kMap932Text = ZELKO_SOURCE_DIR "/data/maps/932.txt";
const std::string kMap850Text = ZELKO_SOURCE_DIR "/data/maps/850.txt";

// Declared here so posix_spawn in the kill test can hand the test's own environment to cpforge.
extern "C" char **environ;

// The names in a directory, sorted.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What cpforge writes for a text, compiled from a regular file.
std::string reference_map(const std::string &codepage, const std::string &text_path) {
  TempDir dir;
  const RunResult r = run({kProg, codepage, text_path, dir.file("map")});
  EXPECT_EQ(r.status, 0) << r.err;
  return read_file(dir.file("map"));
}

// A compiled map read back from its bytes.
struct Map {
  std::string bytes;
  bool two_byte() const { return bytes.size() == kTwoByteFileSize; }
  uint32_t le32(size_t offset) const { return zelko::byteorder::load_le32(bytes.data() + offset); }
  uint16_t le16(size_t offset) const { return zelko::byteorder::load_le16(bytes.data() + offset); }
  uint32_t cp_table_bytes() const { return le32(map_format::kCpLengthOffset); }
  uint32_t ucs_table_bytes() const { return le32(map_format::kUcsLengthOffset); }
  uint16_t cp_to_ucs2(size_t cp) const {
    return le16(map_format::kCpTableOffset + map_format::kEntrySize * cp);
  }
  // The UCS table follows the code page table, whose length in bytes is read from the header, so
  // the same arithmetic serves both sizes: entry ucs is at kCpTableOffset + cp_table_bytes() +
  // kEntrySize * ucs.
  uint16_t ucs2_to_cp(size_t ucs) const {
    return le16(map_format::kCpTableOffset + cp_table_bytes() + map_format::kEntrySize * ucs);
  }
  std::string name_field() const {
    return bytes.substr(map_format::kNameOffset, map_format::kNameSize);
  }
};

struct Compiled {
  RunResult result;
  Map map;
  std::string input_path;
};

// Writes text to in.txt, compiles it into out.map in the same directory and reads the output back
// even after a failure, so a failure test can check both the message and the file; the code page
// defaults to 850.
Compiled compile(const TempDir &dir, const std::string &text, const std::string &codepage = "850") {
  Compiled c;
  c.input_path = dir.file("in.txt");
  write_file(c.input_path, text);
  const std::string out = dir.file("out.map");
  c.result = run({kProg, codepage, c.input_path, out});
  c.map.bytes = read_file(out);
  return c;
}

// Builds cpforge's parse failure text; note the space and newline after "line" and that the
// offending line follows on a line of its own.
std::string parse_message(const std::string &input, const std::string &reason,
                          const std::string &line) {
  return kProg + ": In file " + input + " : " + reason + " whilst parsing line \n" + line + "\n";
}

TEST(Cpforge, EmptyInputGivesSingleByteIdentityFreeMap) {
  TempDir dir;
  const Compiled c = compile(dir, "");
  ASSERT_EQ(c.result.status, 0) << c.result.err;
  EXPECT_EQ(c.result.err, "");
  ASSERT_EQ(c.map.bytes.size(), kSingleByteFileSize);
  EXPECT_EQ(c.map.le16(map_format::kVersionOffset), map_format::kVersion);
  // The name field holds the code page as written, padded with NULs: "850" plus 17 NULs makes 20
  // bytes.
  EXPECT_EQ(c.map.name_field(), std::string("850") + std::string(17, '\0'));
  EXPECT_EQ(c.map.cp_table_bytes(), map_format::kSingleByteTableBytes);
  EXPECT_EQ(c.map.ucs_table_bytes(), map_format::kTableBytes);
  // An empty input maps no code page byte, so every entry of the single-byte table stays 0, and
  // only UCS-2 value 0 maps back to byte 0.
  for (size_t cp = 0; cp < map_format::kSingleByteEntries; cp++)
    ASSERT_EQ(c.map.cp_to_ucs2(cp), 0) << cp;
  EXPECT_EQ(c.map.ucs2_to_cp(0), 0);
  for (size_t ucs = 1; ucs < map_format::kTableEntries; ucs++)
    ASSERT_EQ(c.map.ucs2_to_cp(ucs), map_format::kNoMapping) << ucs;
}

// Inputs that compile, with the entries they must set. Entries not listed keep their
// initial values (checked for a sample by the empty-input test above).
struct SuccessCase {
  const char *label;
  std::string text;
  bool two_byte;
  std::vector<std::pair<uint16_t, uint16_t>> cp_to_ucs2;
  std::vector<std::pair<uint16_t, uint16_t>> ucs2_to_cp;
};

const std::vector<SuccessCase> &success_cases() {
  // Pairs are code page value then UCS-2 value. A first value of 256 or more selects the two-byte
  // map even alone, as "256" does. When two lines share a value, the later line decides that entry
  // while the other table keeps both. The NUL case states its length, 21 (10 + 1 + 10 bytes),
  // because a plain literal would stop at the NUL. In the cut-line case the 1100 blanks push
  // "0x42" past the 1023 bytes kept, so 0x41 maps to 0.
  static const std::vector<SuccessCase> cases = {
      {"one pair", "0x41 0x0041\n", false, {{0x41, 0x41}}, {{0x41, 0x41}}},
      {"first value 255 keeps single-byte", "255 0x00FF\n", false, {{255, 0xFF}}, {{0xFF, 255}}},
      {"first value 256 without second selects two-byte",
       "256\n0x41 0x41\n",
       true,
       {{256, 0}, {0x41, 0x41}},
       {{0x41, 0x41}}},
      {"two-byte pair", "0x8140 0x3000\n", true, {{0x8140, 0x3000}}, {{0x3000, 0x8140}}},
      {"same first value: later wins",
       "0x41 0x100\n0x41 0x200\n",
       false,
       {{0x41, 0x200}},
       {{0x100, 0x41}, {0x200, 0x41}}},
      {"same second value: later wins",
       "0x41 0x100\n0x42 0x100\n",
       false,
       {{0x41, 0x100}, {0x42, 0x100}},
       {{0x100, 0x42}}},
      {"mapping to 0 sets entry 0", "0x41 0\n", false, {{0x41, 0}}, {{0, 0x41}}},
      {"one value maps nothing", "0x41\n", false, {{0x41, 0}}, {{0x41, 0x5F}}},
      {"comments and blank lines dropped",
       "# header\n\n   \t \n\t0x41 0x0041 # LATIN A\n#0x42 1\n",
       false,
       {{0x41, 0x41}, {0x42, 0}},
       {{0x41, 0x41}, {1, 0x5F}}},
      {"decimal hex and octal agree",
       "65 65\n0x42 0x42\n0103 0103\n",
       false,
       {{65, 65}, {66, 66}, {67, 67}},
       {{65, 65}, {66, 66}, {67, 67}}},
      {"quoted values", "\"0x41\" \"0x0041\"\n", false, {{0x41, 0x41}}, {{0x41, 0x41}}},
      {"trailing characters ignored", "0x41, 65abc\n", false, {{0x41, 65}}, {{65, 0x41}}},
      {"CR LF line ends",
       "0x41 0x0041\r\n0x42 0x0042\r\n",
       false,
       {{0x41, 0x41}, {0x42, 0x42}},
       {{0x41, 0x41}}},
      {"Ctrl-Z ends a line, text goes on",
       "0x41 0x41\x1a"
       "0x42 0x42",
       false,
       {{0x41, 0x41}, {0x42, 0x42}},
       {{0x42, 0x42}}},
      {"embedded NUL ends the text",
       std::string("0x41 0x41\n\0"
                   "0x42 0x42\n",
                   21),
       false,
       {{0x41, 0x41}, {0x42, 0}},
       {{0x42, 0x5F}}},
      {"tokens after the second ignored",
       "0x41 0x41 0x99 junk\n",
       false,
       {{0x41, 0x41}},
       {{0x99, 0x5F}}},
      {"line cut at 1023 bytes loses its second value",
       "0x41" + std::string(1100, ' ') + "0x42\n0x43 0x43\n",
       false,
       {{0x41, 0}, {0x43, 0x43}},
       {{0x42, 0x5F}}},
      {"last line without line end", "0x41 0x41", false, {{0x41, 0x41}}, {{0x41, 0x41}}},
      {"maximum values", "0xFFFF 0xFFFF\n", true, {{0xFFFF, 0xFFFF}}, {{0xFFFF, 0xFFFF}}},
      {"UTF-8 byte order mark before the first line",
       "\xEF\xBB\xBF"
       "0x41 0x0041\n",
       false,
       {{0x41, 0x41}},
       {{0x41, 0x41}}},
      {"byte order mark before a comment line",
       "\xEF\xBB\xBF# header\n0x41 0x0041\n",
       false,
       {{0x41, 0x41}},
       {{0x41, 0x41}}},
  };
  return cases;
}

TEST(Cpforge, CompilesEveryKindOfLine) {
  for (const SuccessCase &sc : success_cases()) {
    SCOPED_TRACE(sc.label);
    TempDir dir;
    const Compiled c = compile(dir, sc.text);
    // ASSERT ends the whole test at the first case that fails or has the wrong size, since the
    // table reads below would index past the end of a short file.
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.err, "");
    ASSERT_EQ(c.map.bytes.size(), sc.two_byte ? kTwoByteFileSize : kSingleByteFileSize);
    EXPECT_EQ(c.map.cp_table_bytes(),
              sc.two_byte ? map_format::kTableBytes : map_format::kSingleByteTableBytes);
    for (auto [cp, ucs] : sc.cp_to_ucs2)
      EXPECT_EQ(c.map.cp_to_ucs2(cp), ucs) << "cp " << cp;
    for (auto [ucs, cp] : sc.ucs2_to_cp)
      EXPECT_EQ(c.map.ucs2_to_cp(ucs), cp) << "ucs " << ucs;
  }
}

TEST(Cpforge, CodePageNameStoredAsWrittenAndCutAt19) {
  struct Case {
    std::string name;
    std::string stored;
  };
  const Case cases[] = {
      {"ISO8859-1", "ISO8859-1"},
      {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrs"},  // 25 characters
      {"", ""},
  };
  for (const Case &k : cases) {
    TempDir dir;
    const Compiled c = compile(dir, "0x41 0x41\n", k.name);
    ASSERT_EQ(c.result.status, 0) << c.result.err;
    // The padding is kNameSize minus the stored length: 20 - 9 = 11 NULs after "ISO8859-1"; the
    // 25-character name keeps its first 19, and an empty name leaves the field all NULs.
    EXPECT_EQ(c.map.name_field(),
              k.stored + std::string(map_format::kNameSize - k.stored.size(), '\0'));
  }
}

TEST(Cpforge, ParseFailuresNameTheCleanedLine) {
  struct Case {
    std::string text;
    const char *reason;
    std::string line;
  };
  const char *kFirst = "first value doesn't resolve to an unsigned 16 bit integer";
  const char *kSecond = "second value doesn't resolve to an unsigned 16 bit integer";
  // The reported line is the one left after comments and leading blanks are dropped: "   x41 0x41
  // # comment" is reported as "x41 0x41   ", trailing blanks kept. A CR after the values is
  // accepted, but a line holding only a CR reaches the parser as that CR and fails on its first
  // value. A byte order mark after the text's start is just bytes of the line.
  const Case cases[] = {
      {"0x41 0x41\n\r\n", "cannot parse first value", "\r"},
      {"-1 0x41\n", kFirst, "-1 0x41"},
      {"65536 0x41\n", kFirst, "65536 0x41"},
      {"   x41 0x41   # comment\n", kFirst, "x41 0x41   "},
      {"0x41 -1\n", kSecond, "0x41 -1"},
      {"0x41 65536\n", kSecond, "0x41 65536"},
      {"0x41 x41\n", kSecond, "0x41 x41"},
      {"0x41 \"\"\n", kSecond, "0x41 \"\""},
      {"99999999999999999999 1\n", kFirst, "99999999999999999999 1"},
      // Only the text's first bytes can be a byte order mark.
      {"0x41 0x41\n\xEF\xBB\xBF"
       "0x42 0x42\n",
       kFirst,
       "\xEF\xBB\xBF"
       "0x42 0x42"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    TempDir dir;
    const Compiled c = compile(dir, k.text);
    EXPECT_EQ(c.result.status, 1);
    EXPECT_EQ(c.result.err, parse_message(c.input_path, k.reason, k.line));
    // No case here may leave an output file behind.
    EXPECT_FALSE(zelko_test::file_exists(dir.file("out.map")));
  }
}

TEST(Cpforge, WrongArgumentCountsGiveUsage) {
  const std::vector<std::vector<std::string>> argvs = {
      {kProg},          {kProg, "850"},          {kProg, "850", "in"},
      {kProg, "-help"}, {kProg, "--help", "in"}, {kProg, "850", "in", "out", "extra"}};
  // A single-dash -help counts as a wrong argument count, and --help with another argument does
  // too; each of these fails with status 1 and the usage line on standard error.
  for (const auto &argv : argvs) {
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage is : " + kProg + " <codepage> <inputfile> <outputfile>\n");
  }
}

TEST(Cpforge, HelpAndVersionGoToStandardOutput) {
  const RunResult help = run({kProg, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // rfind(x, 0) == 0 checks that the help starts with the usage line; the rest only has to mention
  // the unicode_map.N name.
  EXPECT_EQ(help.out.rfind("Usage is : " + kProg + " <codepage> <inputfile> <outputfile>\n", 0), 0u)
      << help.out;
  EXPECT_NE(help.out.find("unicode_map.N"), std::string::npos) << help.out;

  const RunResult version = run({kProg, "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  // ZELKO_VERSION is a string literal joined to the expected text at compile time.
  EXPECT_EQ(version.out, "cpforge " ZELKO_VERSION "\n");
}

TEST(Cpforge, MissingInput) {
  TempDir dir;
  const std::string in = dir.file("absent.txt");
  const RunResult r = run({kProg, "850", in, dir.file("out")});
  EXPECT_EQ(r.status, 1);
  // A missing input is reported by the step that asks for the file size, with the system's error
  // text.
  EXPECT_EQ(r.err, kProg + ": failed to get the file size for file " + in +
                       ". Error was No such file or directory\n");
}

TEST(Cpforge, InputThatCannotBeOpened) {
  // A socket has a status but cannot be opened, even by user 0.
  TempDir dir;
  // Binding the socket makes a file system entry that has a status but cannot be opened; the
  // descriptor stays open until cpforge has run.
  const std::string in = dir.file("sock");
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, in.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
  const RunResult r = run({kProg, "850", in, dir.file("out")});
  close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": cannot open file " + in + " for input.\n");
}

TEST(Cpforge, InputThatCannotBeRead) {
  TempDir dir;
  // A directory opens, but reading it fails with EISDIR, which the message gives as "Is a
  // directory".
  const RunResult r = run({kProg, "850", dir.path(), dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            kProg + ": read failed for file " + dir.path() + ". Error was Is a directory.\n");
}

TEST(Cpforge, OutputThatCannotBeCreated) {
  TempDir dir;
  write_file(dir.file("in"), "0x41 0x41\n");
  const std::string out = dir.file("no/such/dir/out");
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  EXPECT_EQ(r.status, 1);
  // The missing parent directories make creating the output fail with ENOENT.
  EXPECT_EQ(r.err, kProg + ": Cannot open output file " + out +
                       ". Error was No such file or directory.\n");
}

TEST(Cpforge, OutputThatCannotBeWritten) {
  TempDir dir;
  write_file(dir.file("in"), "0x41 0x41\n");
  // /dev/full accepts the open and fails writes with ENOSPC, so this reaches the write step's
  // message.
  const RunResult r = run({kProg, "850", dir.file("in"), "/dev/full"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg +
                       ": Cannot write output file /dev/full. Error was No space left on "
                       "device.\n");
}

TEST(Cpforge, FailedParseLeavesThePreviousMapIntact) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  write_file(out, "previous good map");
  // The good first line shows that a later failing line still leaves the old file's bytes
  // untouched.
  write_file(dir.file("in"), "0x41 0x41\nbad line\n");
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), "previous good map");
}

// A write that fails half-way (here: the file size limit) must not touch the old map nor
// leave a temporary file behind. The limit's signal would end the process without a message:
// cpforge ignores it itself, so that the write fails and says why.
TEST(Cpforge, FailedWriteLeavesThePreviousMapAndNoTemporaryFile) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  write_file(out, "previous good map");
  write_file(dir.file("in"), "0x41 0x41\n");
  // A child inherits the test's SIGXFSZ disposition, so it is reset to default here; status 1 with
  // a message then shows cpforge ignores the signal itself instead of being killed by it.
  signal(SIGXFSZ, SIG_DFL);  // inherited as it is
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  // Only the soft limit is lowered, to 4096 bytes; the saved limits are restored right after the
  // run, before any assertion could return early and leave later tests limited.
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": Cannot write output file " + out + ". Error was File too large.\n");
  EXPECT_EQ(read_file(out), "previous good map");
  // Exactly the input and the old map remain, so no temporary file survived the failed write.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"in", "out.map"}));
}

TEST(Cpforge, ReplacesAnExistingMapKeepingItsMode) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  write_file(out, "old");
  // An unusual mode is set so that keeping it cannot be confused with the mode a fresh file gets.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  write_file(dir.file("in"), "0x41 0x41\n");
  ASSERT_EQ(run({kProg, "850", dir.file("in"), out}).status, 0);
  EXPECT_EQ(read_file(out).size(), kSingleByteFileSize);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Cpforge, NewMapGetsTheUsualMode) {
  TempDir dir;
  write_file(dir.file("in"), "0x41 0x41\n");
  // The umask is fixed at 022 so the expected 0644 doesn't depend on the runner's umask; it is put
  // back before the assertions, which can return early.
  const mode_t old_mask = umask(022);
  const RunResult r = run({kProg, "850", dir.file("in"), dir.file("out")});
  umask(old_mask);
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat(dir.file("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Cpforge, SymbolicLinkOutputUpdatesItsTarget) {
  TempDir dir;
  const std::string target = dir.file("real.map");
  const std::string link = dir.file("link.map");
  write_file(target, "old");
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  write_file(dir.file("in"), "0x41 0x41\n");
  ASSERT_EQ(run({kProg, "850", dir.file("in"), link}).status, 0);
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(target).size(), kSingleByteFileSize);
}

TEST(Cpforge, FifoOutputIsWrittenDirectly) {
  TempDir dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(dir.file("in"), "0x8140 0x3000\n");
  std::string received;
  // A FIFO opened for writing blocks until a reader opens it, so the reader thread starts first
  // and reads until cpforge closes its end; the received bytes must be a whole two-byte map.
  std::thread reader([&] { received = read_file(fifo); });
  const RunResult r = run({kProg, "932", dir.file("in"), fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received.size(), kTwoByteFileSize);
}

TEST(Cpforge, InputsThatAreNotRegularFilesAreReadToTheirEnd) {
  // The 932 text is larger than the first block read from a stream, so the block must grow.
  const std::string expected = reference_map("932", kMap932Text);
  ASSERT_EQ(expected.size(), kTwoByteFileSize);
  struct Case {
    const char *label;
    const char *script;  // $0 cpforge, $1 the text, $2 the output
  };
  const Case cases[] = {
      {"a pipe as /dev/stdin", "cat \"$1\" | exec \"$0\" 932 /dev/stdin \"$2\""},
      {"a file as /dev/stdin", "exec \"$0\" 932 /dev/stdin \"$2\" < \"$1\""},
      {"a FIFO by its path",
       "mkfifo \"$2.fifo\" && cat \"$1\" > \"$2.fifo\" & "
       "while [ ! -p \"$2.fifo\" ]; do sleep 0.01; done; "
       "\"$0\" 932 \"$2.fifo\" \"$2\"; status=$?; wait; exit $status"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string out = dir.file("out.map");
    // sh -c passes cpforge as $0, the text as $1 and the output as $2. In the FIFO case the writer
    // runs in the background, the loop waits until mkfifo has made the FIFO, and the script
    // returns cpforge's status after waiting for the writer.
    const RunResult r = run({"/bin/sh", "-c", c.script, kProg, kMap932Text, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // EXPECT_TRUE over == keeps a failure from printing both maps byte by byte.
    EXPECT_TRUE(read_file(out) == expected);
  }
}

// The files under /proc report no size; their text is compiled like any other.
TEST(Cpforge, ProcFileIsReadByItsText) {
  const std::string proc = "/proc/sys/kernel/ostype";
  const std::string text = read_file(proc);
  // An empty read is taken as an unreadable file, so the test is skipped rather than failed.
  if (text.empty()) GTEST_SKIP() << proc << " is not readable here";
  TempDir dir;
  const RunResult r = run({kProg, "850", proc, dir.file("out.map")});
  // The expected message names the text's first line without its newline, since that line is where
  // the parse fails.
  std::string line = text.substr(0, text.find('\n'));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            parse_message(proc, "first value doesn't resolve to an unsigned 16 bit integer", line));
  EXPECT_FALSE(zelko_test::file_exists(dir.file("out.map")));
}

TEST(Cpforge, OutputThatIsTheInputIsRefused) {
  struct Case {
    const char *label;
    const char *output;  // in the directory of the input "same.txt"
    const char *make;    // how the output comes to be the input: "", "link" or "symlink"
  };
  const Case cases[] = {
      {"the same path", "same.txt", ""},
      {"another path to the same name", "./same.txt", ""},
      {"a hard link", "hard.txt", "link"},
      {"a symbolic link", "soft.txt", "symlink"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string in = dir.file("same.txt");
    const std::string text = "0x41 0x0041\n";
    write_file(in, text);
    // Each way of naming the input as the output is refused with EINVAL and the input keeps its
    // text; the symbolic link's target "same.txt" is relative, so it is read from the link's own
    // directory.
    const std::string out = dir.path() + "/" + c.output;
    if (std::string(c.make) == "link") {
      ASSERT_EQ(link(in.c_str(), out.c_str()), 0);
    } else if (std::string(c.make) == "symlink") {
      ASSERT_EQ(symlink("same.txt", out.c_str()), 0);
    }
    const RunResult r = run({kProg, "1252", in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              kProg + ": Cannot open output file " + out + ". Error was Invalid argument.\n");
    EXPECT_EQ(read_file(in), text);
  }
}

// A link keeps being a link: the map is written to the file it names, which is created when
// the link dangles. Relative links are read from their own directory.
TEST(Cpforge, SymbolicLinksAreFollowedToTheFileTheyName) {
  struct Link {
    const char *path;
    const char *target;
  };
  struct Case {
    const char *label;
    std::vector<Link> links;  // made in order, in a fresh directory holding "sub/"
    const char *output;
    const char *written;  // the file that must hold the map
  };
  // In the chain, sub/c.map's target d.map is read from sub, so the map lands in sub/d.map.
  const Case cases[] = {
      {"dangling relative link", {{"link.map", "real.map"}}, "link.map", "real.map"},
      {"dangling link into a subdirectory",
       {{"link.map", "sub/real.map"}},
       "link.map",
       "sub/real.map"},
      {"relative link read from its own directory",
       {{"sub/link.map", "../real.map"}},
       "sub/link.map",
       "real.map"},
      {"chain of links ending dangling",
       {{"a.map", "b.map"}, {"b.map", "sub/c.map"}, {"sub/c.map", "d.map"}},
       "a.map",
       "sub/d.map"},
      {"absolute dangling link", {{"link.map", "@/real.map"}}, "link.map", "real.map"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const Link &l : c.links) {
      std::string target = l.target;
      // A target starting with '@' is made absolute by putting the test directory in place of the
      // '@'.
      if (target[0] == '@') target = dir.path() + target.substr(1);
      ASSERT_EQ(symlink(target.c_str(), dir.file(l.path).c_str()), 0);
    }
    write_file(dir.file("in"), "0x41 0x41\n");
    const RunResult r = run({kProg, "850", dir.file("in"), dir.file(c.output)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Every link is still a link afterwards; only the final name, the one that dangled, became a
    // file.
    for (const Link &l : c.links) {
      struct stat st;
      ASSERT_EQ(lstat(dir.file(l.path).c_str(), &st), 0) << l.path;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << l.path;
    }
    EXPECT_EQ(read_file(dir.file(c.written)).size(), kSingleByteFileSize);
  }
}

TEST(Cpforge, LoopOfLinksIsRefused) {
  TempDir dir;
  // a.map and b.map name each other, so following them never reaches a file and the open fails
  // with ELOOP.
  ASSERT_EQ(symlink("b.map", dir.file("a.map").c_str()), 0);
  ASSERT_EQ(symlink("a.map", dir.file("b.map").c_str()), 0);
  write_file(dir.file("in"), "0x41 0x41\n");
  const std::string out = dir.file("a.map");
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": Cannot open output file " + out +
                       ". Error was Too many levels of symbolic links.\n");
}

// A name as long as the file system allows is written, new or replaced, although a temporary
// name made from it would be longer.
TEST(Cpforge, OutputNameAtTheNameLimit) {
  TempDir dir;
  const long name_max = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  // A name of exactly NAME_MAX bytes leaves no room for a suffix, yet both the new and the
  // replacing run must succeed; two entries afterwards, the input and the output, show no
  // temporary file is left.
  ASSERT_GT(name_max, 8);
  const std::string out = dir.file(std::string(static_cast<size_t>(name_max), 'm'));
  write_file(dir.file("in"), "0x41 0x41\n");
  for (const char *round : {"new", "replaced"}) {
    SCOPED_TRACE(round);
    const RunResult r = run({kProg, "850", dir.file("in"), out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out).size(), kSingleByteFileSize);
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
  }
}

// Run as user 0 over an existing map, cpforge keeps the map's owner, group and mode.
TEST(Cpforge, ReplacedMapKeepsItsOwnerGroupAndMode) {
  // Giving a file to another owner needs user 0, so the test is skipped otherwise.
  if (geteuid() != 0) GTEST_SKIP() << "only user 0 may give a file away";
  struct Case {
    uid_t uid;
    gid_t gid;
    mode_t mode;
  };
  // The cases give the file a foreign owner and group, a foreign group only, or a foreign owner
  // only, each with a different mode; the check masks with 07777 so the set-id and sticky bits
  // count as well.
  const Case cases[] = {{12345, 23456, 0640}, {0, 23456, 0664}, {12345, 0, 0604}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.uid << ":" << c.gid << " " << std::oct << c.mode);
    TempDir dir;
    const std::string out = dir.file("out.map");
    write_file(out, "old");
    ASSERT_EQ(chown(out.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
    write_file(dir.file("in"), "0x41 0x41\n");
    ASSERT_EQ(run({kProg, "850", dir.file("in"), out}).status, 0);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kSingleByteFileSize));
    EXPECT_EQ(st.st_uid, c.uid);
    EXPECT_EQ(st.st_gid, c.gid);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
}

// Kills at random moments of a compile: once every process of the compile has ended, the
// directory holds the input and either the previous output or the complete new map, nothing
// else. The test adopts what the compiler leaves running (it is a child subreaper) and waits
// for all of it.
TEST(Cpforge, KilledCompileLeavesNothingBehind) {
  const std::string expected = reference_map("932", kMap932Text);
  // As a child subreaper the test inherits any process cpforge starts and leaves behind, so every
  // one can be reaped before the directory is looked at.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // posix_spawn returns the pid at once, unlike run, which waits; the kill has to come while
  // cpforge is still running.
  auto spawn = [](const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    return pid;
  };
  auto wait_for_every_child = [] {
    // waitpid(-1) repeats until it fails for a reason other than EINTR, which is ECHILD once no
    // child is left.
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  };

  // A compile's usual length, to spread the kills over it and a little beyond.
  TempDir timing;
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTimingRuns = 5;
  for (int i = 0; i < kTimingRuns; i++)
    run({kProg, "932", kMap932Text, timing.file("out.map")});
  // Kill moments are spread uniformly from 0 to 1.5 times the mean of five timing runs, in
  // microseconds: with a mean of 2 ms, kills land between 0 and 3000 µs, some after the compile
  // has ended.
  const auto usual = (std::chrono::steady_clock::now() - start) / kTimingRuns;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(usual).count() * 3 / 2);

  const std::string previous = "previous map";
  // Two signals, new and replaced output, 25 rounds each: 100 killed compiles, each in its own
  // directory.
  for (int sig : {SIGKILL, SIGTERM}) {
    for (bool replacing : {false, true}) {
      for (int round = 0; round < 25; round++) {
        SCOPED_TRACE(testing::Message() << "signal " << sig << (replacing ? ", replacing" : ", new")
                                        << ", round " << round);
        TempDir dir;
        const std::string out = dir.file("out.map");
        if (replacing) write_file(out, previous);
        const pid_t pid = spawn({kProg, "932", kMap932Text, out});
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(pid, sig);
        wait_for_every_child();
        const std::vector<std::string> names = names_in(dir.path());
        // An empty directory is acceptable only for a new output, where the kill came before any
        // map appeared.
        if (names.empty()) {
          EXPECT_FALSE(replacing) << "the previous map is gone";
          continue;
        }
        ASSERT_EQ(names, std::vector<std::string>{"out.map"});
        const std::string now = read_file(out);
        // A half-written map would match neither the expected bytes nor the previous text.
        EXPECT_TRUE(now == expected || (replacing && now == previous))
            << "out.map holds " << now.size() << " bytes";
      }
    }
  }
  // The subreaper flag is cleared so later tests in the process are not handed orphans to reap.
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
