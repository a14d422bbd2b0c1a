// The process-wide state of the platform layer (lib/system.cpp, lib/replace.cpp,
// lib/getsmbpass.cpp) as the library's own tests and the fork reset reach it. Not installed
// and not part of the C interface.
#ifndef ZELKO_LIB_SYSTEM_INTERNAL_H
#define ZELKO_LIB_SYSTEM_INTERNAL_H

#include <cstddef>

namespace zelko::platform {

// Number of streams from sys_popen not yet closed with sys_pclose.
std::size_t open_popen_count();

// Clears the prompt buffer of getsmbpass (lib/getsmbpass.cpp); part of reset().
void reset_prompt();

// Returns the layer to its state at program start: the streams still open from sys_popen are
// closed and their programs waited for, and the private password copy and prompt buffer are
// cleared.
void reset();

}  // namespace zelko::platform

#endif  // ZELKO_LIB_SYSTEM_INTERNAL_H
