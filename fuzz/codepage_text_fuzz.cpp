// Fuzz target: mkcodepage's steps. A code page text that it reads gives a file that the
// library's loader takes, record for record; a code page file derived from arbitrary map
// entries holds case pairs and letters of the upper half only, each lower byte once.
//
// Input: byte 0 chooses the step (bit 0: derive); the rest is the text, or the UCS-2 values of
// the bytes 0x80-0xFF (two bytes each, little-endian).

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage_dir.h"
#include "codepage_tools.h"
#include "lib/byteorder.h"
#include "lib/charset_internal.h"
#include "mapcompile.h"

namespace {

using fuzz_support::CodepageDir;

// The number the fuzz directory's one file is read for.
constexpr uint16_t kCodepage = 999;

void check_text(std::string_view text) {
  codepage_tools::Outcome outcome = codepage_tools::parse_codepage_text(text, "fuzz");
  if (!outcome.table) {
    if (!outcome.problem.starts_with("fuzz")) std::abort();
    return;
  }
  codepage_tools::CodepageTable table = *outcome.table;
  table.codepage = kCodepage;
  const std::vector<unsigned char> image = codepage_tools::codepage_image(table);
  CodepageDir::write(std::string(image.begin(), image.end()));
  zelko::codepages::codepage_p *list = zelko::codepages::load_client_codepage(kCodepage);
  if (list == nullptr) std::abort();
  for (size_t i = 0; i <= table.records.size(); i++) {
    const codepage_tools::Record expected =
        i < table.records.size() ? table.records[i] : codepage_tools::Record{};
    if (std::memcmp(list[i], &expected, 4) != 0) std::abort();
  }
  std::free(list);
}

void check_derived(const uint8_t *data, size_t size) {
  cpforge::MapTables tables = std::move(cpforge::initial_tables().value());
  for (size_t b = 0x80; b < 0x100 && 2 * (b - 0x80) + 1 < size; b++) {
    const uint16_t ucs = zelko::byteorder::load_le16(data + 2 * (b - 0x80));
    tables.cp_to_ucs2[b] = ucs;
    tables.ucs2_to_cp[ucs] = static_cast<uint16_t>(b);
  }
  std::vector<unsigned char> image = cpforge::assemble_image("1252", tables).value();
  const maptools::MapRead read = maptools::map_from_bytes(image);
  const codepage_tools::Outcome outcome = codepage_tools::derive_from_map(*read.map);
  if (!outcome.table) return;  // no C.UTF-8 locale
  std::set<unsigned> seen;
  for (const codepage_tools::Record &r : outcome.table->records) {
    if (r.lower < 0x80 || !seen.insert(r.lower).second) std::abort();
    if (tables.cp_to_ucs2[r.lower] == 0) std::abort();
    if (r.upper != 0) {
      // Two bytes of one lower-case character both pair with its upper-case byte.
      if (r.upper < 0x80 || r.upper == r.lower || r.map_upper != 1 || r.map_lower != 1) {
        std::abort();
      }
    } else if (r.map_upper != 0 || r.map_lower != 0) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  CodepageDir::create("/tmp/zelko-fuzz-cptext-XXXXXX", "codepage.999");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    check_derived(data + 1, size - 1);
  } else {
    check_text(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
  }
  return 0;
}
