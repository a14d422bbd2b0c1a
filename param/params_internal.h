// The configuration reader's process-wide state, reachable from the library's own tests. Not
// installed and not part of the C interface.
#ifndef ZELKO_PARAM_PARAMS_INTERNAL_H
#define ZELKO_PARAM_PARAMS_INTERNAL_H

#include <cstddef>

namespace zelko::confreader {

// The size of the line buffer shared by all nested readings: 0 while no reading is under
// way, otherwise 1024 bytes and more in steps of 1024.
size_t buffer_size();

// Returns the reader to its state at program start: no line buffer, in_client 0. Never call
// it while a reading is under way.
void reset();

}  // namespace zelko::confreader

#endif  // ZELKO_PARAM_PARAMS_INTERNAL_H
