// The process-wide state of the command runner (lib/cmdshim.cpp) as the library's own tests
// reach it. Not installed and not part of the C interface.
#ifndef ZELKO_LIB_CMDSHIM_INTERNAL_H
#define ZELKO_LIB_CMDSHIM_INTERNAL_H

namespace zelko::runner {

// Returns the runner to its state at program start: current_user is root (0 and 0) again.
void reset();

}  // namespace zelko::runner

#endif  // ZELKO_LIB_CMDSHIM_INTERNAL_H
