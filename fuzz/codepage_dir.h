// Shared by the fuzz targets that feed the library files: a temporary code page directory
// holding one file, made the library's code page directory and removed when the fuzzer exits.
#ifndef ZELKO_FUZZ_CODEPAGE_DIR_H
#define ZELKO_FUZZ_CODEPAGE_DIR_H

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "zelko/paths.h"

namespace fuzz_support {

class CodepageDir {
 public:
  // Makes the directory (from a mkdtemp pattern) and points the library at it. One per process.
  static void create(const char *pattern, const char *file_name) {
    std::string dir = pattern;
    if (mkdtemp(dir.data()) == nullptr) abort();
    dir_() = dir;
    path_() = dir + "/" + file_name;
    zelko_set_codepage_dir(dir.c_str());
    atexit(remove);
  }

  // The path of the one file the library will look for.
  static const std::string &file() { return path_(); }

  // Replaces the file's contents; aborts when it cannot, which is no finding of the library's.
  static void write(const std::string &contents) {
    FILE *f = std::fopen(path_().c_str(), "wb");
    if (f == nullptr) abort();
    if (!contents.empty() &&
        std::fwrite(contents.data(), 1, contents.size(), f) != contents.size()) {
      abort();
    }
    std::fclose(f);
  }

 private:
  static std::string &dir_() {
    static std::string dir;
    return dir;
  }
  static std::string &path_() {
    static std::string path;
    return path;
  }
  static void remove() {
    unlink(path_().c_str());
    rmdir(dir_().c_str());
  }
};

}  // namespace fuzz_support

#endif  // ZELKO_FUZZ_CODEPAGE_DIR_H
