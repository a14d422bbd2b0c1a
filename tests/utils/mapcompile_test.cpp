// The compiler's steps in process: line reading, cleaning and number parsing, running out of
// memory, and the durability and clean-up of the output.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/failing_malloc.h"
#include "mapcompile.h"
#include "support/capture.h"

// Every fsync of this program passes through here: a sync of a directory is noted with what
// the watched output path named at that moment, so that a test can tell whether the directory
// was synced after the output took its new name.
namespace fsync_watch {
struct DirSync {
  dev_t device;
  ino_t inode;
  ino_t output_inode;  // 0: the output did not exist
};
inline constexpr int kMaxSyncs = 64;
DirSync dir_syncs[kMaxSyncs];
int dir_sync_count = 0;
const char *output = nullptr;
}  // namespace fsync_watch

extern "C" int fsync(int fd) {
  using RealFsync = int (*)(int);
  static const auto real = reinterpret_cast<RealFsync>(dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) &&
      fsync_watch::dir_sync_count < fsync_watch::kMaxSyncs) {
    struct stat out;
    const bool exists = fsync_watch::output != nullptr && ::stat(fsync_watch::output, &out) == 0;
    fsync_watch::dir_syncs[fsync_watch::dir_sync_count++] = {st.st_dev, st.st_ino,
                                                             exists ? out.st_ino : 0};
  }
  return real(fd);
}

namespace {

using cpforge::clean_data;
using cpforge::CleanedText;
using cpforge::Done;
using cpforge::Failure;
using cpforge::MallocText;
using cpforge::parse_uint16;
using cpforge::read_line;
using cpforge::Result;
using cpforge::TempFile;
using zelko_test::TempDir;

TEST(ReadLine, LineEndsAndBounds) {
  struct Case {
    std::string text;
    size_t size;
    std::string line;
    size_t consumed;
  };
  const Case cases[] = {
      {"abc\ndef", 16, "abc", 4},
      {"abc\x1a"
       "def",
       16, "abc", 4},
      {"abc\r\ndef", 16, "abc\r", 5},
      {"abc", 16, "abc", 3},       // the text's end is not consumed
      {"abcdef\nx", 4, "abc", 7},  // bytes past size - 1 are skipped, the line is consumed
      {"abc\nx", 1, "", 4},
      {"\n", 16, "", 1},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    char *cursor = text.data();
    char line[32];
    std::memset(line, 'Z', sizeof(line));
    read_line(&cursor, line, c.size);
    EXPECT_EQ(std::string(line), c.line) << c.text;
    EXPECT_EQ(static_cast<size_t>(cursor - text.data()), c.consumed) << c.text;
    EXPECT_EQ(line[c.size], 'Z') << "wrote past the buffer for " << c.text;
  }
}

TEST(ReadLine, SizeZeroWritesNothing) {
  char text[] = "abc\n";
  char *cursor = text;
  char line[1] = {'Z'};
  read_line(&cursor, line, 0);
  EXPECT_EQ(line[0], 'Z');
  EXPECT_EQ(cursor, text + 4);
}

TEST(ParseUint16, AcceptsWhatStrtolReadsWithinRange) {
  struct Case {
    const char *token;
    bool ok;
    uint16_t value;
  };
  const Case cases[] = {
      {"65", true, 65},        {"0x41", true, 65},    {"0X41", true, 65},
      {"0101", true, 65},      {"0x41,", true, 65},   {"65abc", true, 65},
      {" +7", true, 7},        {"0", true, 0},        {"65535", true, 65535},
      {"0xFFFF", true, 65535}, {"-0", true, 0},       {"65536", false, 0},
      {"-1", false, 0},        {"x41", false, 0},     {"", false, 0},
      {"0x", true, 0},         {"0x12345", false, 0}, {"0x0FFFF", true, 65535},
      {"0xfFfF", true, 65535}, {"0x41\"", true, 65},  {"99999999999999999999999", false, 0},
  };
  for (const Case &c : cases) {
    uint16_t value = 0xABCD;
    EXPECT_EQ(parse_uint16(c.token, &value), c.ok) << c.token;
    EXPECT_EQ(value, c.ok ? c.value : 0xABCD) << c.token;
  }
}

TEST(CleanData, PacksSurvivingLines) {
  const std::string input = "# head\n  0x41 0x41 # A\n\n\t\t\n0x42\t0x42\x1a  0x43 0x43";
  MallocText text(static_cast<char *>(std::malloc(input.size() + 1)));
  ASSERT_TRUE(text);
  std::memcpy(text.get(), input.c_str(), input.size() + 1);
  Result<CleanedText> cleaned = clean_data(std::move(text), input.size());
  ASSERT_TRUE(cleaned.ok());
  ASSERT_EQ(cleaned.value().count, 3);
  std::vector<std::string> lines;
  const char *p = cleaned.value().lines.get();
  for (int i = 0; i < cleaned.value().count; i++, p += std::strlen(p) + 1)
    lines.emplace_back(p);
  EXPECT_EQ(lines, (std::vector<std::string>{"0x41 0x41 ", "0x42\t0x42", "0x43 0x43"}));
}

TEST(CleanData, SkipsAByteOrderMarkOnlyAtTheStart) {
  const std::string input = "\xEF\xBB\xBF# head\n0x41 0x41\n\xEF\xBB\xBF";
  MallocText text(static_cast<char *>(std::malloc(input.size() + 1)));
  ASSERT_TRUE(text);
  std::memcpy(text.get(), input.c_str(), input.size() + 1);
  Result<CleanedText> cleaned = clean_data(std::move(text), input.size());
  ASSERT_TRUE(cleaned.ok());
  ASSERT_EQ(cleaned.value().count, 2);
  const char *first = cleaned.value().lines.get();
  EXPECT_STREQ(first, "0x41 0x41");
  EXPECT_STREQ(first + std::strlen(first) + 1, "\xEF\xBB\xBF");
}

// Texts with every kind of line the one-pass compile reads itself or hands to the specified
// steps.
std::vector<std::string> kinds_of_lines() {
  const std::string blanks_to_the_cut(1016, ' ');  // a value then ends at byte 1022 or beyond
  return {
      "",
      "0x41 0x0041\n0x8140\t0x3000\t# IDEOGRAPHIC SPACE\n",
      "\xEF\xBB\xBF"
      "0x41 0x41\n",
      "0x41#A\n0x42 0x42#B\n0x43\t#C\n",
      "0x41 0x41\r\n\r\n",
      "0x41 0x41\x1a"
      "0x42 0x42\x1a\x1a",
      std::string("0x41 0x41\n\0"
                  "0x42 0x42\n",
                  21),
      "0x41\n0x100\n",
      "0x41 0x00041\n",
      "0x41 0x41,\n",
      "0x41 \"0x41\"\n",
      "\"0x41\" 0x41\n",
      "0x 0x41\n",
      "0x41 0x\n",
      "0X4a 0Xb\n",
      "65 0x41\n",
      "0x41 65\n",
      "0x41 -1\n",
      "0xZZ 0x41\n",
      "0x41 0xZZ\n",
      "  \t 0x41    0x41    0x99\n",
      blanks_to_the_cut + "0x41 0x42\n",
      blanks_to_the_cut + "0x4 0x42\n",
      blanks_to_the_cut + "   0x41\n",
      "0x41" + std::string(1100, ' ') + "0x42\n",
      "# only comments\n\n   \n\t\n",
      "0x41 0x41",
  };
}

// Whether two compiles gave the same tables, or failed alike.
void expect_same_result(Result<cpforge::MapTables> &got, Result<cpforge::MapTables> &want) {
  ASSERT_EQ(got.ok(), want.ok());
  if (want.ok()) {
    EXPECT_EQ(got.value().two_byte, want.value().two_byte);
    EXPECT_EQ(std::memcmp(got.value().cp_to_ucs2.data(), want.value().cp_to_ucs2.data(),
                          cpforge::Table::kBytes),
              0);
    EXPECT_EQ(std::memcmp(got.value().ucs2_to_cp.data(), want.value().ucs2_to_cp.data(),
                          cpforge::Table::kBytes),
              0);
  } else {
    EXPECT_EQ(got.failure().kind, want.failure().kind);
    EXPECT_EQ(got.failure().error, want.failure().error);
    EXPECT_STREQ(got.failure().reason, want.failure().reason);
    EXPECT_STREQ(got.failure().line.data(), want.failure().line.data());
  }
}

// The one-pass compile gives what cleaning and parsing give, for the usual lines it reads
// itself and for every kind of line it must hand to the specified steps.
TEST(CompileText, AgreesWithCleaningAndParsing) {
  for (const std::string &text : kinds_of_lines()) {
    SCOPED_TRACE(testing::PrintToString(text.substr(0, 80)));
    MallocText copy(static_cast<char *>(std::malloc(text.size() + 1)));
    ASSERT_TRUE(copy);
    std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    Result<cpforge::MapTables> one_pass = cpforge::compile_text(copy.get(), text.size(), "in");
    Result<CleanedText> cleaned = clean_data(std::move(copy), text.size());
    ASSERT_TRUE(cleaned.ok());
    Result<cpforge::MapTables> steps =
        cpforge::parse_mapping(cleaned.value().lines.get(), cleaned.value().count, "in");
    expect_same_result(one_pass, steps);
  }
}

// A text in memory as a streamed compile reads it: by its size or to its end. A read that
// would go past byte fail_after fails with fail_with, as a read of a file fails whole.
struct MemoryReader {
  std::string text;
  bool sized = true;
  size_t fail_after = std::string::npos;
  int fail_with = EIO;
  size_t at = 0;

  cpforge::TextReader reader() {
    return {.read_up_to = [this](char *buffer, size_t limit) -> ssize_t {
              const size_t n = std::min(limit, text.size() - at);
              if (at + n > fail_after || (n == 0 && at == fail_after)) {
                errno = fail_with;
                return -1;
              }
              std::memcpy(buffer, text.data() + at, n);
              at += n;
              return static_cast<ssize_t>(n);
            },
            .size = sized ? text.size() : cpforge::kUnknownSize};
  }
};

Result<cpforge::MapTables> compile_whole(const std::string &text) {
  MallocText copy(static_cast<char *>(std::malloc(text.size() + 1)));
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return cpforge::compile_text(copy.get(), text.size(), "in");
}

// Passed through windows of any size, with or without its size known, a text compiles as it
// does whole: lines cut by the window's edge, lines longer than the window and the line
// buffer, a mark at the start, a NUL, Ctrl-Z line ends and no final line end.
TEST(CompileStream, AgreesWithTheWholeText) {
  std::vector<std::string> texts = kinds_of_lines();
  texts.push_back("0x41 0x41\n" + std::string(3000, '#') + "\n0x42 0x42\n");
  texts.push_back("0x41 0x41 " + std::string(3000, 'x') + "\n0x4");
  texts.push_back(std::string(2000, ' ') + "0x41 0x41\n0x42 0x42");
  texts.push_back("0x41 0x41 " + std::string(3000, 'x') + "\x1a" + "0x42 0x42\x1a");
  texts.push_back("0x41 0x41\n" + std::string(1500, 'z') + "\n");
  texts.push_back(std::string("\xEF\xBB", 2));
  texts.push_back(std::string("\xEF\xBB\0", 3) + "0x41 0x41\n");
  for (const std::string &text : texts) {
    Result<cpforge::MapTables> whole = compile_whole(text);
    for (size_t window : {size_t{4}, size_t{5}, size_t{7}, size_t{64}, size_t{1023}, size_t{1024},
                          size_t{1025}, size_t{4096}}) {
      for (bool sized : {true, false}) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(text.substr(0, 40)) << " window "
                                        << window << (sized ? " sized" : ""));
        MemoryReader input{.text = text, .sized = sized};
        std::vector<char> block(window);
        Result<cpforge::MapTables> streamed = cpforge::compile_stream(input.reader(), block, "in");
        expect_same_result(streamed, whole);
        if (sized) {
          EXPECT_EQ(input.at, text.size());  // a file is read whole
        }
      }
    }
  }
}

// An input of unknown size that never ends (/dev/zero, a writer that never stops) is read no
// further than its text: a NUL ends the text, and the first failing line ends the compile.
TEST(CompileStream, AnEndlessInputIsReadToTheEndOfItsText) {
  const struct {
    std::string head;
    std::string repeated;
    bool ok;
  } cases[] = {
      {"", std::string(1, '\0'), true},
      {"0x41 0x41\n", std::string(1, '\0'), true},
      {"0x41 0x41\nnot a value\n", "0x42 0x42\n", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.head));
    size_t at = 0;
    const cpforge::TextReader endless{.read_up_to = [&](char *buffer, size_t limit) -> ssize_t {
      for (size_t i = 0; i < limit; i++, at++) {
        buffer[i] =
            at < c.head.size() ? c.head[at] : c.repeated[(at - c.head.size()) % c.repeated.size()];
      }
      return static_cast<ssize_t>(limit);
    }};
    std::vector<char> block(64);
    Result<cpforge::MapTables> streamed = cpforge::compile_stream(endless, block, "in");
    EXPECT_EQ(streamed.ok(), c.ok);
    EXPECT_LT(at, 1024u);
  }
}

// An input that cannot be read whole fails as unreadable, as it does when it is read whole
// first: also when a line before the failure fails, when a NUL has ended the text, and when an
// input of known size ends sooner (no error number then).
TEST(CompileStream, AnUnreadableInputFailsAsUnreadable) {
  const std::string usual = "0x41 0x41\n0x42 0x42\n0x43 0x43\n";
  const struct {
    std::string text;
    size_t fail_after;
    size_t window;
  } cases[] = {
      {usual, 0, 8},
      {usual, 15, 8},
      {usual, usual.size() - 1, 64},
      {"bad line\n" + usual, 20, 8},
      {std::string("0x41 0x41\n\0", 11) + usual, 14, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    MemoryReader input{.text = c.text, .fail_after = c.fail_after};
    std::vector<char> block(c.window);
    Result<cpforge::MapTables> streamed = cpforge::compile_stream(input.reader(), block, "in");
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.failure().kind, Failure::Kind::kRead);
    EXPECT_EQ(streamed.failure().error, EIO);
  }

  MemoryReader shrunk{.text = usual};
  cpforge::TextReader reader = shrunk.reader();
  reader.size = usual.size() + 1;
  std::vector<char> block(16);
  Result<cpforge::MapTables> streamed = cpforge::compile_stream(reader, block, "in");
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.failure().kind, Failure::Kind::kRead);
  EXPECT_EQ(streamed.failure().error, 0);
}

// Every allocation of a compile may fail: the compile then fails with the message of the
// allocation, never with an exception.
TEST(DoCompile, RunningOutOfMemoryGivesTheMallocMessages) {
  SKIP_WITHOUT_FAILING_MALLOC();
  TempDir dir;
  const std::string in = dir.file("in");
  zelko_test::write_file(in, "0x8140 0x3000\n");
  const std::string out = dir.file("out.map");
  bool compiled = false;
  for (long served = 0; served < 64 && !compiled; served++) {
    SCOPED_TRACE(served);
    failing_malloc::fail_after(served);
    Result<Done> result = Done{};
    try {
      result = cpforge::do_compile("932", in.c_str(), out.c_str());
    } catch (...) {
      failing_malloc::reset();
      FAIL() << "an exception left the compile";
    }
    failing_malloc::reset();
    compiled = result.ok();
    if (compiled) break;
    const Failure &f = result.failure();
    ASSERT_TRUE(f.kind == Failure::Kind::kNoMemory || f.kind == Failure::Kind::kNoOutputMemory)
        << static_cast<int>(f.kind);
    EXPECT_GT(f.size, 0u);
  }
  EXPECT_TRUE(compiled);
}

// The new name is on disk before success is reported: the output's directory is synced after
// the output took its new name, by either kind of temporary file.
void ignore_signal(int) {}

// A write that signals cut short goes on from the byte where it stopped, also within a piece
// and across the ends of pieces: the reader gets the pieces exactly, one after the other.
TEST(WriteAll, InterruptedWritesGoOnWhereTheyStopped) {
  struct sigaction action {};
  action.sa_handler = ignore_signal;  // no SA_RESTART: a signal cuts a write short
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
  std::vector<unsigned char> header(30), first(512), second(131072);
  std::mt19937 rng(7);
  for (auto *piece : {&header, &first, &second}) {
    for (unsigned char &b : *piece)
      b = static_cast<unsigned char>(rng());
  }
  const std::span<const unsigned char> empty;
  const std::span<const unsigned char> pieces[] = {header, empty, second};
  const std::span<const unsigned char> three[] = {header, first, second};
  for (cpforge::ImagePieces image : {cpforge::ImagePieces(pieces), cpforge::ImagePieces(three)}) {
    std::vector<unsigned char> expected;
    for (std::span<const unsigned char> piece : image)
      expected.insert(expected.end(), piece.begin(), piece.end());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pthread_t writer_thread = pthread_self();
    std::atomic<bool> done{false};
    std::vector<unsigned char> received;
    std::thread reader([&] {
      unsigned char buf[1000];
      ssize_t n;
      while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
        received.insert(received.end(), buf, buf + n);
        if (!done) pthread_kill(writer_thread, SIGUSR1);
      }
    });
    EXPECT_TRUE(cpforge::write_all(fds[1], image)) << std::strerror(errno);
    done = true;
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size();
  }
  sigaction(SIGUSR1, &saved, nullptr);
}

TEST(WriteOutput, SyncsTheDirectoryAfterTheRename) {
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    for (bool replacing : {false, true}) {
      SCOPED_TRACE(testing::Message() << (temp == TempFile::kNamed ? "named" : "unnamed")
                                      << (replacing ? ", replacing" : ", new"));
      TempDir dir;
      const std::string out = dir.file("out.map");
      if (replacing) zelko_test::write_file(out, "old");
      const std::vector<unsigned char> image(1000, 0xAB);
      fsync_watch::output = out.c_str();
      fsync_watch::dir_sync_count = 0;
      Result<Done> result = cpforge::write_output(out.c_str(), image, {}, temp);
      fsync_watch::output = nullptr;
      ASSERT_TRUE(result.ok());
      struct stat dir_st;
      struct stat out_st;
      ASSERT_EQ(stat(dir.path().c_str(), &dir_st), 0);
      ASSERT_EQ(stat(out.c_str(), &out_st), 0);
      ASSERT_EQ(fsync_watch::dir_sync_count, 1);
      const fsync_watch::DirSync &sync = fsync_watch::dir_syncs[0];
      EXPECT_EQ(sync.device, dir_st.st_dev);
      EXPECT_EQ(sync.inode, dir_st.st_ino);
      EXPECT_EQ(sync.output_inode, out_st.st_ino) << "synced before the rename";
      EXPECT_EQ(zelko_test::read_file(out).size(), image.size());
    }
  }
}

// A name as long as the file system allows is written by either kind of temporary file, new or
// replaced, and nothing else is left in the directory.
TEST(WriteOutput, NameAtTheLimitByEitherKindOfFile) {
  for (TempFile temp : {TempFile::kUnnamed, TempFile::kNamed}) {
    SCOPED_TRACE(temp == TempFile::kNamed ? "named" : "unnamed");
    TempDir dir;
    const long name_max = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 8);
    const std::string out = dir.file(std::string(static_cast<size_t>(name_max), 'n'));
    const std::vector<unsigned char> image(100, 7);
    for (int round = 0; round < 2; round++) {
      ASSERT_TRUE(cpforge::write_output(out.c_str(), image, {}, temp).ok()) << round;
      EXPECT_EQ(zelko_test::read_file(out).size(), image.size());
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()),
                1);
    }
  }
}

// Where the file system takes no unnamed files, the named temporary file is removed by
// SIGINT, SIGTERM and SIGHUP arriving at any moment; the process still ends by the signal.
TEST(WriteOutput, NamedTemporaryFileIsRemovedByTheEndingSignals) {
  // Large enough that writing and syncing it takes a while.
  const std::vector<unsigned char> image(8 << 20, 0x5A);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 40000);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 8; round++) {
      SCOPED_TRACE(testing::Message() << "signal " << sig << ", round " << round);
      TempDir dir;
      const std::string out = dir.file("out.map");
      zelko_test::write_file(out, "old");
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        signal(sig, SIG_DFL);
        for (;;)
          (void)cpforge::write_output(out.c_str(), image, {}, TempFile::kNamed);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
      kill(pid, sig);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
      std::vector<std::string> names;
      for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
      EXPECT_EQ(names, std::vector<std::string>{"out.map"});
      const size_t size = zelko_test::read_file(out).size();
      EXPECT_TRUE(size == 3 || size == image.size()) << size;
    }
  }
}

// The handlers are there only while a named temporary file is: afterwards each signal is
// handled as before, and an ignored signal stays ignored throughout.
TEST(WriteOutput, NamedTemporaryFileLeavesTheSignalHandlingAsItWas) {
  TempDir dir;
  const std::string out = dir.file("out.map");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &saved), 0);
  const std::vector<unsigned char> image(100, 1);
  ASSERT_TRUE(cpforge::write_output(out.c_str(), image, {}, TempFile::kNamed).ok());
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
  sigaction(SIGHUP, &saved, nullptr);
}

}  // namespace
