// mkcodepage: makes the code page file that the library reads for a client code page
// (codepage.NNN: its case pairs and the valid characters of DOS names), from a readable text
// or derived from the code page's compiled Unicode map.
//
//   mkcodepage <codepage text> <output file>
//   mkcodepage --from-map <unicode map> <output file>
//
// The text is described in codepage_tools.h; the derivation asks the C library's Unicode case
// mapping in the C.UTF-8 locale. Any error prints one message on standard error, leaves no
// output file behind and exits with status 1.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "codepage_tools.h"
#include "maptools.h"

namespace {

constexpr std::string_view kFromMap = "--from-map";

int fail(const std::string &message) {
  std::fprintf(stderr, "mkcodepage: %s\n", message.c_str());
  return 1;
}

codepage_tools::Outcome from_text(const std::string &path) {
  std::string text;
  if (const int error = maptools::read_whole_file(path.c_str(), text); error != 0) {
    return {std::nullopt, "cannot open " + path + ": " + std::strerror(error)};
  }
  return codepage_tools::parse_codepage_text(text, path);
}

codepage_tools::Outcome from_map(const std::string &path) {
  std::vector<unsigned char> bytes;
  if (const int error =
          maptools::read_file_prefix(path.c_str(), zelko::map_format::kTwoByteFileSize + 1, bytes);
      error != 0) {
    return {std::nullopt, "cannot read " + path + ": " + std::strerror(error)};
  }
  maptools::MapRead read = maptools::map_from_bytes(std::move(bytes));
  if (!read.map) return {std::nullopt, path + " is not a Unicode map: " + read.problem};
  codepage_tools::Outcome derived = codepage_tools::derive_from_map(*read.map);
  if (!derived.table) derived.problem = path + ": " + derived.problem;
  return derived;
}

int write_output(const std::string &output, const std::vector<unsigned char> &image) {
  std::FILE *out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) return fail("cannot create " + output + ": " + std::strerror(errno));
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    const std::string reason = std::strerror(errno);
    std::remove(output.c_str());
    return fail("cannot write " + output + ": " + reason);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool derive = argc == 4 && argv[1] == kFromMap;
  if (argc != 3 && !derive) {
    const char *program = argc > 0 ? argv[0] : "mkcodepage";
    std::fprintf(stderr,
                 "Usage is : %s <codepage text> <output file>\n"
                 "           %s --from-map <unicode map> <output file>\n",
                 program, program);
    return 1;
  }
  try {
    const std::string input = argv[derive ? 2 : 1];
    const codepage_tools::Outcome outcome = derive ? from_map(input) : from_text(input);
    if (!outcome.table) return fail(outcome.problem);
    return write_output(argv[derive ? 3 : 2], codepage_tools::codepage_image(*outcome.table));
  } catch (const std::exception &e) {
    return fail(e.what());
  }
}
