// Fuzz target: load_client_codepage on arbitrary file contents in a temporary code page
// directory, the records it returns applied to the case maps, and the "valid chars" parser on
// the same bytes as text.
//
// Input: byte 0 bit 0 set makes the header consistent (version 1, code page 437, the real
// length) so that the fuzzer reaches the records; the rest is the file.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "codepage_dir.h"
#include "lib/charset_internal.h"
#include "lib/codepage_format.h"
#include "zelko/charset.h"
#include "zelko/paths.h"

namespace {

namespace codepage_format = zelko::codepage_format;

constexpr uint16_t kCodepage = 437;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_support::CodepageDir::create("/tmp/zelko-fuzz-cp-XXXXXX", "codepage.437");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  std::string contents(reinterpret_cast<const char *>(data + 1), size - 1);
  if ((data[0] & 1) && contents.size() >= codepage_format::kHeaderSize) {
    const auto length = static_cast<uint32_t>(contents.size() - codepage_format::kHeaderSize);
    codepage_format::write_header(reinterpret_cast<unsigned char *>(contents.data()),
                                  {codepage_format::kVersion, kCodepage, length});
  }
  fuzz_support::CodepageDir::write(contents);

  charset_initialise();
  zelko::codepages::codepage_p *list = zelko::codepages::load_client_codepage(kCodepage);
  if (list != nullptr) {
    zelko::codepages::add_records(list);
    free(list);
  }

  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  add_char_string(text.c_str());
  return 0;
}
