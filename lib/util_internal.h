// The general routines' reset. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_INTERNAL_H
#define ZELKO_LIB_UTIL_INTERNAL_H

namespace zelko::memory {

// Empties global_myname and global_myworkgroup, as at program start.
void reset();

}  // namespace zelko::memory

#endif  // ZELKO_LIB_UTIL_INTERNAL_H
