// The build-time directories of the library. This file is compiled on its own (and compiled
// again by an install into another prefix), so it depends on nothing but its two macros.

#include "zelko/paths.h"

#include "paths_internal.h"

#include <string>

#ifndef ZELKO_PREFIX
#define ZELKO_PREFIX "/usr/local/zelko"
#endif
#ifndef ZELKO_CODEPAGE_DIR_BUILT
#define ZELKO_CODEPAGE_DIR_BUILT ZELKO_PREFIX "/lib/codepages"
#endif

namespace {
constexpr const char *kBuiltPrefix = ZELKO_PREFIX;
constexpr const char *kBuiltCodepageDir = ZELKO_CODEPAGE_DIR_BUILT;

// Set only by zelko_set_codepage_dir; the built-in directory otherwise. Reset by
// zelko::directories::reset.
std::string &codepage_dir_override() {
  static std::string dir;
  return dir;
}
}  // namespace

extern "C" const char *zelko_prefix(void) {
  return kBuiltPrefix;
}

extern "C" const char *zelko_codepage_dir(void) {
  const std::string &dir = codepage_dir_override();
  return dir.empty() ? kBuiltCodepageDir : dir.c_str();
}

extern "C" void zelko_set_codepage_dir(const char *dir) {
  try {
    codepage_dir_override() = dir ? dir : "";
  } catch (...) {
    codepage_dir_override().clear();
  }
}

namespace zelko::directories {

void reset() {
  codepage_dir_override().clear();
}

}  // namespace zelko::directories
