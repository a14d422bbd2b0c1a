// Unicode maps and UCS-2 strings. Two pairs of tables convert between UCS-2 and the byte
// character sets: the DOS pair for the client code page, loaded by codepage_initialise, and the
// Unix pair for the host's character set, loaded by interpret_character_set. Each pair comes
// from a "unicode_map.NAME" file that cpforge wrote, or is the identity map (one table shared by
// both pointers) when the file is missing or unfit, or when a conversion finds the pair never
// loaded. On top of the tables: whole-string conversions in both directions, the result rings
// that render protocol strings, and the zero-terminated UCS-2 string primitives.
//
// Every code-page-to-UCS-2 table has 65536 entries, also when a single-byte-form file supplies
// only the first 256 (the rest stay 0, "no mapping"), so a double-byte value can be looked up
// in any table. Scans always stop at the terminating NUL: a lead byte right before it is
// converted as a character of its own (its single-byte value).
//
// A name is never cut short by a value without a mapping. A table entry of 0 would end the
// UCS-2 string in the middle, so such a value converts to U+FFFD, the replacement character;
// in the other direction a unit whose value would put a NUL into the byte string converts to
// "_", as any unit without a mapping does.

#include "zelko/util_unistr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "byteorder.h"
#include "file_io.h"
#include "map_format.h"
#include "util_unistr_internal.h"
#include "zelko/chartables.h"
#include "zelko/debug.h"
#include "zelko/fault.h"
#include "zelko/paths.h"
#include "zelko/util_str.h"

// ---------------------------------------------------------------------------------------------
// The process-wide map tables the API names: loaded by load_unicode_map and its callers
// (codepage_initialise, interpret_character_set), or the identity map on first use. Reset
// (freed) by zelko::unicode::reset.

uint16_t *doscp_to_ucs2 = nullptr;
uint16_t *ucs2_to_doscp = nullptr;
uint16_t *unixcp_to_ucs2 = nullptr;
uint16_t *ucs2_to_unixcp = nullptr;

// ---------------------------------------------------------------------------------------------

namespace {

using zelko_detail::DataFile;
namespace map_format = zelko::map_format;
using map_format::kTableBytes;
using map_format::kTableEntries;

// Between the directory and the name: "/" and the file name prefix.
constexpr size_t kMapPathExtra =
    std::char_traits<char>::length("/") + map_format::kFilePrefix.size();
static_assert(kMapPathExtra == 13);

// What a UCS-2 value without a mapping becomes in the byte direction ("_").
constexpr unsigned char kNoMappingByte = map_format::kNoMapping;
// What a code page value without a mapping becomes in the UCS-2 direction: the replacement
// character, never the 0 of the table, which would end the string.
constexpr ucs2_char kReplacementUnit = 0xFFFD;

// The most bytes one character takes in a byte string.
constexpr size_t kMaxCharBytes = 2;

// The result rings: eight buffers each, reused in turn.
constexpr size_t kRingSize = 8;
constexpr size_t kRingBufferSize = 1024;
// dos_unistr and friends stop once the output holds more than this many bytes; one more
// character and the NUL still fit in the buffer.
constexpr size_t kRingTextLimit = 1020;
static_assert(kRingTextLimit + kMaxCharBytes + 1 <= kRingBufferSize,
              "the character after the limit and the NUL fit in a ring buffer");
// The protocol records are rendered to at most this many bytes (and so read at most this many
// units).
constexpr size_t kRecordLimit = 509;
static_assert(kRecordLimit <= MAX_UNISTRLEN, "a record must hold every unit the rings read");
static_assert(kRecordLimit + kMaxCharBytes + 1 <= kRingBufferSize);

// Bytes of a single-byte string that are measured and then converted in one go: small enough
// to stay in the first-level cache between the two passes.
constexpr size_t kSingleByteBlock = 4096;

// Room for the source text in the overflow messages of safe_wstrcpy and safe_wstrcat.
constexpr size_t kOverflowTextSize = 128;

// A result ring: its buffers and the one the next conversion takes.
struct Ring {
  std::array<std::array<char, kRingBufferSize>, kRingSize> buffers;
  size_t next = 0;

  char *take() {
    char *buffer = buffers[next].data();
    next = (next + 1) % kRingSize;
    return buffer;
  }
};

// The character lengths of one code page, built for the vectors they were built from.
struct CharLengths {
  int (*skip)(char) = nullptr;
  int (*lead)(char) = nullptr;
  std::array<unsigned char, 256> lengths{};
};

// The facility's own state. Reset by zelko::unicode::reset.
struct State {
  Ring shared_ring;
  Ring unistrn2_ring;
  // Where wstrtok goes on.
  ucs2_char *wstrtok_next = nullptr;
  CharLengths char_lengths;
};
State unicode_state;

// Brings a table read as it stands in the file into the host's byte order.
void le_to_host(uint16_t *table, size_t entries) {
  if constexpr (std::endian::native != std::endian::little) {
    for (size_t i = 0; i < entries; i++)
      table[i] = zelko::byteorder::le16_to_host(table[i]);
  } else {
    (void)table;
    (void)entries;
  }
}

void free_maps(uint16_t **to_ucs2, uint16_t **from_ucs2) {
  if (*to_ucs2 == *from_ucs2) *from_ucs2 = nullptr;
  std::free(*to_ucs2);
  *to_ucs2 = nullptr;
  std::free(*from_ucs2);
  *from_ucs2 = nullptr;
}

// The identity map is the one state in which both pointers of a pair share a block.
bool is_default_map(const uint16_t *to_ucs2, const uint16_t *from_ucs2) {
  return to_ucs2 != nullptr && to_ucs2 == from_ucs2;
}

// A pair that was never loaded gets the identity map before its first conversion.
void ensure_dos_pair() {
  if (doscp_to_ucs2 == nullptr || ucs2_to_doscp == nullptr) {
    default_unicode_map(&doscp_to_ucs2, &ucs2_to_doscp);
  }
}
void ensure_unix_pair() {
  if (unixcp_to_ucs2 == nullptr || ucs2_to_unixcp == nullptr) {
    default_unicode_map(&unixcp_to_ucs2, &ucs2_to_unixcp);
  }
}

// Character lengths of the current code page (1 or 2 for every byte), rebuilt whenever the
// multibyte vectors change, so that the conversion loops pay one table load per byte instead
// of an indirect call.
const unsigned char *char_lengths() {
  CharLengths &cached = unicode_state.char_lengths;
  if (cached.skip != _skip_multibyte_char || cached.lead != is_multibyte_char_1) {
    for (int b = 0; b < 256; b++) {
      cached.lengths[b] = _skip_multibyte_char(static_cast<char>(b)) == 2 ? 2 : 1;
    }
    cached.skip = _skip_multibyte_char;
    cached.lead = is_multibyte_char_1;
  }
  return cached.lengths.data();
}

// Reads the character at *p (never past end, which is the string's NUL or the point beyond
// which no character is needed) and returns its code page value; moves *p past it. A lead
// byte with no byte before end is a character of its own.
inline unsigned next_code(const unsigned char *&p, const unsigned char *end,
                          const unsigned char *lengths) {
  const unsigned b = *p;
  if (lengths != nullptr && lengths[b] == 2 && p + 1 < end) {
    const unsigned v = (b << 8) | p[1];
    p += 2;
    return v;
  }
  p += 1;
  return b;
}

// The lengths to use, or null while the code page is single-byte.
const unsigned char *current_lengths() {
  return global_is_multibyte_codepage ? char_lengths() : nullptr;
}

// The bytes of src that up to max_chars characters may span: the string's length, bounded so
// that no scan reads further than the characters it may convert.
size_t span_for(const char *src, size_t max_chars, bool multibyte) {
  size_t max_bytes = max_chars;
  if (multibyte) max_bytes = max_chars > SIZE_MAX / 2 ? SIZE_MAX : max_chars * 2;
  return strnlen(src, max_bytes);
}

// The first code page value of a conversion that had no mapping (0: none yet), for the
// conversion's one debug message.
struct Unmapped {
  unsigned first = 0;
  void note(unsigned value) {
    if (first == 0) first = value;
  }
};

// The unit for a table entry: the entry, or the replacement character for no mapping.
inline ucs2_char unit_for(uint16_t entry) {
  return entry != map_format::kNoUcs2 ? entry : kReplacementUnit;
}

// Whether any of the four 16-bit lanes of w is 0.
constexpr bool has_zero_lane(uint64_t w) {
  constexpr uint64_t kLaneOnes = 0x0001000100010001;
  constexpr uint64_t kLaneHighBits = 0x8000800080008000;
  return ((w - kLaneOnes) & ~w & kLaneHighBits) != 0;
}
static_assert(has_zero_lane(0x0041000000420043) && !has_zero_lane(0x0041FFFD00428000) &&
              has_zero_lane(0x0001000100010000));

// Converts n bytes (no NUL among them) through the table; returns n. Eight bytes at a time:
// one load of the bytes, eight table loads and two stores of four units each; the rare block
// with a value without a mapping is mended unit by unit.
size_t single_byte_to_unicode(ucs2_char *dst, const unsigned char *p, size_t n,
                              const uint16_t *table, Unmapped &unmapped) {
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t bytes;
      std::memcpy(&bytes, p + i, sizeof(bytes));
      const uint64_t first = static_cast<uint64_t>(table[bytes & 0xFF]) |
                             static_cast<uint64_t>(table[(bytes >> 8) & 0xFF]) << 16 |
                             static_cast<uint64_t>(table[(bytes >> 16) & 0xFF]) << 32 |
                             static_cast<uint64_t>(table[(bytes >> 24) & 0xFF]) << 48;
      const uint64_t second = static_cast<uint64_t>(table[(bytes >> 32) & 0xFF]) |
                              static_cast<uint64_t>(table[(bytes >> 40) & 0xFF]) << 16 |
                              static_cast<uint64_t>(table[(bytes >> 48) & 0xFF]) << 32 |
                              static_cast<uint64_t>(table[bytes >> 56]) << 48;
      std::memcpy(dst + i, &first, sizeof(first));
      std::memcpy(dst + i + 4, &second, sizeof(second));
      if (has_zero_lane(first) || has_zero_lane(second)) {
        for (size_t k = i; k < i + 8; k++) {
          if (dst[k] != map_format::kNoUcs2) continue;
          dst[k] = kReplacementUnit;
          unmapped.note(p[k]);
        }
      }
    }
  }
  for (; i < n; i++) {
    const uint16_t entry = table[p[i]];
    if (entry == map_format::kNoUcs2) unmapped.note(p[i]);
    dst[i] = unit_for(entry);
  }
  return n;
}

// Logs the first value of a conversion that had no mapping.
void log_unmapped(const char *operation, const Unmapped &unmapped) {
  if (unmapped.first == 0) return;
  DEBUG(5, ("%s: code page value 0x%X has no Unicode mapping; U+FFFD stands in its place\n",
            operation, unmapped.first));
}

ucs2_char *multibyte_to_unicode(ucs2_char *dst, const char *src, size_t dst_len,
                                const uint16_t *table, const char *operation) {
  if (dst == nullptr || dst_len < 2) return dst;
  const size_t max_units = dst_len / 2 - 1;
  if (src == nullptr) {
    dst[0] = 0;
    return dst;
  }
  const unsigned char *lengths = current_lengths();
  const auto *p = reinterpret_cast<const unsigned char *>(src);
  Unmapped unmapped;
  size_t i = 0;
  if (lengths == nullptr) {
    // Single-byte code page: a block at a time, its length found while it is in the cache and
    // then converted with one table load per byte.
    while (i < max_units) {
      const size_t block = std::min(kSingleByteBlock, max_units - i);
      const size_t n = strnlen(src + i, block);
      single_byte_to_unicode(dst + i, p + i, n, table, unmapped);
      i += n;
      if (n < block) break;  // the NUL
    }
  } else {
    // end is the NUL or lies 2 * max_units bytes on; p[1] is therefore always readable, and
    // p + 1 == end with a byte other than the NUL there is only reached after max_units
    // characters. So "the next byte is no NUL" is the whole test for a trail byte.
    const unsigned char *const end = p + span_for(src, max_units, true);
    while (i < max_units && p < end) {
      const unsigned b = p[0];
      unsigned value = b;
      if (lengths[b] == 2 && p[1] != 0) {
        value = (b << 8) | p[1];
        p += 2;
      } else {
        p += 1;
      }
      const uint16_t entry = table[value];
      dst[i++] = entry;
      if (entry == map_format::kNoUcs2) [[unlikely]] {
        dst[i - 1] = kReplacementUnit;
        unmapped.note(value);
      }
    }
  }
  assert(i <= max_units);  // the terminator's unit is inside dst_len
  dst[i] = 0;
  log_unmapped(operation, unmapped);
  return dst;
}

// The code page value to write for a UCS-2 unit other than 0. A value whose bytes would hold
// a NUL (an entry of 0, or a double-byte value with a low byte of 0) would end the byte string
// in the middle, so it has no mapping. With the identity map a value of 0x100 or more is only
// a double-byte character when its high byte is a lead byte of the current code page;
// anything else has no mapping.
inline unsigned map_unit(const uint16_t *table, bool identity, ucs2_char unit) {
  const unsigned v = table[unit];
  if (v == 0 || (v > 0xFF && (v & 0xFF) == 0)) return kNoMappingByte;
  if (identity && v > 0xFF && !is_multibyte_char_1(static_cast<char>(v >> 8))) {
    return kNoMappingByte;
  }
  return v;
}

// Writes the units of src from index j on into dst from index i on while at least two bytes
// of room are left before limit, so that any value fits; stops at the zero unit. Returns the
// new i (and j moved past the units written).
template <bool kIdentity>
size_t units_with_room(char *dst, size_t i, const ucs2_char *src, size_t &j, size_t limit,
                       const uint16_t *table) {
  while (i + kMaxCharBytes <= limit) {
    const ucs2_char unit = src[j];
    if (unit == 0) break;
    j++;
    const unsigned v = map_unit(table, kIdentity, unit);
    if (v < 0x100) {
      dst[i++] = static_cast<char>(v);
    } else {
      dst[i] = static_cast<char>(v >> 8);
      dst[i + 1] = static_cast<char>(v & 0xFF);
      i += 2;
    }
  }
  return i;
}

char *unicode_to_multibyte(char *dst, const ucs2_char *src, size_t dst_len, const uint16_t *table,
                           bool identity) {
  if (dst == nullptr || dst_len == 0) return dst;
  const size_t limit = dst_len - 1;  // bytes before the NUL
  size_t i = 0;
  if (src != nullptr) {
    size_t j = 0;
    i = identity ? units_with_room<true>(dst, i, src, j, limit, table)
                 : units_with_room<false>(dst, i, src, j, limit, table);
    // The last byte of room: a single-byte value fits, a double-byte value is passed over.
    for (; i < limit && src[j] != 0; j++) {
      const unsigned v = map_unit(table, identity, src[j]);
      if (v < 0x100) dst[i++] = static_cast<char>(v);
    }
  }
  assert(i <= limit);  // the terminator's byte is inside dst_len
  dst[i] = '\0';
  return dst;
}

// Appends the DOS form of one unit to out (which has room for two more bytes); returns the
// new length.
inline size_t put_dos_unit(char *out, size_t len, ucs2_char unit) {
  const unsigned v = map_unit(ucs2_to_doscp, is_default_map(doscp_to_ucs2, ucs2_to_doscp), unit);
  if (v > 0xFF) out[len++] = static_cast<char>(v >> 8);
  out[len++] = static_cast<char>(v & 0xFF);
  return len;
}

// UCS-2 to DOS into a ring buffer: at most max_units units, stopping at a zero unit (or
// writing it as a space with zero_as_space) and once the output holds limit bytes or more.
char *ring_convert(char *out, const ucs2_char *src, size_t max_units, size_t limit,
                   bool zero_as_space) {
  // Output stops once it holds limit bytes; the last character and the NUL still fit.
  assert(limit + kMaxCharBytes <= kRingBufferSize);
  ensure_dos_pair();
  size_t len = 0;
  if (src == nullptr) max_units = 0;
  for (size_t j = 0; j < max_units && len < limit; j++) {
    const ucs2_char unit = src[j];
    if (unit == 0) {
      if (!zero_as_space) break;
      out[len++] = ' ';
    } else {
      len = put_dos_unit(out, len, unit);
    }
  }
  out[len] = '\0';
  return out;
}

size_t record_limit(uint32_t count) {
  return count < kRecordLimit ? count : kRecordLimit;
}

// Converts a DOS string into little-endian units at dst while fewer than max_units are
// written; returns the number written. operation names the caller in the debug message.
size_t dos_to_le_units(char *dst, const char *src, size_t max_units, const char *operation) {
  ensure_dos_pair();
  const unsigned char *lengths = current_lengths();
  const auto *p = reinterpret_cast<const unsigned char *>(src);
  const unsigned char *const end = p + span_for(src, max_units, lengths != nullptr);
  Unmapped unmapped;
  size_t count = 0;
  while (count < max_units && p < end) {
    const unsigned value = next_code(p, end, lengths);
    const uint16_t entry = doscp_to_ucs2[value];
    if (entry == map_format::kNoUcs2) unmapped.note(value);
    zelko::byteorder::store_le16(dst + count * 2, unit_for(entry));
    count++;
  }
  log_unmapped(operation, unmapped);
  return count;
}

void put_le_zero(char *dst) {
  zelko::byteorder::store_le16(dst, 0);
}

// The source of an overflow message: converted through the Unix pair into text.
const char *overflow_text(char (&buffer)[kOverflowTextSize], const ucs2_char *src) {
  return unicode_to_unix(buffer, src, sizeof(buffer));
}

}  // namespace

extern "C" void default_unicode_map(uint16_t **to_ucs2, uint16_t **from_ucs2) {
  free_maps(to_ucs2, from_ucs2);
  auto *table = static_cast<uint16_t *>(std::malloc(kTableBytes));
  if (table == nullptr) {
    DEBUG(0, ("default_unicode_map: malloc fail for ucs2_to_cp size %u.\n",
              static_cast<unsigned>(kTableBytes)));
    smb_panic("default_unicode_map: malloc fail");
  }
  for (size_t i = 0; i < kTableEntries; i++)
    table[i] = static_cast<uint16_t>(i);
  *to_ucs2 = table;
  *from_ucs2 = table;
}

extern "C" int load_unicode_map(const char *codepage, uint16_t **to_ucs2, uint16_t **from_ucs2) {
  DEBUG(5, ("load_unicode_map: loading unicode map for codepage %s.\n", codepage ? codepage : ""));

  uint16_t *cp_to_ucs2 = nullptr;
  uint16_t *ucs2_to_cp = nullptr;
  // Everything after the first failure: release what this call holds, install the identity.
  auto fallback = [&]() {
    std::free(cp_to_ucs2);
    std::free(ucs2_to_cp);
    free_maps(to_ucs2, from_ucs2);
    default_unicode_map(to_ucs2, from_ucs2);
    return 0;
  };

  if (codepage == nullptr || *codepage == '\0') return fallback();

  const char *dir = zelko_codepage_dir();
  // The whole path must fit in a pstring, so that no other file is ever found under a
  // shortened name.
  if (std::strlen(dir) + kMapPathExtra + std::strlen(codepage) > sizeof(pstring) - 1) {
    DEBUG(0, ("load_unicode_map: filename too long to load\n"));
    return fallback();
  }
  pstring path;
  safe_strcpy(path, dir, sizeof(pstring) - 1);
  safe_strcat(path, "/", sizeof(pstring) - 1);
  safe_strcat(path, map_format::kFilePrefix.data(), sizeof(pstring) - 1);
  safe_strcat(path, codepage, sizeof(pstring) - 1);

  DataFile file = DataFile::open(path, DataFile::Fifo::kDoNotWait);
  if (file.failure() == DataFile::Failure::kNoStatus) {
    DEBUG(0, ("load_unicode_map: filename %s does not exist.\n", path));
    return fallback();
  }
  if (file.failure() == DataFile::Failure::kCannotOpen) {
    DEBUG(0, ("load_unicode_map: cannot open file %s. Error was %s\n", path,
              std::strerror(file.error())));
    return fallback();
  }
  const std::optional<map_format::Form> form =
      file.is_regular() ? map_format::form_of_size(static_cast<uint64_t>(file.size()))
                        : std::nullopt;
  if (!form) {
    DEBUG(0, ("load_unicode_map: file %s is an incorrect size for a unicode map file "
              "(size=%d).\n",
              path, static_cast<int>(file.size())));
    return fallback();
  }
  const size_t cp_table_bytes = map_format::cp_table_bytes(*form);

  unsigned char header[map_format::kHeaderSize];
  if (!file.read_exact(header, sizeof(header))) {
    DEBUG(0, ("load_unicode_map: cannot read header from file %s. Error was %s\n", path,
              std::strerror(errno)));
    return fallback();
  }
  const uint16_t version = zelko::byteorder::load_le16(header + map_format::kVersionOffset);
  if (version != map_format::kVersion) {
    DEBUG(0, ("load_unicode_map: filename %s has incorrect version id. Needed %hu, got %hu.\n",
              path, map_format::kVersion, version));
    return fallback();
  }
  // The stored name is compared within its 20-byte field only.
  char stored_name[map_format::kNameSize + 1];
  std::memcpy(stored_name, header + map_format::kNameOffset, map_format::kNameSize);
  stored_name[map_format::kNameSize] = '\0';
  if (!strequal(stored_name, codepage)) {
    DEBUG(0, ("load_unicode_map: codepage %s in file %s is not the same as that requested "
              "(%s).\n",
              stored_name, path, codepage));
    return fallback();
  }

  free_maps(to_ucs2, from_ucs2);

  // Always 65536 entries: a single-byte-form file fills the first 256 and the others stay 0
  // ("no mapping"), so a double-byte value never reads past the table.
  cp_to_ucs2 = static_cast<uint16_t *>(std::calloc(kTableEntries, sizeof(uint16_t)));
  if (cp_to_ucs2 == nullptr) {
    DEBUG(0, ("load_unicode_map: malloc fail for cp_to_ucs2 size %u.\n",
              static_cast<unsigned>(kTableBytes)));
    return fallback();
  }
  ucs2_to_cp = static_cast<uint16_t *>(std::malloc(kTableBytes));
  if (ucs2_to_cp == nullptr) {
    DEBUG(0, ("load_unicode_map: malloc fail for ucs2_to_cp size %u.\n",
              static_cast<unsigned>(kTableBytes)));
    return fallback();
  }
  if (!file.read_exact(cp_to_ucs2, cp_table_bytes)) {
    DEBUG(0, ("load_unicode_map: cannot read cp_to_ucs2 from file %s. Error was %s\n", path,
              std::strerror(errno)));
    return fallback();
  }
  if (!file.read_exact(ucs2_to_cp, kTableBytes)) {
    DEBUG(0, ("load_unicode_map: cannot read ucs2_to_cp from file %s. Error was %s\n", path,
              std::strerror(errno)));
    return fallback();
  }
  le_to_host(cp_to_ucs2, cp_table_bytes / map_format::kEntrySize);
  le_to_host(ucs2_to_cp, kTableEntries);

  *to_ucs2 = cp_to_ucs2;
  *from_ucs2 = ucs2_to_cp;
  return 1;
}

extern "C" int load_dos_unicode_map(int codepage) {
  fstring name;
  std::snprintf(name, sizeof(name), "%03d", codepage);
  return load_unicode_map(name, &doscp_to_ucs2, &ucs2_to_doscp);
}

extern "C" int load_unix_unicode_map(const char *unix_char_set) {
  fstring name;
  StrnCpy(name, unix_char_set, sizeof(fstring) - 1);
  strupper(name);
  return load_unicode_map(name, &unixcp_to_ucs2, &ucs2_to_unixcp);
}

extern "C" ucs2_char *dos_to_unicode(ucs2_char *dst, const char *src, size_t dst_len) {
  ensure_dos_pair();
  return multibyte_to_unicode(dst, src, dst_len, doscp_to_ucs2, "dos_to_unicode");
}

extern "C" ucs2_char *unix_to_unicode(ucs2_char *dst, const char *src, size_t dst_len) {
  ensure_unix_pair();
  return multibyte_to_unicode(dst, src, dst_len, unixcp_to_ucs2, "unix_to_unicode");
}

extern "C" char *unicode_to_dos(char *dst, const ucs2_char *src, size_t dst_len) {
  ensure_dos_pair();
  return unicode_to_multibyte(dst, src, dst_len, ucs2_to_doscp,
                              is_default_map(doscp_to_ucs2, ucs2_to_doscp));
}

extern "C" char *unicode_to_unix(char *dst, const ucs2_char *src, size_t dst_len) {
  ensure_unix_pair();
  return unicode_to_multibyte(dst, src, dst_len, ucs2_to_unixcp,
                              is_default_map(unixcp_to_ucs2, ucs2_to_unixcp));
}

extern "C" int dos_PutUniCode(char *dst, const char *src, size_t room, int null_terminate) {
  if (dst == nullptr || src == nullptr) return 0;
  // A unit is written while more than 2 bytes of room are left; with a terminator, the units
  // also leave the 2 bytes it needs (an odd room never lets it run past the end).
  size_t max_units = 0;
  if (null_terminate) {
    if (room >= 2) max_units = (room - 2) / 2;
  } else if (room > 2) {
    max_units = (room - 1) / 2;
  }
  size_t count = dos_to_le_units(dst, src, max_units, "dos_PutUniCode") * 2;
  if (null_terminate && count + 2 <= room) {
    put_le_zero(dst + count);
    count += 2;
  }
  return static_cast<int>(count);
}

extern "C" int dos_struni2(char *dst, const char *src, size_t max) {
  if (dst == nullptr || max == 0) return 0;
  if (src == nullptr) {
    put_le_zero(dst);
    return 0;
  }
  const size_t count = max > 2 ? dos_to_le_units(dst, src, max - 2, "dos_struni2") : 0;
  put_le_zero(dst + count * 2);
  return static_cast<int>(count);
}

extern "C" char *dos_unistr(const ucs2_char *src) {
  char *out = unicode_state.shared_ring.take();
  return ring_convert(out, src, SIZE_MAX, kRingTextLimit + 1, false);
}

extern "C" char *dos_unistr2(const ucs2_char *src) {
  char *out = unicode_state.shared_ring.take();
  return ring_convert(out, src, SIZE_MAX, kRingTextLimit + 1, false);
}

extern "C" char *dos_unistrn2(const ucs2_char *src, int len) {
  char *out = unicode_state.unistrn2_ring.take();
  const size_t units = len > 0 ? static_cast<size_t>(len) : 0;
  return ring_convert(out, src, units, kRingTextLimit + 1, false);
}

extern "C" char *dos_unistr2_to_str(const unistr2_record *str) {
  char *out = unicode_state.shared_ring.take();
  return ring_convert(out, str->buffer, SIZE_MAX, record_limit(str->uni_str_len), false);
}

extern "C" char *dos_buffer2_to_str(const buffer2_record *str) {
  char *out = unicode_state.shared_ring.take();
  return ring_convert(out, str->buffer, SIZE_MAX, record_limit(str->buf_len / 2), false);
}

extern "C" char *dos_buffer2_to_multistr(const buffer2_record *str) {
  char *out = unicode_state.shared_ring.take();
  return ring_convert(out, str->buffer, SIZE_MAX, record_limit(str->buf_len / 2), true);
}

extern "C" uint32_t buffer2_to_uint32(const buffer2_record *str) {
  if (str->buf_len != 4) return 0;
  unsigned char bytes[4];
  std::memcpy(bytes, str->buffer, sizeof(bytes));
  return zelko::byteorder::load_le32(bytes);
}

extern "C" char *skip_unibuf(char *src, size_t len) {
  char *const end = src + len;
  while (src < end) {
    // Only a whole unit inside the range is looked at; a lone last byte is stepped over.
    const bool whole_unit = end - src >= 2;
    const bool zero = whole_unit && src[0] == 0 && src[1] == 0;
    src += 2;
    if (zero) break;
  }
  return src;
}

extern "C" int unistrcpy(ucs2_char *dst, const ucs2_char *src) {
  int num_wchars = 0;
  while (src[num_wchars] != 0) {
    dst[num_wchars] = src[num_wchars];
    num_wchars++;
  }
  dst[num_wchars] = 0;
  return num_wchars;
}

extern "C" size_t wstrlen(const ucs2_char *src) {
  size_t len = 0;
  while (src[len] != 0)
    len++;
  return len;
}

extern "C" ucs2_char *safe_wstrcpy(ucs2_char *dest, const ucs2_char *src, size_t maxlength) {
  if (dest == nullptr) {
    DEBUG(0, ("ERROR: NULL dest in safe_wstrcpy\n"));
    return nullptr;
  }
  const size_t max_units = maxlength / 2;  // terminator included
  if (src == nullptr) {
    if (max_units > 0) dest[0] = 0;
    return dest;
  }
  size_t len = wstrlen(src);
  if (len >= max_units) {
    char text[kOverflowTextSize];
    DEBUG(0, ("ERROR: string overflow by %u bytes in safe_wstrcpy [%.50s]\n",
              static_cast<unsigned>(len * 2 - maxlength), overflow_text(text, src)));
    if (max_units == 0) return dest;  // not even the terminator fits
    len = max_units - 1;
  }
  std::memmove(dest, src, len * sizeof(ucs2_char));
  dest[len] = 0;
  return dest;
}

extern "C" ucs2_char *safe_wstrcat(ucs2_char *dest, const ucs2_char *src, size_t maxlength) {
  if (dest == nullptr) {
    DEBUG(0, ("ERROR: NULL dest in safe_wstrcat\n"));
    return nullptr;
  }
  if (src == nullptr) return dest;
  const size_t max_units = maxlength / 2;  // terminator included
  size_t src_len = wstrlen(src);
  const size_t dest_len = wstrlen(dest);
  if (src_len + dest_len >= max_units) {
    char text[kOverflowTextSize];
    DEBUG(0,
          ("ERROR: string overflow by %u characters in safe_wstrcat [%.50s]\n",
           static_cast<unsigned>((src_len + dest_len) * 2 - maxlength), overflow_text(text, src)));
    src_len = max_units > dest_len + 1 ? max_units - dest_len - 1 : 0;
  }
  // Nothing to add: dest keeps its own terminator (which may lie beyond the size).
  if (src_len == 0) return dest;
  std::memmove(dest + dest_len, src, src_len * sizeof(ucs2_char));
  dest[dest_len + src_len] = 0;
  return dest;
}

extern "C" int wstrcmp(const ucs2_char *s1, const ucs2_char *s2) {
  while (*s1 == *s2) {
    if (*s1 == 0) return 0;
    s1++;
    s2++;
  }
  return static_cast<int>(*s1) - static_cast<int>(*s2);
}

extern "C" int wstrncmp(const ucs2_char *s1, const ucs2_char *s2, size_t len) {
  for (; len > 0; len--, s1++, s2++) {
    if (*s1 != *s2) return static_cast<int>(*s1) - static_cast<int>(*s2);
    if (*s1 == 0) return 0;
  }
  return 0;
}

extern "C" ucs2_char *wstrstr(const ucs2_char *s1, const ucs2_char *s2) {
  if (*s2 == 0) return const_cast<ucs2_char *>(s1);
  const size_t len = wstrlen(s2);
  for (; *s1 != 0; s1++) {
    if (*s1 == *s2 && wstrncmp(s1, s2, len) == 0) return const_cast<ucs2_char *>(s1);
  }
  return nullptr;
}

extern "C" ucs2_char *wstrchr(const ucs2_char *s, ucs2_char c) {
  for (;; s++) {
    if (*s == c) return const_cast<ucs2_char *>(s);
    if (*s == 0) return nullptr;
  }
}

extern "C" ucs2_char *wstrrchr(const ucs2_char *s, ucs2_char c) {
  const ucs2_char *last = nullptr;
  for (;; s++) {
    if (*s == c) last = s;
    if (*s == 0) return const_cast<ucs2_char *>(last);
  }
}

extern "C" ucs2_char *wstrtok(ucs2_char *s1, const ucs2_char *s2) {
  if (s1 == nullptr) {
    if (unicode_state.wstrtok_next == nullptr) return nullptr;
    s1 = unicode_state.wstrtok_next;
  }
  ucs2_char *token = s1;
  for (; *s1 != 0; s1++) {
    if (wstrchr(s2, *s1) == nullptr) continue;
    if (token == s1) {
      token++;
    } else {
      *s1 = 0;
      unicode_state.wstrtok_next = s1 + 1;
      return token;
    }
  }
  unicode_state.wstrtok_next = nullptr;
  return *token != 0 ? token : nullptr;
}

namespace zelko::unicode {

void reset() {
  free_maps(&doscp_to_ucs2, &ucs2_to_doscp);
  free_maps(&unixcp_to_ucs2, &ucs2_to_unixcp);
  unicode_state = State{};
}

}  // namespace zelko::unicode
