// Fuzz target: mapinfo check on arbitrary mapping texts. Its reading of the text, line by line
// from the compiler's own steps, must agree with the compiler on every text (the lint reports a
// disagreement as "otherwise than this check"), and a text that it passes must compile, with
// no error reported.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "maptools.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const maptools::Compiled compiled = maptools::compile_text(text, "fuzz");
  char *report = nullptr;
  size_t report_size = 0;
  std::FILE *out = open_memstream(&report, &report_size);
  if (out == nullptr) return 0;
  const bool good = maptools::check_text(text, "fuzz", compiled, out);
  std::fclose(out);
  const std::string_view lines(report, report_size);
  if (lines.find("otherwise than this check") != std::string_view::npos) std::abort();
  if (good && (!compiled.ok || lines.find(": error: ") != std::string_view::npos)) std::abort();
  if (!good && lines.empty()) std::abort();  // a verdict without a reason
  std::free(report);
  return 0;
}
