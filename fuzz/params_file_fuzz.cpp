// pm_process on arbitrary file contents. The handlers check what every reading guarantees:
// names are non-empty, blanks in them are single spaces (between other characters, or at the
// start of a section name after a continuation), no string holds a line feed, values hold no
// carriage return, and the line buffer has room for what it holds. A parameter named "include"
// reads the same file again from inside the handler (three levels at most), so nested readings
// share, grow and move the buffer under the outer one.
//
// Input: byte 0 picks the client code page (bits 0-2) and whether the client flag is set
// (bit 3); byte 1 is the number of handler calls after which every handler refuses (255:
// never); the rest is the file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/codepage_dir.h"
#include "param/params_internal.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/params.h"

namespace {

constexpr int kMaxDepth = 3;
int depth = 0;
size_t calls = 0;
size_t refuse_after = SIZE_MAX;

void check(bool condition) {
  if (!condition) abort();
}

// A string handed over lies in the line buffer with its NUL.
void check_in_buffer(const char *s) {
  const size_t size = zelko::confreader::buffer_size();
  check(size >= 1024 && size % 1024 == 0);
  check(std::strlen(s) + 1 <= size);
  check(std::strchr(s, '\n') == nullptr);
}

// A section or parameter name: something other than blanks, and no blank but single spaces
// between other characters. A section name that a continuation emptied keeps the blank that
// begins the next line; a parameter name starts with the line's first non-blank character.
void check_name(const char *name, bool leading_space_allowed) {
  check_in_buffer(name);
  const size_t length = std::strlen(name);
  check(length > 0);
  check(name[length - 1] != ' ');
  check(leading_space_allowed ? length > 1 || name[0] != ' ' : name[0] != ' ');
  check(std::strchr(name, '\t') == nullptr);
  check(std::strstr(name, "  ") == nullptr);
}

bool answer() {
  return ++calls <= refuse_after;
}

int section_handler(char *name) {
  check_name(name, true);
  return answer();
}

int parameter_handler(char *name, char *value) {
  check_name(name, false);
  check_in_buffer(value);
  check(std::strchr(value, '\r') == nullptr);
  // Name, NUL, then the value.
  check(value > name + std::strlen(name));
  if (std::strcmp(name, "include") == 0 && depth < kMaxDepth) {
    depth++;
    const size_t size_before = zelko::confreader::buffer_size();
    pm_process(fuzz_support::CodepageDir::file().c_str(), section_handler, parameter_handler);
    check(zelko::confreader::buffer_size() >= size_before);  // shared, never shrunk
    depth--;
  }
  return answer();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Memory-backed when the host has it: every run writes the file anew.
  fuzz_support::CodepageDir::create(access("/dev/shm", W_OK) == 0
                                        ? "/dev/shm/params-file-fuzz-XXXXXX"
                                        : "/tmp/params-file-fuzz-XXXXXX",
                                    "zelko.conf");
  // Every message is formatted, with whatever the buffer holds, and written to nowhere.
  setup_logging("params_file_fuzz", 1);
  dbf = std::fopen("/dev/null", "w");
  DEBUGLEVEL = 10;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  constexpr int kCodePages[] = {850, 932, 936, 949, 950};
  initialize_multibyte_vectors(kCodePages[(data[0] & 7) % 5]);
  in_client = (data[0] >> 3) & 1;
  refuse_after = data[1] == 255 ? SIZE_MAX : data[1];
  calls = 0;
  fuzz_support::CodepageDir::write(std::string(reinterpret_cast<const char *>(data + 2), size - 2));
  const int result =
      pm_process(fuzz_support::CodepageDir::file().c_str(), section_handler, parameter_handler);
  check(result == 0 || result == 1);
  // The refusing call, and one more in each handler that a nested reading returned to.
  check(refuse_after == SIZE_MAX || calls <= refuse_after + 1 + kMaxDepth);
  check(zelko::confreader::buffer_size() == 0);
  return 0;
}
