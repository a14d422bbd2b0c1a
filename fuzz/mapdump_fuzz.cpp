// Fuzz target: mapinfo dump. Every map that cpforge writes has a mapping text that compiles to
// its very bytes, and the dump must find one; a map with entries changed behind the
// compiler's back is either dumped to such a text too or refused.
//
// Input: byte 0 chooses the value ranges (bit 0: double-byte values; bit 1: change entries of
// the compiled map afterwards); then groups of three bytes: a code page value, a UCS-2 value
// and a line kind (a pair, or a first value alone), drawn from a few values so that lines meet
// often; with bit 1, the last bytes say which entries change.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/byteorder.h"
#include "mapcompile.h"
#include "maptools.h"

namespace {

namespace map_format = zelko::map_format;

// The image that the compiler writes for a text (the text always compiles).
std::vector<unsigned char> compile(const std::string &text) {
  const maptools::Compiled compiled = maptools::compile_text(text, "fuzz");
  if (!compiled.ok) std::abort();
  return cpforge::assemble_image("4711", maptools::tables_of(compiled)).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const bool double_byte = (data[0] & 1) != 0;
  const bool tamper = (data[0] & 2) != 0;
  std::string text;
  size_t at = 1;
  for (; at + 3 <= size && at < 3 * 64; at += 3) {
    const unsigned cp = double_byte && (data[at] & 0x80) ? 0x8140 + (data[at] & 3) : data[at] % 7;
    const unsigned ucs = data[at + 1] % 9 == 8 ? 0x5F : data[at + 1] % 9;
    text += std::to_string(cp);
    if (data[at + 2] % 5 != 0) text += " " + std::to_string(ucs);
    text += "\n";
  }
  std::vector<unsigned char> image = compile(text);
  if (tamper) {
    const map_format::Form form = *map_format::form_of_size(image.size());
    for (; at + 3 <= size; at += 3) {
      const bool reverse = data[at] & 1;
      const size_t entry = data[at + 1] % 10;
      const uint16_t value = data[at + 2] % 10 == 9 ? 0x5F : data[at + 2] % 10;
      const size_t offset =
          reverse ? map_format::ucs_table_offset(form) : map_format::kCpTableOffset;
      zelko::byteorder::store_le16(image.data() + offset + entry * map_format::kEntrySize, value);
    }
  }
  maptools::MapRead read = maptools::map_from_bytes(image);
  if (!read.map) std::abort();
  const maptools::Dump dump = maptools::dump_map(*read.map, "unicode_map.4711");
  if (!dump.text) {
    if (!tamper) std::abort();  // cpforge wrote it, so a text exists
    return 0;
  }
  if (compile(*dump.text) != image) std::abort();
  return 0;
}
