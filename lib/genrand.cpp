// The random buffer generator.
//
// Seeding builds a 40-byte seed: bytes from the random device (or, when it gives fewer than
// 40, the access times of the device directory's entries), the MD4 digests of the shadow file,
// the SMB password file and root's password field, and the time and process number mixed
// with a counter that every seeding advances. Its MD4 becomes the chain value, and the XOR of
// the digest's words seeds the platform's pseudo-random generator.
//
// Output comes 16 bytes at a time: the chain value is replaced by its own MD4, and that
// digest, each 32-bit word XORed with a value of the platform generator, is the block. The
// chain is deterministic once seeded and a forked child starts from its parent's chain, so
// every byte handed out is also XORed with a byte from the kernel's random source: the output
// is never weaker than the kernel's, whatever the seeding found.
//
// All contact with the host (files, the directory, the password database, the platform
// generator and the process number) goes through the small functions of the "Host access"
// block below, which use the platform layer's wrappers and readdirname where the library has
// them.

#include "zelko/genrand.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "file_io.h"
#include "genrand_internal.h"
#include "zelko/debug.h"
#include "zelko/md4.h"
#include "zelko/system.h"
#include "zelko/time.h"
#include "zelko/util_path.h"

namespace {

using zelko::byteorder::load_le32;
using zelko::byteorder::store_le32;
using zelko::random::ChainValue;
using zelko::random::kChainSize;
using zelko::random::kSeedSize;
using zelko::random::Seed;

// do_filehash digests a file in chunks of this many bytes.
constexpr size_t kFileChunk = 1011;
// Seed bytes that each file digest and root's password digest land on.
constexpr int kShadowOffset = 0;
constexpr int kSmbPasswdOffset = 16;
constexpr int kRootPasswordOffset = 8;
// The time and process words: x at bytes 32-35, y at 36-39.
constexpr int kTimeWordsOffset = 32;
static_assert(kTimeWordsOffset + 8 == kSeedSize);
static_assert(kSmbPasswdOffset + kChainSize == kTimeWordsOffset);
// The largest chunk the kernel's source hands over without being interrupted.
constexpr size_t kKernelChunk = 256;

struct Generator {
  ChainValue md4_buf{};
  bool seeded = false;
  uint32_t counter = 0;
  zelko::random::Settings settings{};
  zelko::random::Sources sources{};
};
constinit Generator gen{};

void xor_le32(unsigned char *p, uint32_t v) {
  store_le32(p, load_le32(p) ^ v);
}

void xor_bytes(unsigned char *target, const unsigned char *source, size_t n) {
  for (size_t i = 0; i < n; i++)
    target[i] ^= source[i];
}

// ---------------------------------------------------------------------------------------------
// Host access. Everything the generator asks of the host is here.

// A file opened for reading, closed when it goes out of scope.
class InputFile {
 public:
  explicit InputFile(const char *name) : fd_(sys_open(name, O_RDONLY, 0)) {}
  bool is_open() const { return fd_.get() >= 0; }
  // One read of at most n bytes: the count, 0 at the end, -1 on an error.
  ssize_t read(unsigned char *buf, size_t n) { return ::read(fd_.get(), buf, n); }

 private:
  zelko_detail::FileDescriptor fd_;
};

// A directory's entry names in the order the directory yields them.
class DirectoryReader {
 public:
  explicit DirectoryReader(const char *name) : dir_(::opendir(name)) {}
  ~DirectoryReader() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  DirectoryReader(const DirectoryReader &) = delete;
  DirectoryReader &operator=(const DirectoryReader &) = delete;
  bool is_open() const { return dir_ != nullptr; }
  // The next name, or null at the end. Valid until the next call of readdirname.
  const char *next_name() { return readdirname(dir_); }

 private:
  DIR *dir_;
};

bool access_time(const char *path, time_t *atime) {
  struct stat st;
  if (sys_stat(path, &st) != 0) return false;
  *atime = st.st_atime;
  return true;
}

// Copies root's password field into out; false when there is no root entry or the field is
// empty. The platform's private copy of the entry is overwritten, as by any sys_getpwnam.
bool root_password(pstring out) {
  const passwd *pw = sys_getpwnam("root");
  if (pw == nullptr || pw->pw_passwd == nullptr || pw->pw_passwd[0] == '\0') return false;
  std::strncpy(out, pw->pw_passwd, sizeof(pstring) - 1);
  out[sizeof(pstring) - 1] = '\0';
  return true;
}

void platform_srandom(uint32_t seed) {
  sys_srandom(seed);
}

uint32_t platform_random() {
  return static_cast<uint32_t>(sys_random());
}

uint32_t process_id() {
  return static_cast<uint32_t>(::getpid());
}

// Fills buf from the kernel's random source; false, with errno set, when it gives nothing.
bool kernel_random_bytes(unsigned char *buf, size_t n) {
  while (n > 0) {
    const ssize_t got = ::getrandom(buf, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------

// XORs len bytes of the kernel's random source into out.
void mix_in_kernel_bytes(unsigned char *out, size_t len) {
  unsigned char chunk[kKernelChunk];
  while (len > 0) {
    const size_t n = std::min(len, sizeof(chunk));
    if (!kernel_random_bytes(chunk, n)) {
      DEBUG(0, ("generate_random_buffer: no bytes from the kernel's random source: %s\n",
                std::strerror(errno)));
      return;
    }
    xor_bytes(out, chunk, n);
    out += n;
    len -= n;
  }
}

// True when the device gave the whole seed in one read.
bool read_device(const char *device, Seed &seed) {
  InputFile file(device);
  if (!file.is_open()) return false;
  if (file.read(seed.data(), seed.size()) != static_cast<ssize_t>(seed.size())) return false;
  DEBUG(10, ("do_reseed: got 40 bytes from /dev/urandom.\n"));
  return true;
}

}  // namespace

namespace zelko::random {

void set_settings(const Settings &settings) {
  gen.settings = settings;
}

void set_sources(const Sources &sources) {
  gen.sources = sources;
}

void reset() {
  gen = Generator{};
}

void reseed() {
  unsigned char discarded;
  generate_random_buffer(&discarded, 1, 1);
}

ChainValue chain_value() {
  return gen.md4_buf;
}

uint32_t counter() {
  return gen.counter;
}

void do_filehash(const char *name, unsigned char *target) {
  InputFile file(name);
  if (!file.is_open()) return;
  unsigned char chunk[kFileChunk];
  ssize_t n;
  while ((n = file.read(chunk, sizeof(chunk))) > 0) {
    unsigned char digest[kChainSize];
    mdfour(digest, chunk, static_cast<int>(n));
    xor_bytes(target, digest, sizeof(digest));
  }
}

void do_dirrand(const char *dir, unsigned char *buf, int buf_len) {
  assert(buf_len > 4);
  pstring fullname;
  const size_t dir_len = std::strlen(dir);
  // Room for the name, a slash and the NUL.
  if (dir_len + 2 > sizeof(fullname)) return;
  std::memcpy(fullname, dir, dir_len + 1);
  size_t prefix_len = dir_len;
  if (prefix_len == 0 || fullname[prefix_len - 1] != '/') {
    fullname[prefix_len++] = '/';
    fullname[prefix_len] = '\0';
  }
  const size_t room = sizeof(fullname) - prefix_len - 1;

  DirectoryReader reader(dir);
  if (!reader.is_open()) return;
  const auto word_span = static_cast<uint32_t>(buf_len - 4);
  while (const char *name = reader.next_name()) {
    const size_t name_len = std::strlen(name);
    // A name too long for the buffer leaves the previous path in place.
    if (name_len <= room) std::memcpy(fullname + prefix_len, name, name_len + 1);
    time_t atime;
    if (!access_time(fullname, &atime)) continue;
    xor_le32(buf + (gen.counter * 4) % word_span, static_cast<uint32_t>(atime));
    gen.counter++;
    DEBUG(10, ("do_dirrand: value from file %s.\n", fullname));
  }
}

void fill_seed(Seed &seed) {
  seed.fill(0);
  if (!read_device(gen.sources.device, seed))
    do_dirrand(gen.sources.device_dir, seed.data(), kSeedSize);
  do_filehash(gen.sources.shadow_file, seed.data() + kShadowOffset);
  do_filehash(gen.settings.smb_passwd_file, seed.data() + kSmbPasswdOffset);

  pstring password;
  if (root_password(password)) {
    unsigned char digest[kChainSize];
    mdfour(digest, reinterpret_cast<const unsigned char *>(password),
           static_cast<int>(std::strlen(password)));
    xor_bytes(seed.data() + kRootPasswordOffset, digest, sizeof(digest));
  }

  timeval tv;
  GetTimeOfDay(&tv);
  const uint32_t k = gen.counter;
  const uint32_t p = process_id();
  const uint32_t x = k + p + static_cast<uint32_t>(tv.tv_sec);
  const uint32_t y = (k + 1) * p + static_cast<uint32_t>(tv.tv_usec);
  gen.counter = k + 2;
  xor_le32(seed.data() + kTimeWordsOffset, x);
  xor_le32(seed.data() + kTimeWordsOffset + 4, y);
}

uint32_t do_reseed(unsigned char *md4_out) {
  Seed seed;
  fill_seed(seed);
  mdfour(md4_out, seed.data(), kSeedSize);
  return load_le32(md4_out) ^ load_le32(md4_out + 4) ^ load_le32(md4_out + 8) ^
         load_le32(md4_out + 12);
}

}  // namespace zelko::random

extern "C" void generate_random_buffer(unsigned char *out, int len, int reseed) {
  if (!gen.seeded || reseed) {
    platform_srandom(zelko::random::do_reseed(gen.md4_buf.data()));
    gen.seeded = true;
  }
  unsigned char *p = out;
  for (int remaining = len; remaining > 0;) {
    const int n = std::min(remaining, kChainSize);
    ChainValue t;
    mdfour(t.data(), gen.md4_buf.data(), kChainSize);
    gen.md4_buf = t;
    for (int w = 0; w < kChainSize; w += 4)
      xor_le32(t.data() + w, platform_random());
    std::memcpy(p, t.data(), static_cast<size_t>(n));
    p += n;
    remaining -= n;
  }
  if (len > 0) mix_in_kernel_bytes(out, static_cast<size_t>(len));
}
