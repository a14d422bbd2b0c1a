// Fuzz target: mask_match and unix_mask_match on arbitrary names and masks. Each call must stay
// within the time bound (the matcher remembers the positions it has tried, so its work grows
// with the product of the lengths), and unix_mask_match must give the answer of the plain
// recursive matcher it replaced, which is run as the reference where its cost is small.
//
// Input: an options byte (bit 0 case-sensitive, bit 1 a Windows 95 client), then the name and
// the mask separated by the first NUL (without one, the two halves).

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelko/charset.h"
#include "zelko/session.h"
#include "zelko/util_path.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// The bound for a name and a mask of up to 127 characters is about a millisecond in an
// optimised build; the sanitizers and the coverage counters of this build make every step
// several times slower, so it is checked here with room for them.
constexpr double kBoundSeconds = 0.010;
// Names and masks beyond the cut of unix_mask_match (mask_match takes up to 1023 characters)
// are held to a looser bound: the product of the lengths is up to 64 times larger.
constexpr double kLongBoundSeconds = 0.5;
// The reference matcher tries every combination of runs, so it runs only on short inputs.
constexpr size_t kReferenceMaxName = 24;
constexpr size_t kReferenceMaxStars = 4;

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool equal(char a, char b, bool case_sig) {
  if (case_sig) return a == b;
  return upper_char_map[static_cast<unsigned char>(a)] ==
         upper_char_map[static_cast<unsigned char>(b)];
}

// The recursive matcher as it was, step for step, with win9x false.
bool reference_match(const char *str, const char *p, bool case_sig) {
  while (*p != '\0' && *str != '\0') {
    if (*p == '?') {
      str++;
      p++;
    } else if (*p == '*') {
      p++;
      if (*p == '\0') return true;
      while (*str != '\0') {
        while (*str != '\0' && !equal(*p, *str, case_sig))
          str++;
        long count = 0;
        while (*str != '\0' && equal(*p, *str, case_sig)) {
          str++;
          count++;
        }
        while (p[1] != '\0' && equal(p[1], *p, case_sig)) {
          p++;
          count--;
        }
        if (count < 1) return false;
        str--;
        if (reference_match(str, p, case_sig)) return true;
        str++;
      }
      return false;
    } else {
      if (!equal(*p, *str, case_sig)) return false;
      str++;
      p++;
    }
  }
  if (*p == '\0' && *str == '\0') return true;
  if (*p == '\0' && std::strcmp(str, ".") == 0) return true;
  if (*str != '\0') return false;
  if (std::strspn(p, "?") == std::strlen(p)) return true;
  return std::strcmp(p, "*") == 0;
}

// unix_mask_match's preparation: "*?" and "**" become "*" until neither is left; "*" alone
// matches; both are cut to 127 characters.
int reference_unix_mask_match(std::string name, std::string pattern, bool case_sig) {
  for (size_t at; (at = pattern.find("*?")) != std::string::npos ||
                  (at = pattern.find("**")) != std::string::npos;) {
    pattern.erase(at + 1, 1);
  }
  if (pattern == "*") return 1;
  name = name.substr(0, 127);
  pattern = pattern.substr(0, 127);
  return reference_match(name.c_str(), pattern.c_str(), case_sig) ? 1 : 0;
}

template <typename Call>
int timed(Call call, double bound) {
  const double start = cpu_seconds();
  const int result = call();
  check(cpu_seconds() - start < bound);
  return result;
}

// The masks that made the old recursion try every combination of runs, checked against the
// bound before any input: many stars before a letter, against names made of runs of it.
void check_known_worst_cases() {
  std::string runs;
  while (runs.size() < 127)
    runs += "ab";
  runs.resize(127);
  for (size_t stars : {8, 20, 40, 62}) {
    std::string mask;
    for (size_t k = 0; k < stars; k++)
      mask += "*a";
    for (const char *tail : {"*c", "*b", "*?c", ".c"}) {
      const std::string m = mask + tail;
      for (int case_sig = 0; case_sig <= 1; case_sig++) {
        timed([&] { return unix_mask_match(runs.c_str(), m.c_str(), case_sig); }, kBoundSeconds);
        timed([&] { return mask_match(runs.c_str(), m.c_str(), case_sig, 0); }, kBoundSeconds);
        timed([&] { return mask_match(runs.c_str(), m.c_str(), case_sig, 1); }, kBoundSeconds);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  charset_initialise();
  check_known_worst_cases();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool case_sig = (data[0] & 1) != 0;
  set_remote_arch((data[0] & 2) != 0 ? ARCH_WIN95 : ARCH_WINNT);
  const char *text = reinterpret_cast<const char *>(data + 1);
  const size_t len = size - 1;
  const char *nul = static_cast<const char *>(std::memchr(text, '\0', len));
  const size_t split = nul != nullptr ? static_cast<size_t>(nul - text) : len / 2;
  const std::string name(text, split);
  const std::string rest(text + split + (nul != nullptr ? 1 : 0),
                         len - split - (nul != nullptr ? 1 : 0));
  const std::string mask = rest.substr(0, rest.find('\0'));

  const bool short_pair = name.size() <= 127 && mask.size() <= 127;
  const double bound = short_pair ? kBoundSeconds : kLongBoundSeconds;
  const char *n = name.c_str();
  const char *m = mask.c_str();
  const int unix_result = timed([&] { return unix_mask_match(n, m, case_sig); }, kBoundSeconds);
  timed([&] { return mask_match(n, m, case_sig, 0); }, bound);
  timed([&] { return mask_match(n, m, case_sig, 1); }, bound);

  size_t stars = 0;
  for (char c : mask)
    stars += c == '*' ? 1 : 0;
  if (name.size() <= kReferenceMaxName && stars <= kReferenceMaxStars) {
    check(unix_result == reference_unix_mask_match(name, mask, case_sig));
  }
  return 0;
}
