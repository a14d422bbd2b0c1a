// cpforge as a black box: the map it writes for each kind of input, every failure message
// with its exit status, and the output that a failed compile must leave alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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
const std::string kProg = CPFORGE_PATH;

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

Compiled compile(const TempDir &dir, const std::string &text, const std::string &codepage = "850") {
  Compiled c;
  c.input_path = dir.file("in.txt");
  write_file(c.input_path, text);
  const std::string out = dir.file("out.map");
  c.result = run({kProg, codepage, c.input_path, out});
  c.map.bytes = read_file(out);
  return c;
}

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
  EXPECT_EQ(c.map.name_field(), std::string("850") + std::string(17, '\0'));
  EXPECT_EQ(c.map.cp_table_bytes(), map_format::kSingleByteTableBytes);
  EXPECT_EQ(c.map.ucs_table_bytes(), map_format::kTableBytes);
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
  };
  return cases;
}

TEST(Cpforge, CompilesEveryKindOfLine) {
  for (const SuccessCase &sc : success_cases()) {
    SCOPED_TRACE(sc.label);
    TempDir dir;
    const Compiled c = compile(dir, sc.text);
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
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.text);
    TempDir dir;
    const Compiled c = compile(dir, k.text);
    EXPECT_EQ(c.result.status, 1);
    EXPECT_EQ(c.result.err, parse_message(c.input_path, k.reason, k.line));
    EXPECT_FALSE(zelko_test::file_exists(dir.file("out.map")));
  }
}

TEST(Cpforge, WrongArgumentCountsGiveUsage) {
  const std::vector<std::vector<std::string>> argvs = {
      {kProg}, {kProg, "850"}, {kProg, "850", "in"}, {kProg, "850", "in", "out", "extra"}};
  for (const auto &argv : argvs) {
    const RunResult r = run(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage is : " + kProg + " <codepage> <inputfile> <outputfile>\n");
  }
}

TEST(Cpforge, MissingInput) {
  TempDir dir;
  const std::string in = dir.file("absent.txt");
  const RunResult r = run({kProg, "850", in, dir.file("out")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": failed to get the file size for file " + in +
                       ". Error was No such file or directory\n");
}

TEST(Cpforge, InputThatCannotBeOpened) {
  // A socket has a status but cannot be opened, even by user 0.
  TempDir dir;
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
  EXPECT_EQ(r.err, kProg + ": Cannot open output file " + out +
                       ". Error was No such file or directory.\n");
}

TEST(Cpforge, OutputThatCannotBeWritten) {
  TempDir dir;
  write_file(dir.file("in"), "0x41 0x41\n");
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
  write_file(dir.file("in"), "0x41 0x41\nbad line\n");
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(out), "previous good map");
}

// A write that fails half-way (here: the file size limit) must not touch the old map nor
// leave a temporary file behind.
TEST(Cpforge, FailedWriteLeavesThePreviousMapAndNoTemporaryFile) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  write_file(out, "previous good map");
  write_file(dir.file("in"), "0x41 0x41\n");
  signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails with EFBIG instead of a signal
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  const rlimit saved = limit;
  limit.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const RunResult r = run({kProg, "850", dir.file("in"), out});
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kProg + ": Cannot write output file " + out + ". Error was File too large.\n");
  EXPECT_EQ(read_file(out), "previous good map");
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in", "out.map"}));
}

TEST(Cpforge, ReplacesAnExistingMapKeepingItsMode) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  write_file(out, "old");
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
  std::thread reader([&] { received = read_file(fifo); });
  const RunResult r = run({kProg, "932", dir.file("in"), fifo});
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(received.size(), kTwoByteFileSize);
}

}  // namespace
