/*
 * Time conversions: the server's offset from UTC, the library's local time, NT times and DOS
 * dates.
 *
 * Unix times are seconds since 1970-01-01 00:00 UTC (time_t); 0 and -1 stand for "no time".
 * The library's local time is the host's local time shifted by `extra_time_offset` minutes
 * (the "time offset" setting). Offsets are UTC minus local time in seconds, so they are
 * positive west of Greenwich. The offset of each daylight-saving period is measured once and
 * cached, so that repeated conversions cost a short table scan.
 *
 * Wire forms: an NT time takes 8 bytes, the low word then the high word, each little-endian.
 * A DOS date (bits 15-9 year - 1980, 8-5 month 1-12, 4-0 day) and a DOS time (bits 15-11 hour,
 * 10-5 minute, 4-0 seconds / 2) are local times; together they make a 32-bit value with the
 * date in the high half.
 */
#ifndef ZELKO_TIME_H
#define ZELKO_TIME_H

#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* An NT time: 100-nanosecond intervals since 1601-01-01 00:00 UTC, as two 32-bit words. */
typedef struct nt_time {
  uint32_t low;
  uint32_t high;
} nt_time;

/* UTC minus local time in seconds, as measured by TimeInit; 0 until then. */
extern int serverzone;
/* Extra offset of the library's local time in minutes (the "time offset" setting); 0. */
extern int extra_time_offset;

/* Stores the current time of day with microseconds in *tval (no time zone). */
void GetTimeOfDay(struct timeval *tval);

/* Measures serverzone from the current time. Programs call it once at start. Logs a warning
 * at level 1 when the zone is not a whole number of minutes. */
void TimeInit(void);

/* UTC minus the library's local time at the moment t, in seconds: the host's offset for t's
 * daylight-saving period plus 60 * extra_time_offset. */
int TimeDiff(time_t t);

/* The library's local time of *t as a broken-down time, or null when it cannot be converted.
 * The result is the standard library's shared record (gmtime's), overwritten by the next
 * gmtime or LocalTime call. */
struct tm *LocalTime(time_t *t);

/* The Unix time of an NT time; 0 when the high word is 0 (no time) or when the time does not
 * fit time_t. The lowest 20 bits of the low word (about 0.1 s) are ignored. */
time_t nt_time_to_unix(nt_time nt);

/* Stores the NT time of the Unix time t in *nt; both words 0 for t == 0 and for a t that no
 * NT time can hold (before 1601 or past the 64-bit range). */
void unix_to_nt_time(nt_time *nt, time_t t);

/* The Unix time of the 8-byte NT time at p (see nt_time_to_unix). */
time_t interpret_long_date(const char *p);

/* Writes the NT time of t as 8 bytes at p (see unix_to_nt_time). */
void put_long_date(char *p, time_t t);

/* Non-zero when t stands for "no time": 0 or -1. */
int null_mtime(time_t t);

/* Write 4 bytes at buf + offset: the DOS time then the DOS date of t (put_dos_date), the date
 * then the time (put_dos_date2), each half little-endian; or the library's local time of t in
 * seconds as a 32-bit little-endian value (put_dos_date3, which writes 0 and -1 unchanged).
 * A t that the library's local time cannot convert gives 0xFFFFFFFF from the first two. */
void put_dos_date(char *buf, int offset, time_t t);
void put_dos_date2(char *buf, int offset, time_t t);
void put_dos_date3(char *buf, int offset, time_t t);

/* Read the 4 bytes at p written by the matching put_dos_date, put_dos_date2, put_dos_date3 and
 * return the Unix time. Four zero bytes give 0. The DOS forms are taken as the library's local
 * time, daylight saving decided by the date; out-of-range fields are normalised (day 0 is the
 * last day of the month before), and a date the host cannot convert gives -1. For
 * make_unix_date3 the value 0xFFFFFFFF gives -1 (no time). */
time_t make_unix_date(const char *p);
time_t make_unix_date2(const char *p);
time_t make_unix_date3(const char *p);

/* The library's local time of t as "Sun, 06 Nov 1994 08:49:37 GMT" ("%a, %d %b %Y %H:%M:%S
 * %Z"), or "<t> seconds since the Epoch" when t cannot be converted. Returns a static 128-byte
 * buffer, overwritten by the next call. */
char *http_timestring(time_t t);

/* A creation time for st: 315493200 (1979-12-31 13:00:00 UTC) for a directory when fake_dirs
 * is non-zero; otherwise the earliest of the change, modification and access times, leaving
 * out an access time of 0. */
time_t get_create_time(const struct stat *st, int fake_dirs);

ZELKO_END_DECLS

#endif /* ZELKO_TIME_H */
