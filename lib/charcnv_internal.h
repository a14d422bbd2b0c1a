// The character set translation's reset. Internal: not installed.
#ifndef ZELKO_LIB_CHARCNV_INTERNAL_H
#define ZELKO_LIB_CHARCNV_INTERNAL_H

namespace zelko::translation {

// Returns both translation tables to their state at program start (the identity from the
// first use on) and clears the result buffer.
void reset();

}  // namespace zelko::translation

#endif  // ZELKO_LIB_CHARCNV_INTERNAL_H
