// The username map reader on arbitrary files: fgets_slash with a buffer of exactly the size it
// is given and with a growing one, then map_username over the same file. Lines never hold a
// line end or a carriage return nor pass their limit, and the mapped name stays within its
// fstring, which is allocated to exactly 128 bytes so that any write past it is caught, and
// is remembered: asked again, it maps no further.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/username_internal.h"
#include "zelko/kanji.h"
#include "zelko/types.h"
#include "zelko/username.h"

namespace {

// The map file, in a directory of the fuzzer's own that is removed when it exits.
const std::string &map_path() {
  static const std::string path = [] {
    std::string dir = "/tmp/zelko-usermap-fuzz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) abort();
    static std::string removal = dir;
    atexit([] {
      std::remove((removal + "/map").c_str());
      rmdir(removal.c_str());
    });
    return dir + "/map";
  }();
  return path;
}

void write_map(const uint8_t *data, size_t size) {
  FILE *f = std::fopen(map_path().c_str(), "wb");
  if (f == nullptr) abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
}

void check_line(const char *line, size_t limit) {
  if (std::strlen(line) > limit) abort();
  if (std::strchr(line, '\n') != nullptr || std::strchr(line, '\r') != nullptr) abort();
}

void read_with_fixed_buffer(int maxlen) {
  FILE *f = std::fopen(map_path().c_str(), "rb");
  if (f == nullptr) abort();
  char *buffer = static_cast<char *>(std::malloc(maxlen));
  while (const char *line = fgets_slash(buffer, maxlen, f))
    check_line(line, maxlen - 1);
  std::free(buffer);
  std::fclose(f);
}

void read_with_growing_buffer() {
  FILE *f = std::fopen(map_path().c_str(), "rb");
  if (f == nullptr) abort();
  while (char *line = fgets_slash(nullptr, 8, f)) {
    check_line(line, SIZE_MAX);
    std::free(line);
  }
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  // Byte 0: the fixed buffer's size (2 to 65); byte 1: the client code page, so the search for
  // "=" runs under every multibyte rule; then the user name up to a NUL (at most 127
  // characters), and the rest is the file.
  constexpr int kCodePages[] = {850, 932, 936, 949, 950};
  const int maxlen = 2 + data[0] % 64;
  initialize_multibyte_vectors(kCodePages[data[1] % 5]);
  data += 2;
  size -= 2;
  const auto *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  const size_t name_len = nul == nullptr ? 0 : static_cast<size_t>(nul - data);
  const std::string name(reinterpret_cast<const char *>(data), name_len < 127 ? name_len : 127);
  if (nul != nullptr) {
    data = nul + 1;
    size -= name_len + 1;
  }
  write_map(data, size);

  read_with_fixed_buffer(maxlen);
  read_with_growing_buffer();

  zelko::users::reset();
  zelko::users::Settings settings;
  settings.username_map = map_path();
  zelko::users::set_settings(settings);
  char *user = static_cast<char *>(std::malloc(sizeof(fstring)));
  std::memcpy(user, name.c_str(), name.size() + 1);
  map_username(user);
  if (std::strlen(user) >= sizeof(fstring)) abort();
  // The result is remembered: asking with it maps nothing further.
  char again[sizeof(fstring)];
  std::memcpy(again, user, std::strlen(user) + 1);
  if (map_username(again) != 0 || std::strcmp(again, user) != 0) abort();
  std::free(user);
  return 0;
}
