// The compiler's text path in process: raw bytes through cleaning, tokens and parsing to the
// image. Any input must either fail with one of the three parse reasons or give an image of
// one of the two valid sizes. The one-pass compile that cpforge runs must give exactly what the
// two specified steps give (the same tables, or the same failure on the same line), also when
// the text passes through a small window as it is read, and the quick line reader exactly what
// the token scanner reads.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "mapcompile.h"

namespace map_format = zelko::map_format;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool same_tables(const cpforge::MapTables &a, const cpforge::MapTables &b) {
  return a.two_byte == b.two_byte &&
         std::memcmp(a.cp_to_ucs2.data(), b.cp_to_ucs2.data(), cpforge::Table::kBytes) == 0 &&
         std::memcmp(a.ucs2_to_cp.data(), b.ucs2_to_cp.data(), cpforge::Table::kBytes) == 0;
}

bool same_line_values(const cpforge::LineValues &a, const cpforge::LineValues &b) {
  if (a.reason != nullptr || b.reason != nullptr) return a.reason == b.reason;
  return a.count == b.count && (a.count < 1 || a.first == b.first) &&
         (a.count < 2 || a.second == b.second);
}

cpforge::MallocText copy_text(const uint8_t *data, size_t size) {
  cpforge::MallocText text(static_cast<char *>(std::malloc(size + 1)));
  if (text) {
    if (size != 0) std::memcpy(text.get(), data, size);
    text[size] = '\0';
  }
  return text;
}

bool same_result(cpforge::Result<cpforge::MapTables> &a, cpforge::Result<cpforge::MapTables> &b) {
  if (a.ok() != b.ok()) return false;
  if (a.ok()) return same_tables(a.value(), b.value());
  return a.failure().kind == b.failure().kind && a.failure().reason == b.failure().reason &&
         std::strcmp(a.failure().line.data(), b.failure().line.data()) == 0;
}

// The text read through a window whose size the text's last byte chooses (4 to 1027 bytes, so
// that lines cross its edge and outgrow it), by its size when that byte is even.
cpforge::Result<cpforge::MapTables> compile_streamed(const uint8_t *data, size_t size) {
  const unsigned choice = size != 0 ? data[size - 1] : 0;
  std::vector<char> window(4 + (choice * 4 + size) % 1024);
  size_t at = 0;
  const cpforge::TextReader reader{.read_up_to =
                                       [&](char *buffer, size_t limit) {
                                         const size_t n = std::min(limit, size - at);
                                         if (n != 0) std::memcpy(buffer, data + at, n);
                                         at += n;
                                         return static_cast<ssize_t>(n);
                                       },
                                   .size = choice % 2 == 0 ? size : cpforge::kUnknownSize};
  return cpforge::compile_stream(reader, window, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cpforge::MallocText text = copy_text(data, size);
  cpforge::MallocText raw = copy_text(data, size);
  if (!text || !raw) return 0;
  cpforge::Result<cpforge::CleanedText> cleaned = cpforge::clean_data(std::move(text), size);
  if (!cleaned.ok()) return 0;  // out of memory

  const char *line = cleaned.value().lines.get();
  for (int i = 0; i < cleaned.value().count; i++, line += std::strlen(line) + 1)
    check(same_line_values(cpforge::read_values_quickly(line), cpforge::read_values(line)));

  cpforge::Result<cpforge::MapTables> tables =
      cpforge::parse_mapping(cleaned.value().lines.get(), cleaned.value().count, "fuzz");
  cpforge::Result<cpforge::MapTables> one_pass = cpforge::compile_text(raw.get(), size, "fuzz");
  check(same_result(one_pass, tables));
  cpforge::Result<cpforge::MapTables> streamed = compile_streamed(data, size);
  check(same_result(streamed, one_pass));
  if (tables.ok()) {
    cpforge::Result<std::vector<unsigned char>> image =
        cpforge::assemble_image("fuzz", tables.value());
    if (!image.ok()) return 0;  // out of memory
    check(map_format::form_of_size(image.value().size()).has_value());
  } else {
    const cpforge::Failure &failure = tables.failure();
    check(failure.kind == cpforge::Failure::Kind::kParse &&
          (std::strcmp(failure.reason, cpforge::kNoFirstValue) == 0 ||
           std::strcmp(failure.reason, cpforge::kBadFirstValue) == 0 ||
           std::strcmp(failure.reason, cpforge::kBadSecondValue) == 0));
  }
  return 0;
}
