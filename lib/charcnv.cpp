// Unix and DOS character set translation: two 256-byte tables between the host's character
// set and the client's DOS code page, filled from generated pair lists (charcnv_tables.inc)
// for the character sets that the "character set" setting names. Bytes 0x00-0x7F always
// translate to themselves; a byte 0x80-0xFF that the selected set does not pair becomes 0x1A
// (Ctrl-Z) in both directions. Until a set is named both tables are the identity.

#include "zelko/charcnv.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "charcnv_internal.h"
#include "zelko/debug.h"
#include "zelko/util_str.h"
#include "zelko/util_unistr.h"

namespace {

struct CharPair {
  unsigned char unix_byte;
  unsigned char dos_byte;
};

#include "charcnv_tables.inc"

// Every pair translates a high byte to a high byte: the ASCII half stays itself in every table,
// which lets a translation pass over ASCII text without looking bytes up.
template <size_t N>
constexpr bool pairs_are_high(const CharPair (&pairs)[N]) {
  for (const CharPair &pair : pairs) {
    if (pair.unix_byte < 0x80 || pair.dos_byte < 0x80) return false;
  }
  return true;
}
static_assert(pairs_are_high(kIso8859_1To437) && pairs_are_high(kIso8859_1To850) &&
              pairs_are_high(kIso8859_2To852) && pairs_are_high(kIso8859_5To866) &&
              pairs_are_high(kIso8859_7To737) && pairs_are_high(kKoi8RTo866) &&
              pairs_are_high(kRoman8To850));

// What a high byte without a partner in the selected character set becomes.
constexpr unsigned char kPlaceholder = 0x1A;
// The first byte that a character set may translate; the ASCII half is never changed.
constexpr int kFirstHighByte = 0x80;
// The client code page whose ISO 8859-1 translation is the look-alike table.
constexpr int kCodepage437 = 437;

// The facility's own state. Reset by zelko::translation::reset.
struct State {
  std::array<unsigned char, 256> unix2dos{};
  std::array<unsigned char, 256> dos2unix{};
  // The tables hold the identity or a character set's pairs (zero-filled before).
  bool mapsinited = false;
  // Receives a translation that does not overwrite its input; 1023 bytes and the NUL.
  pstring cvtbuf = "";
  // Whether the latest conversion of a name had to cut its result.
  bool last_conversion_cut = false;
};
State translation_state;

void initmaps() {
  for (int i = 0; i < 256; i++) {
    translation_state.unix2dos[i] = static_cast<unsigned char>(i);
    translation_state.dos2unix[i] = static_cast<unsigned char>(i);
  }
  translation_state.mapsinited = true;
}

void setupmaps() {
  if (!translation_state.mapsinited) initmaps();
  for (int i = kFirstHighByte; i < 256; i++) {
    translation_state.unix2dos[i] = kPlaceholder;
    translation_state.dos2unix[i] = kPlaceholder;
  }
}

void update_map(std::span<const CharPair> pairs) {
  for (const CharPair &pair : pairs) {
    translation_state.unix2dos[pair.unix_byte] = pair.dos_byte;
    translation_state.dos2unix[pair.dos_byte] = pair.unix_byte;
  }
}

void init_iso8859_1(int codepage) {
  setupmaps();
  update_map(codepage == kCodepage437 ? std::span<const CharPair>(kIso8859_1To437)
                                      : std::span<const CharPair>(kIso8859_1To850));
}
void init_iso8859_2() {
  setupmaps();
  update_map(kIso8859_2To852);
}
void init_iso8859_5() {
  setupmaps();
  update_map(kIso8859_5To866);
}
void init_iso8859_7() {
  setupmaps();
  update_map(kIso8859_7To737);
}
void init_koi8_r() {
  setupmaps();
  update_map(kKoi8RTo866);
}
void init_roman8() {
  setupmaps();
  update_map(kRoman8To850);
}

// Translates the n bytes at from into to (the same place, or one that does not overlap).
// Names are mostly ASCII, which every table leaves as it is: eight bytes at a time are copied
// whole unless one of them is a high byte.
void translate_bytes(unsigned char *to, const unsigned char *from, size_t n,
                     const std::array<unsigned char, 256> &table) {
  constexpr uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
  for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, from + i, sizeof(word));
    if ((word & kHighBits) == 0) {
      std::memcpy(to + i, &word, sizeof(word));
    } else {
      for (size_t j = i; j < i + sizeof(uint64_t); j++)
        to[j] = table[from[j]];
    }
  }
  for (; i < n; i++)
    to[i] = table[from[i]];
}

char *translate(char *str, int overwrite, const std::array<unsigned char, 256> &table) {
  if (!translation_state.mapsinited) initmaps();
  if (str == nullptr) return nullptr;
  if (overwrite) {
    auto *text = reinterpret_cast<unsigned char *>(str);
    translate_bytes(text, text, std::strlen(str), table);
    translation_state.last_conversion_cut = false;
    return str;
  }
  // Up to a pstring's worth goes to the result buffer; a longer text is cut there.
  constexpr size_t kLimit = sizeof(translation_state.cvtbuf) - 1;
  const size_t len = strnlen(str, kLimit + 1);
  const size_t n = len < kLimit ? len : kLimit;
  translate_bytes(reinterpret_cast<unsigned char *>(translation_state.cvtbuf),
                  reinterpret_cast<const unsigned char *>(str), n, table);
  translation_state.cvtbuf[n] = '\0';
  translation_state.last_conversion_cut = len > kLimit;
  return translation_state.cvtbuf;
}

}  // namespace

extern "C" void interpret_character_set(const char *str, int codepage) {
  if (str == nullptr) str = "";
  if (strequal(str, "iso8859-1")) {
    init_iso8859_1(codepage);
  } else if (strequal(str, "iso8859-2")) {
    init_iso8859_2();
  } else if (strequal(str, "iso8859-5")) {
    init_iso8859_5();
  } else if (strequal(str, "iso8859-7")) {
    init_iso8859_7();
  } else if (strequal(str, "koi8-r")) {
    init_koi8_r();
  } else if (strequal(str, "roman8")) {
    init_roman8();
  } else {
    DEBUG(0, ("unrecognized character set %s\n", str));
  }
  load_unix_unicode_map(str);
}

extern "C" char *unix2dos_format(char *str, int overwrite) {
  return translate(str, overwrite, translation_state.unix2dos);
}

extern "C" char *dos2unix_format(char *str, int overwrite) {
  return translate(str, overwrite, translation_state.dos2unix);
}

namespace zelko::translation {

void reset() {
  translation_state = State{};
}

void note_conversion(bool cut) {
  translation_state.last_conversion_cut = cut;
}

bool last_conversion_cut() {
  return translation_state.last_conversion_cut;
}

}  // namespace zelko::translation
