// The random generator: the seed's parts, the file and directory steps, the chain and how
// calls continue it, and what forked children draw, with and without reseeding.

#include "zelko/genrand.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "lib/genrand_internal.h"
#include "support/capture.h"
#include "zelko/md4.h"

namespace {

namespace random = zelko::random;
using random::ChainValue;
using random::Seed;
using Digest = std::array<unsigned char, 16>;
using zelko::byteorder::load_le32;

// The MD4 digest of a whole string, used as the expected contribution of one chunk or one file;
// the length is narrowed to int because that is the type mdfour takes.
Digest md4_of(const std::string &s) {
  Digest d;
  mdfour(d.data(), reinterpret_cast<const unsigned char *>(s.data()), static_cast<int>(s.size()));
  return d;
}

// One step of the chain as the tests model it: the next value is the MD4 digest of the current
// one, so chain_value() can be checked against repeated steps from a known start.
ChainValue next_chain(const ChainValue &c) {
  ChainValue n;
  mdfour(n.data(), c.data(), static_cast<int>(c.size()));
  return n;
}

// XORs all 16 digest bytes into target, so the caller must give 16 writable bytes; for example,
// expected.data() + 16 touches bytes 16 to 31 of the seed.
void xor_into(unsigned char *target, const Digest &d) {
  for (size_t i = 0; i < d.size(); i++)
    target[i] ^= d[i];
}

// random::reset() runs before and after every test, so the counter, the chain, the sources and the
// settings one test sets are never seen by the next.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { random::reset(); }
  void TearDown() override { random::reset(); }

  // Seeding reads only the test's own files: a device file with 40 known bytes, a directory
  // of three files, and a shadow file.
  void use_own_sources() {
    // All three paths lie inside the test's temporary directory and are fed to set_sources below
    // in the order device, directory, shadow.
    device_ = dir_.file("device");
    device_dir_ = dir_.file("devdir");
    shadow_ = dir_.file("shadow");
    std::string device_bytes;
    for (int i = 0; i < random::kSeedSize; i++)
      device_bytes += static_cast<char>(0xA0 + i);
    zelko_test::write_file(device_, device_bytes);
    mkdir(device_dir_.c_str(), 0700);
    // Each file holds its own one-letter name; the directory scan counts these three plus "." and
    // "..".
    for (const char *name : {"a", "b", "c"})
      zelko_test::write_file(device_dir_ + "/" + name, name);
    zelko_test::write_file(shadow_, "root:!:19000:0:99999:7:::\n");
    random::set_sources({device_.c_str(), device_dir_.c_str(), shadow_.c_str()});
  }

  zelko_test::TempDir dir_;
  std::string device_;
  std::string device_dir_;
  std::string shadow_;
};

// ---------------------------------------------------------------------------------------------
// do_filehash

TEST_F(RandomTest, FileHashXorsTheDigestOfEachChunk) {
  // The cases treat 1011 bytes as one chunk; for example, "two chunks and a piece" is 2026 bytes
  // and must XOR in the digests of 1011, 1011 and 4 bytes.
  const std::string chunk_a(1011, 'a');
  const struct {
    const char *label;
    std::string contents;
    std::vector<std::string> chunks;
  } cases[] = {
      {"empty", "", {}},
      {"one byte", "x", {"x"}},
      {"one whole chunk", chunk_a, {chunk_a}},
      {"a chunk and a byte", chunk_a + "z", {chunk_a, "z"}},
      {"two chunks and a piece", chunk_a + chunk_a + "tail", {chunk_a, chunk_a, "tail"}},
  };
  for (const auto &c : cases) {
    // Every case overwrites the same file, so each case sees only its own contents.
    const std::string path = dir_.file("f");
    zelko_test::write_file(path, c.contents);
    Digest target;
    // The target starts as 0, 17, 34 up to 255 rather than zeros, so the empty case shows the
    // target kept as it was and not cleared.
    for (size_t i = 0; i < target.size(); i++)
      target[i] = static_cast<unsigned char>(i * 17);
    Digest expected = target;
    for (const auto &chunk : c.chunks)
      xor_into(expected.data(), md4_of(chunk));
    random::do_filehash(path.c_str(), target.data());
    EXPECT_EQ(target, expected) << c.label;
  }
}

// Neither a path that does not exist nor an empty path may change a single byte of the target.
TEST_F(RandomTest, MissingFileLeavesTheTargetAlone) {
  Digest target;
  target.fill(0x5A);
  random::do_filehash(dir_.file("missing").c_str(), target.data());
  random::do_filehash("", target.data());
  Digest unchanged;
  unchanged.fill(0x5A);
  EXPECT_EQ(target, unchanged);
}

// ---------------------------------------------------------------------------------------------
// do_dirrand

// With an 8-byte buffer every entry lands on word 0, so the result does not depend on the
// order of the entries: the XOR of the access times of ".", ".." and the three files.
TEST_F(RandomTest, DirRandXorsEveryEntrysAccessTime) {
  use_own_sources();
  zelko_test::LogCapture log(10);
  // The buffer starts zeroed, so word 1 staying 0 shows that nothing was written past word 0.
  std::array<unsigned char, 8> buf{};
  random::do_dirrand(device_dir_.c_str(), buf.data(), static_cast<int>(buf.size()));
  uint32_t expected = 0;
  for (const char *name : {".", "..", "a", "b", "c"}) {
    struct stat st;
    ASSERT_EQ(stat((device_dir_ + "/" + name).c_str(), &st), 0);
    // The access time is cut to 32 bits, matching the single little-endian word read back with
    // load_le32.
    expected ^= static_cast<uint32_t>(st.st_atime);
  }
  EXPECT_EQ(load_le32(buf.data()), expected);
  EXPECT_EQ(load_le32(buf.data() + 4), 0u);
  // One count per directory entry: ".", "..", a, b and c.
  EXPECT_EQ(random::counter(), 5u);
  const std::string text = log.bodies();
  EXPECT_NE(text.find("do_dirrand: value from file " + device_dir_ + "/a.\n"), std::string::npos)
      << text;
}

TEST_F(RandomTest, DirRandJoinsAFinalSlashOnce) {
  use_own_sources();
  zelko_test::LogCapture log(10);
  std::array<unsigned char, 8> buf{};
  // The directory is given with a trailing slash; the logged path must still have exactly one
  // slash before the entry name.
  random::do_dirrand((device_dir_ + "/").c_str(), buf.data(), static_cast<int>(buf.size()));
  const std::string text = log.bodies();
  EXPECT_NE(text.find("do_dirrand: value from file " + device_dir_ + "/b.\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("//"), std::string::npos) << text;
}

TEST_F(RandomTest, DirRandSkipsAMissingOrOverlongDirectory) {
  std::array<unsigned char, 40> buf{};
  random::do_dirrand(dir_.file("missing").c_str(), buf.data(), static_cast<int>(buf.size()));
  const std::string overlong = "/" + std::string(1022, 'd');  // no room left for the slash
  random::do_dirrand(overlong.c_str(), buf.data(), static_cast<int>(buf.size()));
  // Both calls must leave the buffer all zeros and the counter at 0.
  EXPECT_EQ(buf, (std::array<unsigned char, 40>{}));
  EXPECT_EQ(random::counter(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The seed

// Everything but the time words is determined by the sources: the device's 40 bytes, the
// shadow digest at 0-15, the encrypted password file's at 16-31 and root's password at 8-23.
TEST_F(RandomTest, SeedCombinesDeviceFilesAndRootPassword) {
  use_own_sources();
  const std::string passwords = dir_.file("encrypted_passwords");
  zelko_test::write_file(passwords, "user:1000:hash\n");
  random::Settings settings;
  // The encrypted password file is named through the settings, not through set_sources.
  std::strcpy(settings.smb_passwd_file, passwords.c_str());
  random::set_settings(settings);

  Seed seed;
  random::fill_seed(seed);

  Seed expected;
  for (int i = 0; i < random::kSeedSize; i++)
    expected[i] = static_cast<unsigned char>(0xA0 + i);
  // The shadow file's digest covers bytes 0 to 15 of the expected seed.
  xor_into(expected.data(), md4_of(zelko_test::read_file(shadow_)));
  xor_into(expected.data() + 16, md4_of(zelko_test::read_file(passwords)));
  const passwd *root = getpwnam("root");
  // Root's password is only expected to count when the account exists and has a non-empty password
  // field, so the test holds on systems without one.
  if (root != nullptr && root->pw_passwd != nullptr && root->pw_passwd[0] != '\0')
    xor_into(expected.data() + 8, md4_of(root->pw_passwd));
  // Only bytes 0 to 31 are compared; the remaining 8 of the 40 hold the time words, which cannot
  // be predicted.
  EXPECT_EQ(std::vector<unsigned char>(seed.begin(), seed.begin() + 32),
            std::vector<unsigned char>(expected.begin(), expected.begin() + 32));
  // With a readable device the only two counts come from the time words.
  EXPECT_EQ(random::counter(), 2u);
}

TEST_F(RandomTest, ReadableDeviceMeansNoDirectoryScan) {
  use_own_sources();
  zelko_test::LogCapture log(10);
  unsigned char byte;
  generate_random_buffer(&byte, 1, 0);
  EXPECT_EQ(random::counter(), 2u);
  // The expected text names /dev/urandom, even though set_sources pointed the device at the test's
  // own file.
  EXPECT_NE(log.bodies().find("do_reseed: got 40 bytes from /dev/urandom.\n"), std::string::npos);
  EXPECT_EQ(log.bodies().find("do_dirrand"), std::string::npos);
}

TEST_F(RandomTest, MissingOrShortDeviceMeansADirectoryScan) {
  use_own_sources();
  // A device that cannot be opened, and one that gives 39 bytes.
  for (int device_size : {-1, 39}) {
    // The reset comes before set_sources and clears the counter, so each pass counts from zero.
    random::reset();
    const std::string device = dir_.file("short-device");
    unlink(device.c_str());
    if (device_size >= 0) zelko_test::write_file(device, std::string(device_size, 'x'));
    random::set_sources({device.c_str(), device_dir_.c_str(), shadow_.c_str()});
    unsigned char byte;
    generate_random_buffer(&byte, 1, 0);
    // Five entries (".", "..", a, b, c), then the time words' 2.
    EXPECT_EQ(random::counter(), 7u) << device_size;
  }
}

// ---------------------------------------------------------------------------------------------
// The chain

TEST_F(RandomTest, ZeroLengthSeedsButWritesNothing) {
  // A length of 0 still seeds, which shows as a counter of 2, but writes no byte; a negative
  // length then changes neither the chain nor the buffer.
  std::array<unsigned char, 4> out;
  out.fill(0xEE);
  generate_random_buffer(out.data(), 0, 0);
  EXPECT_EQ(random::counter(), 2u);
  EXPECT_EQ(out, (std::array<unsigned char, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
  const ChainValue seeded = random::chain_value();
  generate_random_buffer(out.data(), -3, 0);
  EXPECT_EQ(random::chain_value(), seeded);
  EXPECT_EQ(out, (std::array<unsigned char, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(RandomTest, EachBlockAdvancesTheChain) {
  unsigned char first;
  generate_random_buffer(&first, 1, 0);
  const ChainValue before = random::chain_value();

  std::array<unsigned char, 18> out;
  out.fill(0xEE);
  // 17 bytes take two 16-byte blocks (16 + 1), so the chain moves two steps and the 18th byte is
  // left untouched.
  generate_random_buffer(out.data(), 17, 0);
  EXPECT_EQ(out[17], 0xEE);
  EXPECT_EQ(random::chain_value(), next_chain(next_chain(before)));

  // Without reseeding, the next call goes on from there.
  generate_random_buffer(out.data(), 16, 0);
  EXPECT_EQ(random::chain_value(), next_chain(next_chain(next_chain(before))));
  // The counter is still at the 2 from the first seeding, which shows that neither later call
  // reseeded.
  EXPECT_EQ(random::counter(), 2u);
}

TEST_F(RandomTest, ReseedRebuildsTheChain) {
  unsigned char byte;
  generate_random_buffer(&byte, 1, 0);
  const ChainValue before = random::chain_value();
  // A non-zero third argument forces a reseed: the time words add 2 more counts, giving 4, and the
  // chain is neither the old value nor its next step.
  generate_random_buffer(&byte, 1, 1);
  EXPECT_EQ(random::counter(), 4u);
  EXPECT_NE(random::chain_value(), next_chain(before));
  EXPECT_NE(random::chain_value(), before);
}

TEST_F(RandomTest, OutputsDifferBetweenCalls) {
  std::array<unsigned char, 64> a;
  std::array<unsigned char, 64> b;
  generate_random_buffer(a.data(), static_cast<int>(a.size()), 0);
  generate_random_buffer(b.data(), static_cast<int>(b.size()), 0);
  EXPECT_NE(a, b);
}

// ---------------------------------------------------------------------------------------------
// Forked children

constexpr size_t kDrawn = 4096;
// 4096 drawn bytes make 256 blocks of 16 bytes.
constexpr size_t kBlock = 16;

// What a child reports: its chain value after any reseed, then the bytes it drew.
struct ChildReport {
  ChainValue chain{};
  std::vector<unsigned char> bytes;
};

// Forks a child that may reseed, then writes its 16-byte chain value followed by 4096 drawn bytes
// in one write; the parent reads until it has everything or the pipe ends, then checks the exit
// status.
ChildReport run_child(bool reseed) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child closes the read end, and the parent closes the write end below, so the parent's
    // read returns 0 once the child is gone instead of blocking.
    close(fds[0]);
    if (reseed) random::reseed();
    std::vector<unsigned char> report(kBlock + kDrawn);
    const ChainValue chain = random::chain_value();
    std::memcpy(report.data(), chain.data(), kBlock);
    generate_random_buffer(report.data() + kBlock, static_cast<int>(kDrawn), 0);
    const bool ok =
        write(fds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    // _exit ends the child without running the exit handlers and test framework teardown inherited
    // from the parent.
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  std::vector<unsigned char> report(kBlock + kDrawn);
  size_t got = 0;
  while (got < report.size()) {
    const ssize_t n = read(fds[0], report.data() + got, report.size() - got);
    // End of input or an error stops the loop early; a short read shows up in the check on got
    // below.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, report.size());
  ChildReport r;
  std::memcpy(r.chain.data(), report.data(), kBlock);
  r.bytes.assign(report.begin() + kBlock, report.end());
  return r;
}

// Compares every aligned 16-byte block of a with every aligned block of b, which is 256 × 256
// comparisons for two 4096-byte draws; a trailing partial block is ignored.
bool shares_a_block(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b) {
  for (size_t i = 0; i + kBlock <= a.size(); i += kBlock)
    for (size_t j = 0; j + kBlock <= b.size(); j += kBlock)
      if (std::memcmp(a.data() + i, b.data() + j, kBlock) == 0) return true;
  return false;
}

TEST_F(RandomTest, ReseededChildNeverRepeatsItsParent) {
  unsigned char byte;
  generate_random_buffer(&byte, 1, 0);
  const ChainValue parent_chain = random::chain_value();

  const ChildReport child = run_child(/*reseed=*/true);
  std::vector<unsigned char> parent(kDrawn);
  // The parent draws the same 4096 bytes after the fork, starting from the same chain value the
  // child inherited.
  generate_random_buffer(parent.data(), static_cast<int>(kDrawn), 0);

  EXPECT_FALSE(shares_a_block(child.bytes, parent));
  // The child's chain is none of the parent's values over the same stretch.
  ChainValue c = parent_chain;
  // The loop covers 257 values: parent_chain and its next 256 steps, one for each block the parent
  // drew.
  for (size_t i = 0; i <= kDrawn / kBlock; i++, c = next_chain(c))
    ASSERT_NE(child.chain, c) << "block " << i;
}

// A child that skips the reseed continues its parent's chain, yet the kernel's bytes keep its
// output apart from the parent's, even with every seeding source missing.
TEST_F(RandomTest, KernelBytesSeparateAChildThatDidNotReseed) {
  const std::string missing = dir_.file("missing");
  // All three sources point at a path that does not exist, so the device, the directory scan and
  // the shadow file add nothing to the seed.
  random::set_sources({missing.c_str(), missing.c_str(), missing.c_str()});
  unsigned char byte;
  generate_random_buffer(&byte, 1, 0);
  const ChainValue parent_chain = random::chain_value();

  const ChildReport child = run_child(/*reseed=*/false);
  std::vector<unsigned char> parent(kDrawn);
  generate_random_buffer(parent.data(), static_cast<int>(kDrawn), 0);

  // Without a reseed the child reports exactly the chain value it inherited at the fork.
  EXPECT_EQ(child.chain, parent_chain);
  EXPECT_FALSE(shares_a_block(child.bytes, parent));
}

}  // namespace
