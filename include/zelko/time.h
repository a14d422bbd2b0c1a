/*
 * Time conversions: the time of day and the library's local time.
 */
#ifndef ZELKO_TIME_H
#define ZELKO_TIME_H

#include <sys/time.h>
#include <time.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The current time of day with microseconds (no time zone). */
void GetTimeOfDay(struct timeval *tval);

/* The broken-down local time of *t (the standard library's shared result), or null. */
struct tm *LocalTime(time_t *t);

ZELKO_END_DECLS

#endif /* ZELKO_TIME_H */
