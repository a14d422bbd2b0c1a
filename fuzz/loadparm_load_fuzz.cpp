// lp_load on arbitrary configuration files: up to four files in one directory that may
// include each other (also in loops) and copy services between their sections, loaded with
// every combination of the load's switches, then searched, dumped and asked for changes; the
// dump is loaded in turn. The library must neither crash nor leak, and every service must be
// found by its name.
//
// Input: byte 0 holds the switches (bit 0 global only, bit 1 save defaults, bit 2 add IPC,
// bit 3 client program); the rest is split at each "%%%\n" into the files f0.conf to f3.conf,
// and f0.conf is loaded. In every file the two bytes 0x01 and a digit N become a line that
// includes fN.conf, so that includes of each other are found at once.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/loadparm_fuzz.h"
#include "zelko/loadparm.h"
#include "zelko/params.h"

namespace {

constexpr size_t kMaxFiles = 4;
constexpr char kFileSeparator[] = "%%%\n";
constexpr char kIncludeMark = '\x01';
// The messages of level 2 and below, which show names and values of the file; the routine
// ones above (one per line read) would slow each run down many times over.
constexpr int kLogLevel = 2;

void check(bool condition) {
  if (!condition) abort();
}

std::string with_includes(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == kIncludeMark && i + 1 < text.size() && text[i + 1] >= '0' &&
        text[i + 1] < static_cast<char>('0' + kMaxFiles)) {
      out += "include = " +
             fuzz_support::LoadparmFuzz::file(std::string("f") + text[i + 1] + ".conf") + "\n";
      i++;
    } else {
      out += text[i];
    }
  }
  return out;
}

const char *service_name_as_stored(int snum) {
  const char *name = zelko::parameters::ServicePtrs[snum]->service_name;
  return name != nullptr ? name : "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::LoadparmFuzz::initialise_for("loadparm-load-fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t switches = data[0];
  const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<std::string> files;
  size_t at = 0;
  while (files.size() + 1 < kMaxFiles) {
    const size_t end = input.find(kFileSeparator, at);
    if (end == std::string::npos) break;
    files.push_back(with_includes(input.substr(at, end - at)));
    at = end + std::strlen(kFileSeparator);
  }
  files.push_back(with_includes(input.substr(at)));
  while (files.size() < kMaxFiles)
    files.emplace_back();
  for (size_t i = 0; i < kMaxFiles; i++)
    fuzz_support::LoadparmFuzz::write("f" + std::to_string(i) + ".conf", files[i]);

  fuzz_support::LoadparmFuzz::start_run(kLogLevel);
  in_client = (switches >> 3) & 1;
  const int result = lp_load(fuzz_support::LoadparmFuzz::file("f0.conf").c_str(), switches & 1,
                             (switches >> 1) & 1, (switches >> 2) & 1);
  check(result == 0 || result == 1);
  check(lp_loaded());
  for (int snum = 0; snum < lp_numservices(); snum++) {
    const char *name = lp_servicename(snum);
    check(name != nullptr);
    // Names with escapes may expand differently from one moment to the next.
    if (lp_snum_ok(snum) && std::strchr(name, '%') == nullptr &&
        std::strchr(service_name_as_stored(snum), '%') == nullptr) {
      check(lp_servicenumber(name) >= 0);
    }
  }
  const std::string first = fuzz_support::LoadparmFuzz::dump();
  lp_file_list_changed();
  lp_talloc_free();
  fuzz_support::LoadparmFuzz::end_run();

  // The dump is a configuration too. (An arbitrary file's values need not read back the
  // same: blanks kept before a continuation, a value ending in a backslash; the generated
  // configurations of loadparm_roundtrip_fuzz check that property.)
  fuzz_support::LoadparmFuzz::write("dump.conf", first);
  fuzz_support::LoadparmFuzz::start_run(kLogLevel);
  lp_load(fuzz_support::LoadparmFuzz::file("dump.conf").c_str(), 0, 0, 0);
  fuzz_support::LoadparmFuzz::dump();
  fuzz_support::LoadparmFuzz::end_run();
  return 0;
}
