// Time conversions: offsets, the library's local time, NT times and DOS dates. Expected values
// are worked out independently with std::chrono's civil calendar, never with the code under
// test. Each test case runs in its own process, so each sets its zone and offsets freely.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "lib/byteorder.h"
#include "lib/time_internal.h"
#include "support/capture.h"
#include "zelko/debug.h"
#include "zelko/time.h"

namespace {

// Bounds for a clock reading taken between them. time() reads a coarse clock that may lag
// gettimeofday's by a tick, so it is a sound lower bound but not an upper one; the upper bound
// reads the fine clock.
time_t seconds_before() {
  return time(nullptr);
}
time_t seconds_after() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

using namespace std::chrono;

void use_zone(const char *tz) {
  setenv("TZ", tz, 1);
  // tzset makes the C library reread TZ at once; setenv alone would let localtime and mktime keep
  // the zone already loaded.
  tzset();
}

// Seconds since 1970 of a UTC civil time.
time_t utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
  const sys_days date{year{y} / month{m} / day{d}};
  // Days since 1970 come from the civil calendar and the time of day is added on: utc(1970, 1, 2,
  // 1) is 86400 + 3600 = 90000, and dates before 1970 give negative counts.
  return static_cast<time_t>(date.time_since_epoch().count()) * 86400 + hh * 3600 + mm * 60 + ss;
}

uint32_t le32(const std::array<char, 4> &b) {
  return zelko::byteorder::load_le32(b.data());
}

std::array<char, 4> bytes32(uint32_t v) {
  std::array<char, 4> b{};
  zelko::byteorder::store_le32(b.data(), v);
  return b;
}

// The exact NT time of a Unix time, in integers.
uint64_t exact_nt(time_t t) {
  // 369 years with 89 leap days make 134774 days, so 11644473600 seconds, which times 10^7 gives
  // the 100 ns count checked in NtEpochAndKnownValues.
  const long long days_1601_to_1970 = (sys_days{1970y / 1 / 1} - sys_days{1601y / 1 / 1}).count();
  return static_cast<uint64_t>(t + days_1601_to_1970 * 86400) * 10000000ULL;
}

class TimeTest : public ::testing::Test {
 protected:
  // Every test starts in UTC, so TimeDiff is zero unless a test sets a zone or extra_time_offset;
  // each case runs in its own process, so nothing needs undoing.
  void SetUp() override { use_zone("UTC"); }
};

TEST_F(TimeTest, UtcZoneHasNoOffsetAndLocalTimeIsUtc) {
  TimeInit();
  EXPECT_EQ(serverzone, 0);
  // Includes a time before 1970 to show that negative inputs get the same treatment.
  for (time_t t : {time_t{1}, utc(2000, 1, 1), utc(2024, 7, 1, 12, 30, 15), time_t{-86400}}) {
    EXPECT_EQ(TimeDiff(t), 0) << t;
    struct tm expected;
    ASSERT_NE(gmtime_r(&t, &expected), nullptr);
    const struct tm *got = LocalTime(&t);
    ASSERT_NE(got, nullptr);
    // timegm turns both broken-down times back into seconds, so every field is compared in one
    // check; it takes a non-const pointer, hence the cast.
    EXPECT_EQ(timegm(const_cast<struct tm *>(got)), timegm(&expected)) << t;
  }
}

TEST_F(TimeTest, TimeOffsetShiftsTheLibrarysLocalTime) {
  extra_time_offset = 30;
  time_t t = utc(2000, 3, 15, 10, 20, 30);
  // The offset is in minutes and TimeDiff returns seconds to subtract from UTC: 30 gives 1800, so
  // 10:20:30 UTC becomes 09:50:30 in the library's local time.
  EXPECT_EQ(TimeDiff(t), 1800);
  const struct tm *tm = LocalTime(&t);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(tm->tm_hour, 9);
  EXPECT_EQ(tm->tm_min, 50);
  EXPECT_EQ(tm->tm_sec, 30);

  extra_time_offset = -90;
  // A negative offset moves local time forward: -90 minutes gives -5400, and 10:20 becomes 11:50.
  EXPECT_EQ(TimeDiff(t), -5400);
  tm = LocalTime(&t);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(tm->tm_hour, 11);
  EXPECT_EQ(tm->tm_min, 50);

  // An absurd offset saturates instead of overflowing.
  extra_time_offset = std::numeric_limits<int>::max();
  EXPECT_EQ(TimeDiff(t), std::numeric_limits<int>::max());
}

TEST_F(TimeTest, TimeInitReportsTheZone) {
  use_zone("America/New_York");
  zelko_test::LogCapture log(4);
  TimeInit();
  const int expected = TimeDiff(time(nullptr));
  // West of Greenwich the difference is positive: five hours in standard time and four in daylight
  // time, whichever holds today.
  EXPECT_TRUE(expected == 18000 || expected == 14400) << expected;
  EXPECT_EQ(serverzone, expected);
  EXPECT_EQ(log.bodies(), "Serverzone is " + std::to_string(expected) + "\n");
}

TEST_F(TimeTest, TimeInitWarnsAboutAZoneOfOddSeconds) {
  use_zone("ODD-0:00:30");  // 30 seconds east of Greenwich
  zelko_test::LogCapture log(4);
  TimeInit();
  // The POSIX rule's negative offset means east, so serverzone is -30; thirty seconds is not a
  // whole minute, hence the warning before the report.
  EXPECT_EQ(serverzone, -30);
  EXPECT_EQ(log.bodies(),
            "WARNING: Your timezone is not a multiple of 1 minute.\nServerzone is -30\n");
}

TEST_F(TimeTest, ZoneCacheKeepsOnePeriodPerDaylightState) {
  use_zone("Europe/Berlin");
  namespace ti = zelko::time;
  EXPECT_EQ(ti::cached_zone_intervals(), 0);
  EXPECT_EQ(TimeDiff(utc(2010, 1, 15)), -3600);
  EXPECT_EQ(ti::cached_zone_intervals(), 1);
  // 20 March is before Berlin's switch on 28 March 2010, so the standard-time period already
  // cached is reused.
  EXPECT_EQ(TimeDiff(utc(2010, 3, 20)), -3600);
  EXPECT_EQ(ti::cached_zone_intervals(), 1);
  EXPECT_EQ(TimeDiff(utc(2010, 7, 1)), -7200);
  EXPECT_EQ(ti::cached_zone_intervals(), 2);
  // Both dates lie inside the summer period, which runs until 31 October, so no third entry
  // appears.
  EXPECT_EQ(TimeDiff(utc(2010, 4, 10)), -7200);
  EXPECT_EQ(TimeDiff(utc(2010, 10, 20)), -7200);
  EXPECT_EQ(ti::cached_zone_intervals(), 2);
  // Periods end within an hour of a transition; the seconds beside it are still exact.
  EXPECT_EQ(TimeDiff(utc(2010, 3, 28, 0, 59, 59)), -3600);
  // Summer time began at 01:00 UTC that day: the last second before it still gets -3600 and the
  // first gets -7200.
  EXPECT_EQ(TimeDiff(utc(2010, 3, 28, 1, 0, 0)), -7200);
}

TEST_F(TimeTest, LogTimeStampsUseTheLibrarysLocalTime) {
  // Fifty years ahead: the stamp's year shows the offset was applied.
  extra_time_offset = -50 * 365 * 24 * 60;
  zelko_test::LogCapture log(1);
  // -26280000 minutes is 1576800000 seconds ahead; in the UTC zone the library's local time is the
  // UTC moment moved by that much, so the bounds are moved the same way.
  const time_t before = seconds_before() - 60LL * extra_time_offset;
  DEBUG(0, ("stamped\n"));
  const time_t after = seconds_after() - 60LL * extra_time_offset;
  const std::string text = log.text();
  char first[32];
  char last[32];
  struct tm tm;
  strftime(first, sizeof(first), "[%Y/%m/%d %H:%M:%S, 0]", gmtime_r(&before, &tm));
  strftime(last, sizeof(last), "[%Y/%m/%d %H:%M:%S, 0]", gmtime_r(&after, &tm));
  const std::string stamp = text.substr(0, std::strlen(first));
  // Either bound's text is accepted because the second may tick while DEBUG writes the stamp.
  EXPECT_TRUE(stamp == first || stamp == last) << text;
}

// ---------------------------------------------------------------------------------------------
// NT times.

TEST_F(TimeTest, NtEpochAndKnownValues) {
  EXPECT_EQ(exact_nt(0), 116444736000000000ULL);  // the independent fact the code relies on

  // The constant split into its low and high 32-bit words, the layout nt_time uses.
  const nt_time epoch{static_cast<uint32_t>(116444736000000000ULL),
                      static_cast<uint32_t>(116444736000000000ULL >> 32)};
  EXPECT_EQ(nt_time_to_unix(epoch), 0);

  nt_time nt{1, 1};
  // The struct is pre-filled with {1, 1}, so the check proves that Unix 0 is written as all zeros
  // rather than as the 1970 NT time.
  unix_to_nt_time(&nt, 0);
  EXPECT_EQ(nt.low, 0u);
  EXPECT_EQ(nt.high, 0u);

  unix_to_nt_time(&nt, 1);
  // These are the high and low words of 116444736000000000 + 10000000.
  EXPECT_EQ(nt.high, 0x019DB1DEu);
  EXPECT_EQ(nt.low, 0xD5D71680u);

  for (uint32_t low : {0u, 1u, 0xD5D71680u, 0xFFFFFFFFu}) {
    // An NT time with a zero high word is under 2^32 units, about 430 seconds after 1601, and each
    // such value reads back as 0.
    EXPECT_EQ(nt_time_to_unix(nt_time{low, 0}), 0) << low;
  }

  // The largest NT time, its lowest 20 bits dropped, rounded to the nearest second.
  const uint64_t max_units = 0xFFFFFFFFFFF00000ULL;
  // Worked: 2^64 - 2^20 is 18446744073708503040 units; dividing by 10^7 gives 1844674407370 with
  // remainder 8503040, which rounds up to 1844674407371, and less 11644473600 that is
  // 1833029933771.
  const uint64_t whole_seconds = max_units / 10000000 + (max_units % 10000000 >= 5000000);
  const time_t max_unix = static_cast<time_t>(whole_seconds) - 11644473600LL;
  EXPECT_EQ(nt_time_to_unix(nt_time{0xFFFFFFFFu, 0xFFFFFFFFu}), max_unix);
}

TEST_F(TimeTest, NtRoundTripsAcrossThe32BitRange) {
  auto check = [](time_t t) {
    nt_time nt{};
    unix_to_nt_time(&nt, t);
    // Unix 0 is the one time that maps to NT 0 instead of its exact value.
    const uint64_t want = t == 0 ? 0 : exact_nt(t);
    // An ASSERT inside the lambda returns only from the lambda, so later samples still run after a
    // failure.
    ASSERT_EQ((uint64_t{nt.high} << 32 | nt.low), want) << t;
    ASSERT_EQ(nt_time_to_unix(nt), t) << t;
  };
  const time_t first = std::numeric_limits<int32_t>::min();
  const time_t last = std::numeric_limits<uint32_t>::max();
  // Steps of 65521 seconds sample the span from the lowest signed 32-bit time to the highest
  // unsigned one, about 98,000 points.
  for (time_t t = first; t < last; t += 65521)
    check(t);
  // The edges where a signed or unsigned 32-bit time would wrap, plus the values around zero.
  for (time_t t : {first, first + 1, time_t{-1}, time_t{0}, time_t{1}, time_t{INT32_MAX},
                   time_t{INT32_MAX} + 1, last - 1, last}) {
    check(t);
  }
}

TEST_F(TimeTest, NtTimesOutsideTheirRange) {
  nt_time nt{1, 1};
  unix_to_nt_time(&nt, utc(1601, 1, 1) - 1);  // before 1601
  EXPECT_EQ(nt.low, 0u);
  EXPECT_EQ(nt.high, 0u);
  nt = {1, 1};
  // 2e12 seconds plus the 11644473600 before 1970, times 10^7, is about 2.0e19 units, above the
  // roughly 1.8e19 that 64 bits hold.
  unix_to_nt_time(&nt, 2000000000000LL);  // past 64 bits of 100 ns units
  EXPECT_EQ(nt.low, 0u);
  EXPECT_EQ(nt.high, 0u);
  for (time_t t : {std::numeric_limits<time_t>::max(), std::numeric_limits<time_t>::min()}) {
    // Refilled on each pass, so a zero result shows it was written and not left over.
    nt = {1, 1};
    unix_to_nt_time(&nt, t);
    EXPECT_EQ(nt.low, 0u);
    EXPECT_EQ(nt.high, 0u);
  }
}

TEST_F(TimeTest, NtRoundTripHonoursTheTimeOffset) {
  extra_time_offset = 30;
  const time_t t = utc(2010, 6, 1, 12);
  nt_time nt{};
  unix_to_nt_time(&nt, t);
  // The NT value holds the library's local time, 1800 seconds behind UTC, and reading it adds the
  // offset back.
  EXPECT_EQ((uint64_t{nt.high} << 32 | nt.low), exact_nt(t - 1800));
  EXPECT_EQ(nt_time_to_unix(nt), t);
}

TEST_F(TimeTest, LongDatesAreLowWordFirstLittleEndian) {
  char buf[8];
  put_long_date(buf, 1);
  // Low word first, each word little-endian: 80 16 D7 D5 is the low word and DE B1 9D 01 the high
  // word shown for Unix time 1 above.
  const unsigned char want[8] = {0x80, 0x16, 0xD7, 0xD5, 0xDE, 0xB1, 0x9D, 0x01};
  EXPECT_EQ(std::memcmp(buf, want, sizeof(want)), 0);
  EXPECT_EQ(interpret_long_date(buf), 1);

  const char zero[8] = {};
  EXPECT_EQ(interpret_long_date(zero), 0);
  const time_t t = utc(2024, 2, 29, 23, 59, 58);
  put_long_date(buf, t);
  EXPECT_EQ(interpret_long_date(buf), t);
}

// ---------------------------------------------------------------------------------------------
// DOS dates.

TEST_F(TimeTest, DosDateOfAKnownTime) {
  const time_t t = utc(2000, 3, 15, 10, 20, 30);
  // The bytes outside the four at offset 2 stay zero, so the comparisons also show that nothing
  // else is written.
  std::array<char, 8> buf{};
  put_dos_date(buf.data(), 2, t);
  // 10:20:30 is 10<<11 | 20<<5 | 15 = 0x528F and 15 March 2000 is 20<<9 | 3<<5 | 15 = 0x286F, each
  // stored low byte first; put_dos_date2 writes the same words in the other order.
  const std::array<char, 8> time_first = {0, 0, '\x8F', 0x52, 0x6F, 0x28, 0, 0};
  EXPECT_EQ(buf, time_first);
  put_dos_date2(buf.data(), 2, t);
  const std::array<char, 8> date_first = {0, 0, 0x6F, 0x28, '\x8F', 0x52, 0, 0};
  EXPECT_EQ(buf, date_first);
  EXPECT_EQ(make_unix_date(time_first.data() + 2), t);
  EXPECT_EQ(make_unix_date2(date_first.data() + 2), t);
}

TEST_F(TimeTest, DosDatesRoundTripEveryEvenSecondOfSampleDays) {
  struct Day {
    int y;
    unsigned m, d;
  };
  // Covers the DOS epoch, leap days including 2000, the 32-bit limits in 2038 and 2106, 2100,
  // which is not a leap year, and the last day of the DOS range in 2107.
  const Day days[] = {{1980, 1, 1},   {1980, 2, 29}, {1999, 12, 31}, {2000, 2, 29}, {2038, 1, 19},
                      {2099, 12, 31}, {2100, 3, 1},  {2106, 2, 7},   {2107, 12, 31}};
  for (const Day &day : days) {
    const time_t midnight = utc(day.y, day.m, day.d);
    // Years since 1980 in bits 9 and up, the month in bits 5 to 8, the day in bits 0 to 4.
    const uint32_t date_word = static_cast<uint32_t>(day.y - 1980) << 9 | day.m << 5 | day.d;
    for (int s = 0; s < 86400; s += 2) {
      const time_t t = midnight + s;
      // Seconds are stored halved, so only even seconds round-trip; 02:03:04 gives 2<<11 | 3<<5 |
      // 2.
      const uint32_t time_word = (s / 3600) << 11 | (s / 60 % 60) << 5 | (s % 60) / 2;
      std::array<char, 4> b;
      put_dos_date(b.data(), 0, t);
      // put_dos_date puts the date in the high 16 bits and put_dos_date2 puts it in the low 16.
      ASSERT_EQ(le32(b), date_word << 16 | time_word) << t;
      ASSERT_EQ(make_unix_date(b.data()), t) << t;
      put_dos_date2(b.data(), 0, t);
      ASSERT_EQ(le32(b), time_word << 16 | date_word) << t;
      ASSERT_EQ(make_unix_date2(b.data()), t) << t;
    }
  }
}

TEST_F(TimeTest, DosDateSpecialValues) {
  const std::array<char, 4> zero{};
  EXPECT_EQ(make_unix_date(zero.data()), 0);
  EXPECT_EQ(make_unix_date2(zero.data()), 0);

  std::array<char, 4> b;
  put_dos_date(b.data(), 0, utc(2000, 1, 1, 0, 0, 3));  // odd seconds round down
  // 3 seconds stores a seconds field of 1, which reads back as 2.
  EXPECT_EQ(make_unix_date(b.data()), utc(2000, 1, 1, 0, 0, 2));

  // Fields out of range are normalised: day 0 and month 0 of 2001.
  const uint32_t day0 = (21u << 9 | 3u << 5 | 0u) << 16;
  // 21 is 2001 - 1980; day 0 of March falls back to 28 February because 2001 is not a leap year.
  EXPECT_EQ(make_unix_date(bytes32(day0).data()), utc(2001, 2, 28));
  const uint32_t month0 = (21u << 9 | 0u << 5 | 15u) << 16;
  EXPECT_EQ(make_unix_date(bytes32(month0).data()), utc(2000, 12, 15));

  // A time that no broken-down time can hold.
  put_dos_date(b.data(), 0, std::numeric_limits<time_t>::max());
  // Both forms write all ones when the time cannot be broken down.
  EXPECT_EQ(le32(b), 0xFFFFFFFFu);
  put_dos_date2(b.data(), 0, std::numeric_limits<time_t>::max());
  EXPECT_EQ(le32(b), 0xFFFFFFFFu);
}

TEST_F(TimeTest, DosDatesHonourTheTimeOffset) {
  extra_time_offset = 90;
  const time_t t = utc(2004, 5, 6, 7, 8, 10);
  std::array<char, 4> b;
  put_dos_date(b.data(), 0, t);
  // 24 is 2004 - 1980; the seconds field 5 holds 10 seconds halved.
  const uint32_t date_word = 24u << 9 | 5u << 5 | 6u;
  const uint32_t time_word = 5u << 11 | 38u << 5 | 5u;  // 05:38:10, 90 minutes earlier
  EXPECT_EQ(le32(b), date_word << 16 | time_word);
  EXPECT_EQ(make_unix_date(b.data()), t);
  put_dos_date2(b.data(), 0, t);
  EXPECT_EQ(make_unix_date2(b.data()), t);
}

TEST_F(TimeTest, DosDatesAreHostLocalTimeWithDaylightSaving) {
  use_zone("Europe/Berlin");
  struct Case {
    time_t t;
    uint32_t dos;
  };
  // 10:00 UTC is 12:00 in Berlin in summer and 11:00 in winter, so the hour is the only nonzero
  // field of the time word.
  const Case cases[] = {
      {utc(2000, 7, 1, 10), (20u << 9 | 7u << 5 | 1u) << 16 | 12u << 11},  // summer: +2
      {utc(2000, 1, 1, 10), (20u << 9 | 1u << 5 | 1u) << 16 | 11u << 11},  // winter: +1
  };
  for (const Case &c : cases) {
    std::array<char, 4> b;
    put_dos_date(b.data(), 0, c.t);
    EXPECT_EQ(le32(b), c.dos);
    EXPECT_EQ(make_unix_date(b.data()), c.t);
  }
}

TEST_F(TimeTest, LocalUnixSecondsForm) {
  use_zone("Asia/Kolkata");  // 5:30 east, no daylight saving
  const time_t t = utc(2015, 8, 15, 6, 30);
  std::array<char, 4> b;
  put_dos_date3(b.data(), 0, t);
  // This form stores local Unix seconds: Kolkata is 5.5 hours, 19800 seconds, ahead of UTC.
  EXPECT_EQ(le32(b), static_cast<uint32_t>(t + 19800));
  EXPECT_EQ(make_unix_date3(b.data()), t);

  // The two "no time" values pass unchanged, and read back as themselves.
  for (time_t none : {time_t{0}, time_t{-1}}) {
    put_dos_date3(b.data(), 0, none);
    // -1 is stored as 0xFFFFFFFF.
    EXPECT_EQ(le32(b), static_cast<uint32_t>(none));
    EXPECT_EQ(make_unix_date3(b.data()), none);
  }

  extra_time_offset = 60;
  put_dos_date3(b.data(), 0, t);
  // The 60-minute offset lowers the stored value by another 3600 seconds, and reading removes both
  // shifts again.
  EXPECT_EQ(le32(b), static_cast<uint32_t>(t + 19800 - 3600));
  EXPECT_EQ(make_unix_date3(b.data()), t);
}

// ---------------------------------------------------------------------------------------------
// The rest.

TEST_F(TimeTest, NullMtime) {
  // Only 0 and -1 count as no time; their neighbours 1 and -2 do not.
  EXPECT_TRUE(null_mtime(0));
  EXPECT_TRUE(null_mtime(-1));
  EXPECT_FALSE(null_mtime(1));
  EXPECT_FALSE(null_mtime(-2));
}

TEST_F(TimeTest, CreateTimeIsTheEarliestKnownTime) {
  struct Case {
    mode_t mode;
    int fake_dirs;
    time_t ctime, mtime, atime, want;
  };
  // The cases show that the earliest of the three times wins, that a zero atime is passed over
  // while a zero ctime is not, and that a directory under fake_dirs gets one fixed time instead.
  const Case cases[] = {
      {S_IFREG, 0, 300, 200, 100, 100}, {S_IFREG, 0, 100, 200, 300, 100},
      {S_IFREG, 0, 300, 200, 0, 200},   {S_IFREG, 1, 300, 200, 250, 200},
      {S_IFDIR, 0, 300, 200, 250, 200}, {S_IFDIR, 1, 300, 200, 250, 315493200},
      {S_IFREG, 0, 0, 200, 100, 0},
  };
  for (const Case &c : cases) {
    struct stat st {};
    st.st_mode = c.mode;
    st.st_ctime = c.ctime;
    st.st_mtime = c.mtime;
    st.st_atime = c.atime;
    EXPECT_EQ(get_create_time(&st, c.fake_dirs), c.want)
        << c.ctime << " " << c.mtime << " " << c.atime;
  }
  // Ties that fixed directory time to 1979-12-31 13:00 UTC.
  EXPECT_EQ(utc(1979, 12, 31, 13), 315493200);
}

TEST_F(TimeTest, HttpTimeString) {
  EXPECT_STREQ(http_timestring(utc(1994, 11, 6, 8, 49, 37)), "Sun, 06 Nov 1994 08:49:37 GMT");
  extra_time_offset = 60;
  // With a 60-minute offset the text shows an hour before the UTC moment, still labelled GMT.
  EXPECT_STREQ(http_timestring(utc(2000, 1, 1)), "Fri, 31 Dec 1999 23:00:00 GMT");
  // A time too large to break down is printed as a plain count of seconds.
  EXPECT_STREQ(http_timestring(std::numeric_limits<time_t>::max()),
               "9223372036854775807 seconds since the Epoch");
}

TEST_F(TimeTest, GetTimeOfDayIsNow) {
  struct timeval tv {};
  const time_t before = seconds_before();
  GetTimeOfDay(&tv);
  const time_t after = seconds_after();
  EXPECT_GE(tv.tv_sec, before);
  EXPECT_LE(tv.tv_sec, after);
  EXPECT_GE(tv.tv_usec, 0);
  // The microseconds must form a proper fraction of a second.
  EXPECT_LT(tv.tv_usec, 1000000);
}

}  // namespace
