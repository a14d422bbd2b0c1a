// The loaders read a data file through the descriptor they opened: a file renamed over the path
// during a load is either read whole or not at all, never one file's size with the other's
// bytes. Each test loads in a loop while a child process renames two valid files of different
// sizes over the path, one after the other.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "lib/charset_internal.h"
#include "lib/codepage_format.h"
#include "mapcompile.h"
#include "support/capture.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using zelko_test::TempDir;
using zelko_test::write_file;

// Loads go on until each file was read this often, or until the time is up; the window between
// a look at the path and the open is narrow, so it takes thousands of loads to hit it. Each file
// must have been read at least kFewestLoadsOfEach times, or the test tested nothing.
constexpr int kLoadsOfEach = 20000;
constexpr int kFewestLoadsOfEach = 100;
constexpr auto kTimeLimit = std::chrono::seconds(20);

// A child process that renames first and second over target in turn until it is stopped.
class Swapper {
 public:
  Swapper(const std::string &first, const std::string &second, const std::string &target) {
    const std::string temp = target + ".swap";
    pid_ = fork();
    if (pid_ == 0) {
      for (;;) {
        for (const std::string *file : {&first, &second}) {
          link(file->c_str(), temp.c_str());
          rename(temp.c_str(), target.c_str());
          unlink(temp.c_str());  // left when target was that file already: rename did nothing
        }
      }
    }
  }
  ~Swapper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Swapper(const Swapper &) = delete;
  Swapper &operator=(const Swapper &) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

bool time_left(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start < kTimeLimit;
}

TEST(DataFileLoads, UnicodeMapRenamedOverTheOtherFormIsReadWhole) {
  TempDir dir;
  zelko_set_codepage_dir(dir.path().c_str());
  // The two forms map 0x41 differently, and only the two-byte form maps 0x8140.
  const std::string single = dir.file("single");
  const std::string two_byte = dir.file("two_byte");
  write_file(dir.file("single.txt"), "0x41 0x0041\n");
  write_file(dir.file("two_byte.txt"), "0x41 0x0042\n0x8140 0x3000\n");
  ASSERT_TRUE(cpforge::do_compile("RACE", dir.file("single.txt").c_str(), single.c_str()).ok());
  ASSERT_TRUE(cpforge::do_compile("RACE", dir.file("two_byte.txt").c_str(), two_byte.c_str()).ok());
  const std::string target = dir.file("unicode_map.RACE");
  ASSERT_EQ(link(single.c_str(), target.c_str()), 0);

  Swapper swapper(single, two_byte, target);
  ASSERT_TRUE(swapper.started());
  int singles = 0;
  int two_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  while ((singles < kLoadsOfEach || two_bytes < kLoadsOfEach) && time_left(start)) {
    ASSERT_EQ(load_unicode_map("RACE", &doscp_to_ucs2, &ucs2_to_doscp), 1);
    const bool is_single = doscp_to_ucs2[0x41] == 0x0041;
    if (is_single) {
      singles++;
    } else {
      two_bytes++;
    }
    SCOPED_TRACE(is_single ? "single-byte form" : "two-byte form");
    ASSERT_EQ(doscp_to_ucs2[0x41], is_single ? 0x0041 : 0x0042);
    ASSERT_EQ(ucs2_to_doscp[0x41], is_single ? 0x41 : 0x5F);
    ASSERT_EQ(ucs2_to_doscp[0x42], is_single ? 0x5F : 0x41);
    ASSERT_EQ(doscp_to_ucs2[0x8140], is_single ? 0 : 0x3000);
    ASSERT_EQ(ucs2_to_doscp[0x3000], is_single ? 0x5F : 0x8140);
  }
  EXPECT_GE(singles, kFewestLoadsOfEach);
  EXPECT_GE(two_bytes, kFewestLoadsOfEach);
}

// A code page file of the given records for code page number.
std::string codepage_file(uint16_t number,
                          const std::vector<std::array<unsigned char, 4>> &records) {
  namespace format = zelko::codepage_format;
  std::string bytes(format::kHeaderSize + records.size() * format::kRecordSize, '\0');
  auto *p = reinterpret_cast<unsigned char *>(bytes.data());
  zelko::byteorder::store_le16(p + format::kVersionOffset, format::kVersion);
  zelko::byteorder::store_le16(p + format::kCodepageOffset, number);
  zelko::byteorder::store_le32(p + format::kLengthOffset,
                               static_cast<uint32_t>(records.size() * format::kRecordSize));
  for (size_t i = 0; i < records.size(); i++)
    std::memcpy(p + format::kHeaderSize + i * format::kRecordSize, records[i].data(),
                format::kRecordSize);
  return bytes;
}

TEST(DataFileLoads, CodePageFileRenamedOverAnotherIsReadWhole) {
  TempDir dir;
  zelko_set_codepage_dir(dir.path().c_str());
  const std::vector<std::array<unsigned char, 4>> one = {{0x61, 0x41, 1, 1}};
  const std::vector<std::array<unsigned char, 4>> three = {
      {0x62, 0x42, 1, 1}, {0x63, 0x43, 1, 1}, {0x64, 0x44, 1, 1}};
  const std::string first = dir.file("one");
  const std::string second = dir.file("three");
  write_file(first, codepage_file(777, one));
  write_file(second, codepage_file(777, three));
  const std::string target = dir.file("codepage.777");
  ASSERT_EQ(link(first.c_str(), target.c_str()), 0);

  Swapper swapper(first, second, target);
  ASSERT_TRUE(swapper.started());
  int ones = 0;
  int threes = 0;
  const auto start = std::chrono::steady_clock::now();
  while ((ones < kLoadsOfEach || threes < kLoadsOfEach) && time_left(start)) {
    std::unique_ptr<zelko::codepages::codepage_p[], cpforge::FreeDeleter> list(
        zelko::codepages::load_client_codepage(777));
    ASSERT_NE(list, nullptr);
    const auto &expected = list[0][0] == 0x61 ? one : three;
    (list[0][0] == 0x61 ? ones : threes)++;
    for (size_t i = 0; i < expected.size(); i++)
      ASSERT_EQ(std::memcmp(list[i], expected[i].data(), 4), 0) << i;
    const unsigned char end[4] = {};
    ASSERT_EQ(std::memcmp(list[expected.size()], end, 4), 0);
  }
  EXPECT_GE(ones, kFewestLoadsOfEach);
  EXPECT_GE(threes, kFewestLoadsOfEach);
}

}  // namespace
