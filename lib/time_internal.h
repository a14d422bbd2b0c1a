// The time zone machinery behind lib/time.cpp, reachable from the library's own tests, and the
// facility's reset. Not installed and not part of the C interface.
#ifndef ZELKO_LIB_TIME_INTERNAL_H
#define ZELKO_LIB_TIME_INTERNAL_H

#include <ctime>

namespace zelko::time {

// UTC minus host local time at t in seconds, from two calendar conversions; 0 when either
// conversion fails.
int TimeZone(time_t t);

// TimeZone(t) through the cache of daylight-saving periods (t == 0 means now).
int TimeZoneFaster(time_t t);

// TimeDiff for a moment given as the library's local time (seconds since the epoch as if the
// local clock were UTC).
int LocTimeDiff(time_t lte);

// Number of periods that the cache of TimeZoneFaster holds.
int cached_zone_intervals();

// Returns serverzone, extra_time_offset and the period cache (freed) to their state at
// program start.
void reset();

}  // namespace zelko::time

#endif  // ZELKO_LIB_TIME_INTERNAL_H
