// mkcodepage: compiles the readable case table of a code page (data/codepages/<NNN>.txt) into
// the binary code page file that the library reads (codepage.<NNN>).
//
//   mkcodepage <text> <output>
//
// The text: "#" starts a comment; blank lines are skipped; one line "codepage N" (N from 0 to
// 65535) comes before the records; each further line is one record of four numbers (decimal,
// octal or 0x hex): lower-case byte, upper-case byte, map-upper flag, map-lower flag. The
// output is the code page file of lib/codepage_format.h. Any error prints one message on
// standard error, leaves no output file behind and exits with status 1.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../lib/codepage_format.h"

namespace {

namespace codepage_format = zelko::codepage_format;
using codepage_format::kMaxRecords;
using codepage_format::kRecordSize;

[[noreturn]] void fail(const std::string &message) {
  std::fprintf(stderr, "mkcodepage: %s\n", message.c_str());
  std::exit(1);
}

// Reads a whole number token (base 0, as C does) within [0, max].
bool parse_number(const std::string &token, unsigned long max, unsigned long &value) {
  if (token.empty() || token[0] == '-' || token[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  value = std::strtoul(token.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == '\0' && value <= max;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage is : %s <codepage text> <output file>\n", argv[0]);
    return 1;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];

  std::ifstream in(input, std::ios::binary);
  if (!in) fail("cannot open " + input + ": " + std::strerror(errno));

  long codepage = -1;
  std::string records;
  std::string line;
  for (int line_number = 1; std::getline(in, line); line_number++) {
    const std::string where = input + ":" + std::to_string(line_number) + ": ";
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::vector<std::string> tokens;
    for (std::string word; words >> word;)
      tokens.push_back(word);
    if (tokens.empty()) continue;

    unsigned long value = 0;
    if (tokens[0] == "codepage") {
      if (codepage >= 0) fail(where + "a second codepage line");
      if (tokens.size() != 2 || !parse_number(tokens[1], 0xFFFF, value)) {
        fail(where + "expected \"codepage N\" with N from 0 to 65535");
      }
      codepage = static_cast<long>(value);
      continue;
    }
    if (codepage < 0) fail(where + "a record before the codepage line");
    if (tokens.size() != 4) fail(where + "a record has four numbers");
    unsigned long fields[4];
    for (int i = 0; i < 4; i++) {
      if (!parse_number(tokens[i], i < 2 ? 0xFF : 1, fields[i])) {
        fail(where + (i < 2 ? "a byte is a number from 0 to 255" : "a flag is 0 or 1"));
      }
    }
    // Such a record would end the list in the reader.
    if (fields[0] == 0 && fields[1] == 0) fail(where + "a record with both bytes 0");
    if (records.size() / kRecordSize == kMaxRecords) fail(where + "more than 256 records");
    for (unsigned long field : fields)
      records.push_back(static_cast<char>(field));
  }
  if (in.bad()) fail("read failed for " + input);
  if (codepage < 0) fail(input + ": no codepage line");

  std::string image(codepage_format::kHeaderSize, '\0');
  codepage_format::write_header(reinterpret_cast<unsigned char *>(image.data()),
                                {codepage_format::kVersion, static_cast<uint16_t>(codepage),
                                 static_cast<uint32_t>(records.size())});
  image += records;

  std::FILE *out = std::fopen(output.c_str(), "wb");
  if (out == nullptr) fail("cannot create " + output + ": " + std::strerror(errno));
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    const std::string reason = std::strerror(errno);
    std::remove(output.c_str());
    fail("cannot write " + output + ": " + reason);
  }
  return 0;
}
