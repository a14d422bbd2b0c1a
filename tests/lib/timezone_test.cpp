// The zone offsets of the time conversions against the C library's own tm_gmtoff, in five zones
// (one process each: the zone is set before TimeInit). The daylight transitions of 1990-2037
// are found by scanning with localtime_r; the offsets are checked on both sides of each one,
// for moments given in UTC (TimeDiff) and in local terms (LocTimeDiff, which is also what
// make_unix_date3 applies).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "lib/time_internal.h"
#include "zelko/time.h"

namespace {

struct Zone {
  const char *tz;
  int transitions;  // daylight transitions from 1990 to 2037
  long shift;       // seconds that the clock moves at each of them
};

// Names the zone in test listings instead of dumping the record's bytes.
void PrintTo(const Zone &zone, std::ostream *os) {
  *os << zone.tz;
}

struct Transition {
  time_t at;  // the first second with the new offset
  long before;
  long after;
};

constexpr time_t kFrom = 631152000;  // 1990-01-01 00:00:00 UTC
constexpr time_t kTo = 2145916800;   // 2038-01-01 00:00:00 UTC
constexpr time_t kDay = 86400;

long gmtoff(time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) ADD_FAILURE() << "localtime_r failed at " << t;
  return tm.tm_gmtoff;
}

std::vector<Transition> scan_transitions() {
  std::vector<Transition> found;
  for (time_t day = kFrom; day < kTo; day += kDay) {
    const long before = gmtoff(day);
    const long after = gmtoff(day + kDay);
    if (before == after) continue;
    time_t lo = day;         // old offset
    time_t hi = day + kDay;  // new offset
    while (hi - lo > 1) {
      const time_t mid = lo + (hi - lo) / 2;
      (gmtoff(mid) == before ? lo : hi) = mid;
    }
    found.push_back({hi, before, after});
  }
  return found;
}

// The moment u seen through its local time: LocTimeDiff of the local seconds, and the 32-bit
// local form written and read by put_dos_date3 and make_unix_date3.
void check_local_moment(time_t u) {
  const long off = gmtoff(u);
  const time_t local = u + off;
  EXPECT_EQ(zelko::time::LocTimeDiff(local), -off) << "at " << u;
  std::array<char, 4> b{};
  put_dos_date3(b.data(), 0, u);
  EXPECT_EQ(zelko::byteorder::load_le32(b.data()), static_cast<uint32_t>(local)) << "at " << u;
  EXPECT_EQ(make_unix_date3(b.data()), u) << "at " << u;
}

class ZoneTest : public ::testing::TestWithParam<Zone> {
 protected:
  void SetUp() override {
    setenv("TZ", GetParam().tz, 1);
    tzset();
    TimeInit();
  }
};

TEST_P(ZoneTest, ServerZoneIsTheCurrentOffset) {
  const time_t now = time(nullptr);
  const long expected = -gmtoff(now);
  // Retry once in case TimeInit ran on the other side of a transition.
  EXPECT_TRUE(serverzone == expected || (TimeInit(), serverzone == -gmtoff(time(nullptr))))
      << serverzone;
}

TEST_P(ZoneTest, OffsetsAgreeOnBothSidesOfEveryTransition) {
  const std::vector<Transition> transitions = scan_transitions();
  ASSERT_EQ(static_cast<int>(transitions.size()), GetParam().transitions);
  for (const Transition &tr : transitions) {
    ASSERT_EQ(std::labs(tr.after - tr.before), GetParam().shift) << "at " << tr.at;
    EXPECT_EQ(TimeDiff(tr.at - 1), -tr.before) << "at " << tr.at;
    EXPECT_EQ(TimeDiff(tr.at), -tr.after) << "at " << tr.at;
    EXPECT_EQ(TimeDiff(tr.at + 1), -tr.after) << "at " << tr.at;

    // Local times within the shift of a transition that sets the clock back happen twice, and
    // those of one that sets it forward never; take the nearest moments whose local time is
    // unique, and for a forward transition also the seconds right beside it.
    const long shift = std::labs(tr.after - tr.before);
    check_local_moment(tr.at - shift - 1);
    check_local_moment(tr.at + shift);
    if (tr.after > tr.before) {
      check_local_moment(tr.at - 1);
      check_local_moment(tr.at);
    }
  }
}

TEST_P(ZoneTest, OffsetsAgreeThroughoutTheYears) {
  const std::vector<Transition> transitions = scan_transitions();
  size_t next = 0;
  // Every fifth day and a bit, so the time of day drifts through all hours.
  for (time_t u = kFrom + 1234; u < kTo; u += 5 * kDay + 3607) {
    EXPECT_EQ(TimeDiff(u), -gmtoff(u)) << "at " << u;
    while (next < transitions.size() && transitions[next].at + 7200 < u)
      next++;
    const bool near_transition = next < transitions.size() && transitions[next].at - 7200 < u;
    if (!near_transition) check_local_moment(u);
  }
}

TEST_P(ZoneTest, LocalTimeMatchesTheCLibrary) {
  for (time_t u = kFrom + 999; u < kTo; u += 29 * kDay + 1111) {
    struct tm want;
    ASSERT_NE(localtime_r(&u, &want), nullptr);
    time_t t = u;
    const struct tm *got = LocalTime(&t);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->tm_year, want.tm_year) << u;
    EXPECT_EQ(got->tm_yday, want.tm_yday) << u;
    EXPECT_EQ(got->tm_hour, want.tm_hour) << u;
    EXPECT_EQ(got->tm_min, want.tm_min) << u;
    EXPECT_EQ(got->tm_sec, want.tm_sec) << u;
  }
}

const Zone kZones[] = {
    {"UTC", 0, 0},          {"Europe/Berlin", 96, 3600},       {"America/New_York", 96, 3600},
    {"Asia/Kolkata", 0, 0}, {"Australia/Lord_Howe", 96, 1800},  // a half-hour daylight shift
};

INSTANTIATE_TEST_SUITE_P(Zones, ZoneTest, ::testing::ValuesIn(kZones),
                         [](const ::testing::TestParamInfo<Zone> &info) {
                           std::string name = info.param.tz;
                           for (char &c : name) {
                             if (c == '/') c = '_';
                           }
                           return name;
                         });

}  // namespace
