// The reset of the file calls under client names and the path resolution that path reduction
// needs. Internal: not installed.
#ifndef ZELKO_LIB_DOSCALLS_INTERNAL_H
#define ZELKO_LIB_DOSCALLS_INTERNAL_H

namespace zelko::filecalls {

// The full path that the client name resolves to, every link followed, in client form, into
// resolved (a pstring); false when it cannot be resolved, was cut by a conversion or does not
// fit a pstring.
bool resolve_name(const char *name, char *resolved);

// Returns the facility to its state at program start: no last directory, the working-directory
// cache empty (its texts freed), use_getwd_cache 1.
void reset();

}  // namespace zelko::filecalls

#endif  // ZELKO_LIB_DOSCALLS_INTERNAL_H
