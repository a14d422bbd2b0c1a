// The compiler's text path in process: raw bytes through cleaning, tokens and parsing to the
// image. Any input must either fail with one of the three parse reasons or give an image of
// one of the two valid sizes.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mapcompile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  auto *text = static_cast<char *>(std::malloc(size + 1));
  if (text == nullptr) return 0;
  if (size != 0) std::memcpy(text, data, size);
  text[size] = '\0';
  const int lines = cpforge::clean_data(&text, size);

  cpforge::MapTables tables;
  cpforge::ParseFailure failure;
  if (cpforge::parse_mapping(text, lines, tables, &failure)) {
    const auto image = cpforge::assemble_image("fuzz", tables);
    if (image.size() != cpforge::kSingleByteFileSize && image.size() != cpforge::kTwoByteFileSize) {
      std::abort();
    }
  } else if (std::strcmp(failure.reason, cpforge::kNoFirstValue) != 0 &&
             std::strcmp(failure.reason, cpforge::kBadFirstValue) != 0 &&
             std::strcmp(failure.reason, cpforge::kBadSecondValue) != 0) {
    std::abort();
  }
  std::free(text);
  return 0;
}
