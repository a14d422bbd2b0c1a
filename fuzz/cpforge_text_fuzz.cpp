// The compiler's text path in process: raw bytes through cleaning, tokens and parsing to the
// image. Any input must either fail with one of the three parse reasons or give an image of
// one of the two valid sizes.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mapcompile.h"

namespace map_format = zelko::map_format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  cpforge::MallocText text(static_cast<char *>(std::malloc(size + 1)));
  if (!text) return 0;
  if (size != 0) std::memcpy(text.get(), data, size);
  text[size] = '\0';
  cpforge::Result<cpforge::CleanedText> cleaned = cpforge::clean_data(std::move(text), size);
  if (!cleaned.ok()) return 0;  // out of memory

  cpforge::Result<cpforge::MapTables> tables =
      cpforge::parse_mapping(cleaned.value().lines.get(), cleaned.value().count, "fuzz");
  if (tables.ok()) {
    cpforge::Result<std::vector<unsigned char>> image =
        cpforge::assemble_image("fuzz", tables.value());
    if (!image.ok()) return 0;  // out of memory
    if (!map_format::form_of_size(image.value().size())) std::abort();
  } else {
    const cpforge::Failure &failure = tables.failure();
    if (failure.kind != cpforge::Failure::Kind::kParse ||
        (std::strcmp(failure.reason, cpforge::kNoFirstValue) != 0 &&
         std::strcmp(failure.reason, cpforge::kBadFirstValue) != 0 &&
         std::strcmp(failure.reason, cpforge::kBadSecondValue) != 0)) {
      std::abort();
    }
  }
  return 0;
}
