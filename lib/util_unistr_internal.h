// The Unicode maps' reset. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_UNISTR_INTERNAL_H
#define ZELKO_LIB_UTIL_UNISTR_INTERNAL_H

namespace zelko::unicode {

// Frees both map pairs (null again, so the next conversion installs the identity map) and
// returns the result rings, the wstrtok continuation and the character length cache to their
// state at program start.
void reset();

}  // namespace zelko::unicode

#endif  // ZELKO_LIB_UTIL_UNISTR_INTERNAL_H
