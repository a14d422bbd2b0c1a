// The build-time directories' reset. Internal: not installed.
#ifndef ZELKO_LIB_PATHS_INTERNAL_H
#define ZELKO_LIB_PATHS_INTERNAL_H

namespace zelko::directories {

// Drops the code page directory set by zelko_set_codepage_dir: the built-in one applies again.
void reset();

}  // namespace zelko::directories

#endif  // ZELKO_LIB_PATHS_INTERNAL_H
