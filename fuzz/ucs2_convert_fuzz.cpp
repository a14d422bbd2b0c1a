// Fuzz target: the UCS-2/byte conversions, the result rings with their protocol records, and
// the UCS-2 string primitives on arbitrary bytes and sizes, through exactly sized heap buffers
// so that any write or read past a bound is caught, and that no conversion ends a name early.
// The DOS pair is a generated double-byte map (values above 0xFF, values with a NUL low byte,
// unmapped entries) or the identity map; the Unix pair starts never loaded.
//
// Input: byte 0 chooses the code page (bits 0-2) and the DOS pair (bit 3: identity); byte 1
// the operation; bytes 2-3 a size; the rest is the data.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codepage_dir.h"
#include "lib/byteorder.h"
#include "lib/map_format.h"
#include "zelko/charset.h"
#include "zelko/kanji.h"
#include "zelko/paths.h"
#include "zelko/util_unistr.h"

namespace {

using fuzz_support::CodepageDir;
namespace map_format = zelko::map_format;
using zelko::byteorder::append_le16;
using zelko::byteorder::append_le32;

constexpr int kCodepages[] = {850, 932, 936, 949, 950, 437, 850, 932};

// A two-byte-form map whose entries are scrambled but deterministic.
std::string generated_map() {
  std::string image;
  append_le16(image, map_format::kVersion);
  std::string name = "FUZZ";
  name.resize(map_format::kNameSize, '\0');
  image += name;
  append_le32(image, static_cast<uint32_t>(map_format::kTableBytes));
  append_le32(image, static_cast<uint32_t>(map_format::kTableBytes));
  for (unsigned v = 0; v < map_format::kTableEntries; v++)
    append_le16(image, static_cast<uint16_t>(v * 40503u + 7));
  for (unsigned u = 0; u < map_format::kTableEntries; u++) {
    const unsigned h = (u * 2654435761u) >> 16;
    append_le16(image,
                static_cast<uint16_t>(u < 0x80 ? u : (h % 5 == 0 ? map_format::kNoMapping : h)));
  }
  return image;
}

void load_generated() {
  if (!load_unicode_map("FUZZ", &doscp_to_ucs2, &ucs2_to_doscp)) abort();
}

// Owns an exactly sized heap block.
template <typename T>
std::unique_ptr<T[]> block(size_t count) {
  return std::unique_ptr<T[]>(new T[count == 0 ? 1 : count]);
}

// The number of characters of a NUL-terminated byte string as the current multibyte rules
// read it: a lead byte with a byte other than the NUL after it starts a two-byte character.
size_t characters_of(const char *text) {
  size_t count = 0;
  for (const char *p = text; *p != '\0'; count++) {
    p += (global_is_multibyte_codepage && _skip_multibyte_char(*p) == 2 && p[1] != '\0') ? 2 : 1;
  }
  return count;
}

// Names are never cut short: a conversion to UCS-2 writes a unit for every character that fits
// (a value without a mapping as U+FFFD), and one to bytes at least one byte for every unit
// while a byte of room is left before the last.
void check_whole_to_ucs2(const ucs2_char *dst, size_t dst_bytes, const char *text) {
  if (dst_bytes < 2) return;
  const size_t room = dst_bytes / 2 - 1;
  const size_t characters = characters_of(text);
  if (wstrlen(dst) != (characters < room ? characters : room)) abort();
}
void check_whole_to_bytes(const char *dst, size_t dst_bytes, const ucs2_char *src) {
  const size_t units = wstrlen(src);
  const size_t room = dst_bytes >= 2 ? dst_bytes - 2 : 0;
  if (std::strlen(dst) < (units < room ? units : room)) abort();
}

std::vector<ucs2_char> units_of(const uint8_t *data, size_t size) {
  std::vector<ucs2_char> units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    units.push_back(zelko::byteorder::load_le16(data + i));
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  CodepageDir::create("/tmp/zelko-fuzz-ucs2-XXXXXX", "unicode_map.FUZZ");
  CodepageDir::write(generated_map());
  charset_initialise();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  initialize_multibyte_vectors(kCodepages[data[0] & 7]);
  const bool identity = (data[0] & 8) != 0;
  if (identity != (doscp_to_ucs2 != nullptr && doscp_to_ucs2 == ucs2_to_doscp)) {
    if (identity) {
      default_unicode_map(&doscp_to_ucs2, &ucs2_to_doscp);
    } else {
      load_generated();
    }
  }
  const unsigned op = data[1];
  const size_t n = zelko::byteorder::load_le16(data + 2) % 2100;
  const uint8_t *payload = data + 4;
  const size_t payload_size = size - 4;

  // The payload as a NUL-terminated byte string and as a zero-terminated UCS-2 string, each in
  // a block of exactly its size.
  auto text = block<char>(payload_size + 1);
  std::memcpy(text.get(), payload, payload_size);
  text[payload_size] = '\0';
  std::vector<ucs2_char> units = units_of(payload, payload_size);
  auto wide = block<ucs2_char>(units.size() + 1);
  std::copy(units.begin(), units.end(), wide.get());
  wide[units.size()] = 0;

  switch (op % 12) {
    case 0: {
      auto dst = block<char>(n);
      dos_to_unicode(reinterpret_cast<ucs2_char *>(dst.get()), text.get(), n);
      check_whole_to_ucs2(reinterpret_cast<ucs2_char *>(dst.get()), n, text.get());
      break;
    }
    case 1: {
      auto dst = block<char>(n);
      unix_to_unicode(reinterpret_cast<ucs2_char *>(dst.get()), text.get(), n);
      check_whole_to_ucs2(reinterpret_cast<ucs2_char *>(dst.get()), n, text.get());
      break;
    }
    case 2: {
      auto dst = block<char>(n);
      unicode_to_dos(dst.get(), wide.get(), n);
      if (n > 0) check_whole_to_bytes(dst.get(), n, wide.get());
      break;
    }
    case 3: {
      auto dst = block<char>(n);
      unicode_to_unix(dst.get(), wide.get(), n);
      if (n > 0) check_whole_to_bytes(dst.get(), n, wide.get());
      break;
    }
    case 4: {
      auto dst = block<char>(n);
      dos_PutUniCode(dst.get(), text.get(), n, op & 0x80);
      break;
    }
    case 5: {
      auto dst = block<char>(n * 2);
      dos_struni2(dst.get(), (op & 0x80) ? text.get() : nullptr, n);
      break;
    }
    case 6: {
      check_whole_to_bytes(dos_unistr(wide.get()), 1023, wide.get());
      dos_unistr2(wide.get());
      dos_unistrn2(wide.get(), static_cast<int>(n) - 100);
      break;
    }
    case 7: {
      auto rec = std::make_unique<unistr2_record>();
      auto buf = std::make_unique<buffer2_record>();
      const size_t bytes = payload_size < sizeof(rec->buffer) ? payload_size : sizeof(rec->buffer);
      std::memset(rec->buffer, 0, sizeof(rec->buffer));
      std::memset(buf->buffer, 0, sizeof(buf->buffer));
      std::memcpy(rec->buffer, payload, bytes);
      std::memcpy(buf->buffer, payload, bytes);
      rec->uni_str_len = static_cast<uint32_t>(n * 977);
      buf->buf_len = static_cast<uint32_t>(n * 1931);
      dos_unistr2_to_str(rec.get());
      dos_buffer2_to_str(buf.get());
      dos_buffer2_to_multistr(buf.get());
      buffer2_to_uint32(buf.get());
      break;
    }
    case 8: {
      auto range = block<char>(payload_size);
      std::memcpy(range.get(), payload, payload_size);
      skip_unibuf(range.get(), payload_size);
      break;
    }
    case 9: {
      const size_t half = units.size() / 2;
      std::vector<ucs2_char> pattern(units.begin() + static_cast<std::ptrdiff_t>(half),
                                     units.end());
      pattern.push_back(0);
      wstrstr(wide.get(), pattern.data());
      wstrchr(wide.get(), static_cast<ucs2_char>(n));
      wstrrchr(wide.get(), static_cast<ucs2_char>(n));
      wstrcmp(wide.get(), pattern.data());
      wstrncmp(wide.get(), pattern.data(), n);
      for (ucs2_char *t = wstrtok(wide.get(), pattern.data()); t != nullptr;
           t = wstrtok(nullptr, pattern.data())) {
        wstrlen(t);
      }
      break;
    }
    case 10: {
      auto dst = block<char>(n);
      safe_wstrcpy(reinterpret_cast<ucs2_char *>(dst.get()), wide.get(), n);
      break;
    }
    default: {
      // dst (exactly n bytes, at least one unit) holds a string of its own first, then gets
      // the payload appended.
      const size_t bytes = n < 2 ? 2 : n;
      auto raw = block<char>(bytes);
      auto *dst = reinterpret_cast<ucs2_char *>(raw.get());
      const size_t own = bytes / 4;
      for (size_t i = 0; i < own; i++)
        dst[i] = 'x';
      dst[own] = 0;
      safe_wstrcat(dst, wide.get(), n);
      auto copy = block<ucs2_char>(units.size() + 1);
      unistrcpy(copy.get(), wide.get());
      break;
    }
  }
  return 0;
}
