// Fuzz target: every Japanese conversion on arbitrary bytes, with and without overwrite. The
// input sits in a 1024-byte buffer as callers hold it, and again in a heap block of exactly its
// own length: no conversion may write past either, nor past the shared result buffer, an
// overwritten string never grows, and a client-to-host result never ends before its input did.
//
// The first input byte picks the hex tag and the JIS escape final bytes; the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "zelko/charset.h"
#include "zelko/debug.h"
#include "zelko/kanji.h"
#include "zelko/util_str.h"

namespace {

using Conversion = char *(*)(char *, int);

struct Form {
  Conversion conversion;
  bool to_client;  // host-to-client forms never lengthen a string
};
constexpr Form kForms[] = {
    {sj_to_sj, true},    {sj_to_euc, false},  {euc_to_sj, true},  {sj_to_jis8, false},
    {jis8_to_sj, true},  {sj_to_jis7, false}, {jis7_to_sj, true}, {sj_to_junet, false},
    {junet_to_sj, true}, {sj_to_hex, false},  {hex_to_sj, true},  {sj_to_cap, false},
    {cap_to_sj, true},
};

// The shared result buffer holds 2048 bytes, terminator included.
constexpr size_t kResultLimit = 2047;

// Tags and escape final bytes a coding system name can give.
constexpr char kTags[] = {':', '%', 'a', '\x1b', '\xb1', '0'};
constexpr char kFinals[] = {'B', 'J', '@', 'H'};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = false;
  if (!initialised) {
    charset_initialise();
    DEBUGLEVEL = -1;  // the overflow messages of a cut copy-back are expected here
    initialised = true;
  }
  if (size == 0) return 0;
  const uint8_t options = data[0];
  hex_tag = kTags[options % sizeof(kTags)];
  jis_kso = kFinals[(options >> 3) & 3];
  jis_ksi = kFinals[(options >> 5) & 3];

  // The text, cut at its first NUL and at 1023 bytes.
  size_t len = 0;
  while (len < size - 1 && len < sizeof(pstring) - 1 && data[1 + len] != 0)
    len++;
  const char *text = reinterpret_cast<const char *>(data + 1);

  for (const Form &form : kForms) {
    const Conversion conversion = form.conversion;
    // Without overwrite: the input stays as it was, the result lives in the shared buffer.
    auto pbuf = std::make_unique<char[]>(sizeof(pstring));
    std::memcpy(pbuf.get(), text, len);
    pbuf[len] = '\0';
    const char *result = conversion(pbuf.get(), 0);
    check(std::strlen(result) <= (form.to_client ? len : kResultLimit));
    // A client-to-host form never loses a character: each gives at least as many bytes as it
    // has, none of them a NUL, and the input fits the buffer.
    if (!form.to_client) check(std::strlen(result) >= len);
    check(std::memcmp(pbuf.get(), text, len) == 0 && pbuf[len] == '\0');

    // With overwrite into the caller's pstring.
    check(conversion(pbuf.get(), 1) == pbuf.get());
    check(std::strlen(pbuf.get()) <= len);

    // With overwrite on a heap string that holds just its text.
    auto exact = std::make_unique<char[]>(len + 1);
    std::memcpy(exact.get(), text, len);
    exact[len] = '\0';
    check(conversion(exact.get(), 1) == exact.get());
    check(std::strlen(exact.get()) <= len);
  }
  return 0;
}
