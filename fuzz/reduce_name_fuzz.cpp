// Fuzz target: reduce_name on a fixed directory tree with links. The one property that
// matters: a name it allows never leads outside the directory. Without wide links every link
// counts, so the allowed name is resolved on the real tree; with wide links the name is judged
// as text (links may lead anywhere by design). The current directory is always restored.
//
// The tree, made once in a fresh temporary directory:
//   share/{file, sub/{file, deeper/, up -> ../..}, in_link -> sub, file_link -> sub/file,
//          out_link -> ../outside, out_file_link -> ../outside/secret,
//          dangling -> ../outside/missing, loop -> loop, abs_link -> /}
//   share2/x, outside/secret
//
// Input: an options byte (bit 0 wide links; bits 1-2 a prefix: none, the share's path, the
// root's path, "/"), then the name up to its first NUL. Bytes 0x80 to 0x8F stand for the
// tree's names and the components that matter, so that the fuzzer reaches them quickly.

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "zelko/types.h"
#include "zelko/util_path.h"

namespace {

namespace fs = std::filesystem;

void check(bool condition) {
  if (!condition) std::abort();
}

std::string root;
std::string share;

constexpr const char *kTokens[16] = {
    "..",        "/",        "../",  "./",     "sub/",    "in_link/", "out_link/", "up/",
    "file_link", "dangling", "loop", "share/", "share2/", "outside/", "secret",    "abs_link/"};

void make_tree() {
  char pattern[] = "/tmp/reduce-name-fuzz-XXXXXX";
  check(mkdtemp(pattern) != nullptr);
  root = fs::canonical(pattern).string();
  share = root + "/share";
  fs::create_directories(share + "/sub/deeper");
  fs::create_directories(root + "/share2");
  fs::create_directories(root + "/outside");
  for (const std::string &f :
       {share + "/file", share + "/sub/file", root + "/share2/x", root + "/outside/secret"}) {
    FILE *fp = std::fopen(f.c_str(), "w");
    check(fp != nullptr);
    std::fclose(fp);
  }
  fs::create_directory_symlink("../..", share + "/sub/up");
  fs::create_directory_symlink("sub", share + "/in_link");
  fs::create_symlink("sub/file", share + "/file_link");
  fs::create_directory_symlink("../outside", share + "/out_link");
  fs::create_symlink("../outside/secret", share + "/out_file_link");
  fs::create_symlink("../outside/missing", share + "/dangling");
  fs::create_symlink("loop", share + "/loop");
  fs::create_directory_symlink("/", share + "/abs_link");
}

void remove_tree() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

bool within_share(const std::string &path) {
  return path == share || path.rfind(share + "/", 0) == 0;
}

bool resolves_within_share(const std::string &path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return within_share(resolved);
  // Not there (yet): a name to be created. It must not be a link, and its directory must be
  // inside when it exists.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  const std::string parent = path.substr(0, path.find_last_of('/'));
  if (realpath(parent.c_str(), resolved) == nullptr) return true;  // unusable, so harmless
  return within_share(resolved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  make_tree();
  std::atexit(remove_tree);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const int widelinks = data[0] & 1;
  std::string name;
  switch ((data[0] >> 1) & 3) {
    case 1:
      name = share + "/";
      break;
    case 2:
      name = root + "/";
      break;
    case 3:
      name = "/";
      break;
    default:
      break;
  }
  for (size_t k = 1; k < size && data[k] != 0; k++) {
    if (data[k] >= 0x80 && data[k] < 0x90) {
      name += kTokens[data[k] - 0x80];
    } else {
      name += static_cast<char>(data[k]);
    }
  }
  if (name.size() > sizeof(pstring) - 1) return 0;

  pstring s;
  std::memcpy(s, name.c_str(), name.size() + 1);
  const fs::path before = fs::current_path();
  const int allowed = reduce_name(s, share.c_str(), widelinks);
  check(fs::current_path() == before);
  if (!allowed) return 0;

  const std::string result = s;
  const std::string full = result[0] == '/' ? result : share + "/" + result;
  if (widelinks) {
    check(within_share(fs::path(full).lexically_normal().string()) ||
          fs::path(full).lexically_normal() == fs::path(share + "/"));
  } else {
    check(resolves_within_share(full));
  }
  return 0;
}
