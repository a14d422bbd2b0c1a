// Time conversions: the server's offset from UTC, the library's local time (the host's local
// time shifted by the "time offset" setting), NT times and DOS dates.
//
// The offset of a moment comes from the standard library's UTC and local conversions. Because
// the two conversions are costly and the offset only changes at daylight-saving transitions,
// TimeZoneFaster keeps a table of periods with one offset each: a new moment is looked up in
// the table, and only a moment outside every known period costs a search that locates the
// transitions around it to within an hour. The table only grows.
//
// Arithmetic near the ends of time_t never overflows: bounds saturate, and a conversion that
// would leave the range is treated as failed.

#include "zelko/time.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "byteorder.h"
#include "time_internal.h"
#include "zelko/debug.h"
#include "zelko/slprintf.h"

// ---------------------------------------------------------------------------------------------
// The process-wide variables the API names: TimeInit measures serverzone, the "time offset"
// setting stores into extra_time_offset. Reset by zelko::time::reset.

int serverzone = 0;
int extra_time_offset = 0;

// ---------------------------------------------------------------------------------------------

namespace {

constexpr time_t kTimeMin = std::numeric_limits<time_t>::min();
constexpr time_t kTimeMax = std::numeric_limits<time_t>::max();

constexpr time_t kHour = 3600;
constexpr time_t kDay = 24 * kHour;

// A new period is searched for at most half a year (365 days / 2) to each side of the moment
// that created it, so one period never spans two summers.
constexpr time_t kHalfYear = 365 * kDay / 2;
static_assert(kHalfYear == 15768000);
// Periods are located to within this distance of a transition.
constexpr time_t kPrecision = kHour;
// While a bound is further away than two weeks, probes advance by whole weeks: transitions are
// months apart, so a week never steps over two of them.
constexpr time_t kWeek = 7 * kDay;
constexpr time_t kTwoWeeks = 2 * kWeek;
static_assert(kWeek == 604800 && kTwoWeeks == 1209600);

// Seconds from 1601-01-01 to 1970-01-01 (134774 days), and NT time units per second.
constexpr long long kDaysFrom1601To1970 = 134774;
constexpr double kNtToUnixSeconds = static_cast<double>(kDaysFrom1601To1970 * kDay);
static_assert(kNtToUnixSeconds == 11644473600.0);
constexpr double kNtUnitsPerSecond = 1e7;
constexpr double kNtSecondsPerUnit = 1e-7;
constexpr double kTwoTo32 = 4294967296.0;
constexpr double kTwoTo64 = kTwoTo32 * kTwoTo32;
static_assert(kTwoTo32 == static_cast<double>(uint64_t{1} << 32));
// The low word's lowest 20 bits (about 0.1 s) are dropped when an NT time is read.
constexpr uint32_t kNtLowWordMask = 0xFFF00000;

// The DOS value that stands for a time the library's local time cannot convert.
constexpr uint32_t kBadDosDate = 0xFFFFFFFF;
// The 32-bit form of -1, "no time", in put_dos_date3 and make_unix_date3.
constexpr uint32_t kNullTime32 = 0xFFFFFFFF;
// The creation time reported for directories when fake directory create times are on:
// 1979-12-31 13:00:00 UTC, before any DOS date.
constexpr long long kDaysFrom1970To19791231 = 9 * 365 + 2 + 364;  // 1972 and 1976 leap
constexpr time_t kFakeDirCreateTime = kDaysFrom1970To19791231 * kDay + 13 * kHour;
static_assert(kFakeDirCreateTime == 315493200);

constexpr size_t kHttpTimeBufSize = 128;

// One cached period: every moment from start to end inclusive has the offset zone.
struct ZoneInterval {
  time_t start;
  time_t end;
  int zone;
};

// The facility's own state: the cache of TimeZoneFaster, which only grows. Reset by
// zelko::time::reset.
struct ZoneCache {
  ZoneInterval *dst_table = nullptr;
  int table_size = 0;
};
ZoneCache zone_cache;

// Makes room for one more interval. When memory runs out the whole table is forgotten (it
// starts again empty) and the failure is logged as a failed reallocation is.
bool grow_table() {
  const size_t bytes = sizeof(ZoneInterval) * (static_cast<size_t>(zone_cache.table_size) + 1);
  auto *grown = static_cast<ZoneInterval *>(std::realloc(zone_cache.dst_table, bytes));
  if (grown == nullptr) {
    DEBUG(0, ("Memory allocation error: failed to expand to %d bytes\n", static_cast<int>(bytes)));
    std::free(zone_cache.dst_table);
    zone_cache.dst_table = nullptr;
    zone_cache.table_size = 0;
    return false;
  }
  zone_cache.dst_table = grown;
  return true;
}

// a + b, saturated to the range of time_t.
time_t saturating_add(time_t a, long long b) {
  time_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b < 0 ? kTimeMin : kTimeMax;
}

int clamp_to_int(long long v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// The "time offset" setting in seconds.
long long extra_seconds() {
  return 60LL * extra_time_offset;
}

// a - b in seconds for two broken-down times, counting leap days between their years.
long long tm_diff(const struct tm &a, const struct tm &b) {
  const long long ay = a.tm_year + 1899LL;
  const long long by = b.tm_year + 1899LL;
  const long long leap_days = (ay / 4 - by / 4) - (ay / 100 - by / 100) + (ay / 400 - by / 400);
  const long long days = 365 * (ay - by) + leap_days + (a.tm_yday - b.tm_yday);
  const long long hours = 24 * days + (a.tm_hour - b.tm_hour);
  const long long minutes = 60 * hours + (a.tm_min - b.tm_min);
  return 60 * minutes + (a.tm_sec - b.tm_sec);
}

// The date half of a DOS value; the year keeps only its low 7 bits above 1980.
uint16_t make_dos_date1(const struct tm &tm) {
  const unsigned year = static_cast<unsigned>(tm.tm_year) - 80u;
  const unsigned month = static_cast<unsigned>(tm.tm_mon) + 1u;
  return static_cast<uint16_t>(year << 9 | month << 5 | static_cast<unsigned>(tm.tm_mday));
}

// The time half of a DOS value, in two-second steps.
uint16_t make_dos_time1(const struct tm &tm) {
  return static_cast<uint16_t>(static_cast<unsigned>(tm.tm_hour) << 11 |
                               static_cast<unsigned>(tm.tm_min) << 5 |
                               static_cast<unsigned>(tm.tm_sec) / 2);
}

// The DOS value of t in the library's local time, date in the high half.
uint32_t make_dos_date(time_t t) {
  const struct tm *tm = LocalTime(&t);
  if (tm == nullptr) return kBadDosDate;
  return static_cast<uint32_t>(make_dos_date1(*tm)) << 16 | make_dos_time1(*tm);
}

// Splits a DOS value into broken-down fields without checking them.
struct tm interpret_dos_date(uint32_t v) {
  struct tm tm {};
  tm.tm_sec = static_cast<int>(2 * (v & 0x1F));
  tm.tm_min = static_cast<int>((v >> 5) & 0x3F);
  tm.tm_hour = static_cast<int>((v >> 11) & 0x1F);
  tm.tm_mday = static_cast<int>((v >> 16) & 0x1F);
  tm.tm_mon = static_cast<int>((v >> 21) & 0x0F) - 1;
  tm.tm_year = static_cast<int>((v >> 25) & 0x7F) + 80;
  return tm;
}

// The Unix time of a DOS value (date in the high half) read as the library's local time.
time_t unix_time_of_dos(uint32_t v) {
  if (v == 0) return 0;
  struct tm tm = interpret_dos_date(v);
  tm.tm_isdst = -1;  // let the conversion decide daylight saving from the date
  const time_t host = mktime(&tm);
  if (host == static_cast<time_t>(-1)) return host;
  // The fields are the host's local time shifted back by the time offset.
  return saturating_add(host, extra_seconds());
}

uint32_t swap_halves(uint32_t v) {
  return v >> 16 | v << 16;
}

}  // namespace

namespace zelko::time {

int TimeZone(time_t t) {
  struct tm utc;
  struct tm local;
  if (gmtime_r(&t, &utc) == nullptr || localtime_r(&t, &local) == nullptr) return 0;
  return clamp_to_int(tm_diff(utc, local));
}

int TimeZoneFaster(time_t t) {
  if (t == 0) t = std::time(nullptr);
  for (int i = 0; i < zone_cache.table_size; i++) {
    if (zone_cache.dst_table[i].start <= t && t <= zone_cache.dst_table[i].end)
      return zone_cache.dst_table[i].zone;
  }

  const int zone = TimeZone(t);
  if (!grow_table()) return zone;

  time_t start = t;
  time_t end = t;
  time_t low = saturating_add(t, -kHalfYear);
  time_t high = saturating_add(t, kHalfYear);

  // start - low and high - end never exceed half a year, so no step below can overflow.
  while (low + kPrecision < start) {
    const time_t probe = start - low > kTwoWeeks ? start - kWeek : low + (start - low) / 2;
    if (TimeZone(probe) == zone) {
      start = probe;
    } else {
      low = probe;
    }
  }
  while (high - kPrecision > end) {
    const time_t probe = high - end > kTwoWeeks ? end + kWeek : high - (high - end) / 2;
    if (TimeZone(probe) == zone) {
      end = probe;
    } else {
      high = probe;
    }
  }

  zone_cache.dst_table[zone_cache.table_size++] = ZoneInterval{start, end, zone};
  return zone;
}

int LocTimeDiff(time_t lte) {
  time_t lt;
  time_t t;
  if (__builtin_sub_overflow(lte, extra_seconds(), &lt) ||
      __builtin_add_overflow(lt, TimeZoneFaster(lt), &t)) {
    t = lte;
  }
  return TimeDiff(t);
}

int cached_zone_intervals() {
  return zone_cache.table_size;
}

void reset() {
  serverzone = 0;
  extra_time_offset = 0;
  std::free(zone_cache.dst_table);
  zone_cache = ZoneCache{};
}

}  // namespace zelko::time

using zelko::time::LocTimeDiff;
using zelko::time::TimeZone;
using zelko::time::TimeZoneFaster;

extern "C" void GetTimeOfDay(struct timeval *tval) {
  gettimeofday(tval, nullptr);
}

extern "C" void TimeInit(void) {
  serverzone = TimeZone(std::time(nullptr));
  if (serverzone % 60 != 0) {
    DEBUG(1, ("WARNING: Your timezone is not a multiple of 1 minute.\n"));
  }
  DEBUG(4, ("Serverzone is %d\n", serverzone));
}

extern "C" int TimeDiff(time_t t) {
  return clamp_to_int(TimeZoneFaster(t) + extra_seconds());
}

extern "C" struct tm *LocalTime(time_t *t) {
  time_t local;
  if (__builtin_sub_overflow(*t, TimeDiff(*t), &local)) return nullptr;
  return gmtime(&local);
}

extern "C" time_t nt_time_to_unix(nt_time nt) {
  if (nt.high == 0) return 0;
  double d = nt.high * kTwoTo32 + (nt.low & kNtLowWordMask);
  d = d * kNtSecondsPerUnit - kNtToUnixSeconds;
  // Rounded to the nearest second (floor, so that times before 1970 round the same way).
  const double rounded = std::floor(d + 0.5);
  // time_t's maximum + 1 as a double is exact (a power of two) or rounds to one.
  if (rounded < static_cast<double>(kTimeMin) || rounded >= static_cast<double>(kTimeMax) + 1.0) {
    return 0;
  }
  time_t ret = static_cast<time_t>(rounded);
  ret = saturating_add(ret, -static_cast<long long>(serverzone));
  return saturating_add(ret, LocTimeDiff(ret));
}

extern "C" void unix_to_nt_time(nt_time *nt, time_t t) {
  nt->low = 0;
  nt->high = 0;
  if (t == 0) return;
  time_t u;
  if (__builtin_sub_overflow(t, static_cast<long long>(LocTimeDiff(t)) - serverzone, &u)) return;
  const double d = (static_cast<double>(u) + kNtToUnixSeconds) * kNtUnitsPerSecond;
  if (!(d >= 0 && d < kTwoTo64)) return;  // before 1601, or past what 64 bits hold
  const double high = std::floor(d / kTwoTo32);
  nt->high = static_cast<uint32_t>(high);
  nt->low = static_cast<uint32_t>(d - high * kTwoTo32);
}

extern "C" time_t interpret_long_date(const char *p) {
  nt_time nt;
  nt.low = zelko::byteorder::load_le32(p);
  nt.high = zelko::byteorder::load_le32(p + 4);
  return nt_time_to_unix(nt);
}

extern "C" void put_long_date(char *p, time_t t) {
  nt_time nt;
  unix_to_nt_time(&nt, t);
  zelko::byteorder::store_le32(p, nt.low);
  zelko::byteorder::store_le32(p + 4, nt.high);
}

extern "C" int null_mtime(time_t t) {
  return t == 0 || t == static_cast<time_t>(-1);
}

extern "C" void put_dos_date(char *buf, int offset, time_t t) {
  zelko::byteorder::store_le32(buf + offset, make_dos_date(t));
}

extern "C" void put_dos_date2(char *buf, int offset, time_t t) {
  zelko::byteorder::store_le32(buf + offset, swap_halves(make_dos_date(t)));
}

extern "C" void put_dos_date3(char *buf, int offset, time_t t) {
  // Only the low 32 bits are written: wrapping arithmetic keeps far times well defined.
  uint64_t v = static_cast<uint64_t>(t);
  if (!null_mtime(t)) v -= static_cast<uint64_t>(static_cast<int64_t>(TimeDiff(t)));
  zelko::byteorder::store_le32(buf + offset, static_cast<uint32_t>(v));
}

extern "C" time_t make_unix_date(const char *p) {
  return unix_time_of_dos(zelko::byteorder::load_le32(p));
}

extern "C" time_t make_unix_date2(const char *p) {
  return unix_time_of_dos(swap_halves(zelko::byteorder::load_le32(p)));
}

extern "C" time_t make_unix_date3(const char *p) {
  const uint32_t v = zelko::byteorder::load_le32(p);
  if (v == 0) return 0;
  if (v == kNullTime32) return static_cast<time_t>(-1);
  const time_t t = static_cast<time_t>(v);
  return saturating_add(t, LocTimeDiff(t));
}

extern "C" char *http_timestring(time_t t) {
  static char buf[kHttpTimeBufSize];
  const struct tm *tm = LocalTime(&t);
  if (tm == nullptr) {
    slprintf(buf, sizeof(buf) - 1, "%ld seconds since the Epoch", static_cast<long>(t));
  } else {
    strftime(buf, sizeof(buf) - 1, "%a, %d %b %Y %H:%M:%S %Z", tm);
  }
  return buf;
}

extern "C" time_t get_create_time(const struct stat *st, int fake_dirs) {
  if (S_ISDIR(st->st_mode) && fake_dirs) return kFakeDirCreateTime;
  const time_t m = st->st_ctime < st->st_mtime ? st->st_ctime : st->st_mtime;
  const time_t a = m < st->st_atime ? m : st->st_atime;
  return a != 0 ? a : m;
}
