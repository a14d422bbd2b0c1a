// Time conversions: the time of day and the library's local time.

#include "zelko/time.h"

extern "C" void GetTimeOfDay(struct timeval *tval) {
  gettimeofday(tval, nullptr);
}

extern "C" struct tm *LocalTime(time_t *t) {
  return localtime(t);
}
