// Fuzzes the readers of NT times and DOS dates with arbitrary words, in UTC with one of a few
// "time offset" settings, and checks that what a reader returns is written back as the same
// words wherever the words were a canonical form of that time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "lib/byteorder.h"
#include "zelko/debug.h"
#include "zelko/time.h"

namespace {

constexpr int kOffsets[] = {0, 30, -90, 720};

bool leap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// True when the DOS value (date in the high half) names a real calendar second.
bool canonical_dos(uint32_t v) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const unsigned year = (v >> 25) + 1980;
  const unsigned month = (v >> 21) & 0x0F;
  const unsigned day = (v >> 16) & 0x1F;
  if (month < 1 || month > 12 || day < 1) return false;
  const unsigned days = kDays[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  return day <= days && ((v >> 11) & 0x1F) < 24 && ((v >> 5) & 0x3F) < 60 && (v & 0x1F) < 30;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  setenv("TZ", "UTC", 1);
  tzset();
  TimeInit();
  DEBUGLEVEL = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 9) return 0;
  extra_time_offset = kOffsets[data[0] % 4];
  const uint8_t *words = data + 1;
  const char *p = reinterpret_cast<const char *>(words);

  const time_t nt_unix = interpret_long_date(p);
  if (nt_unix != 0) {
    char back[8];
    put_long_date(back, nt_unix);
    // A zero high word means "no time": the second was rounded past the last NT time, or
    // lies in the first 2^32 units after 1601.
    if (zelko::byteorder::load_le32(reinterpret_cast<const uint8_t *>(back) + 4) != 0 &&
        interpret_long_date(back) != nt_unix) {
      abort();
    }
  }

  const uint32_t v = zelko::byteorder::load_le32(words);
  const time_t dos = make_unix_date(p);
  const time_t dos2 = make_unix_date2(p);
  if (v != 0 && canonical_dos(v)) {
    char back[4];
    put_dos_date(back, 0, dos);
    if (zelko::byteorder::load_le32(reinterpret_cast<const uint8_t *>(back)) != v) abort();
  }
  const uint32_t swapped = v >> 16 | v << 16;
  if (swapped != 0 && canonical_dos(swapped)) {
    char back[4];
    put_dos_date2(back, 0, dos2);
    if (zelko::byteorder::load_le32(reinterpret_cast<const uint8_t *>(back)) != v) abort();
  }

  const time_t local = make_unix_date3(p);
  if (!null_mtime(local)) {
    char back[4];
    put_dos_date3(back, 0, local);
    if (zelko::byteorder::load_le32(reinterpret_cast<const uint8_t *>(back)) != v) abort();
  }
  (void)http_timestring(nt_unix);
  return 0;
}
