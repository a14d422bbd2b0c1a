// The security identifiers' reset. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_SID_INTERNAL_H
#define ZELKO_LIB_UTIL_SID_INTERNAL_H

namespace zelko::sids {

// Zeroes the well-known SIDs and global_sam_sid, as at program start (before
// generate_wellknown_sids).
void reset();

}  // namespace zelko::sids

#endif  // ZELKO_LIB_UTIL_SID_INTERNAL_H
