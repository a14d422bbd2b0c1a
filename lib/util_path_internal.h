// The reset of the paths facility (lib/util_path.cpp) that the tests and the fork reset reach.
// Not installed and not part of the C interface.
#ifndef ZELKO_LIB_UTIL_PATH_INTERNAL_H
#define ZELKO_LIB_UTIL_PATH_INTERNAL_H

namespace zelko::paths {

// Returns the facility to its state at program start: case_sensitive 0 and the result buffers
// of parent_dirname and readdirname empty.
void reset();

}  // namespace zelko::paths

#endif  // ZELKO_LIB_UTIL_PATH_INTERNAL_H
