// Multibyte code pages: the process-wide vectors (character-length and lead-byte tests and the
// four string searches) that keep every scan of the library from splitting a double-byte
// character, and the Japanese conversion pair between Shift-JIS on the client side and EUC,
// JIS7, JIS8, JUNET, a hex form or the CAP form on the host side.
//
// The vectors live with the character tables (chartables.cpp), which hold their single-byte
// settings; initialize_multibyte_vectors switches them for a client code page,
// interpret_coding_system selects the conversion pair. Every walk stops at the terminating NUL,
// even when a lead byte stands right before it. The conversions share one static buffer and
// never write past it.

#include "zelko/kanji.h"

#include <array>
#include <cassert>
#include <cstring>

#include "charcnv_internal.h"
#include "chartables_internal.h"
#include "kanji_internal.h"
#include "shift_jis.h"
#include "zelko/charcnv.h"
#include "zelko/util_str.h"

namespace {

// The start values of the escape bytes: the final bytes of JIS X 0208-1983 and JIS X 0201
// Roman, and the tag of the hex and CAP forms unless the coding system's name gives one.
constexpr char kDefaultKso = 'B';
constexpr char kDefaultKsi = 'J';
constexpr char kDefaultHexTag = ':';

}  // namespace

// ---------------------------------------------------------------------------------------------
// The process-wide conversion pair and escape bytes the API names. interpret_coding_system
// changes them; reset by zelko::multibyte::reset.

char *(*_dos_to_unix)(char *str, int overwrite) = dos2unix_format;
char *(*_unix_to_dos)(char *str, int overwrite) = unix2dos_format;
char jis_kso = kDefaultKso;
char jis_ksi = kDefaultKsi;
char hex_tag = kDefaultHexTag;

// ---------------------------------------------------------------------------------------------

namespace {

using zelko::sjis::is_kana;
using zelko::sjis::is_lead;

// The client code pages with double-byte characters.
constexpr int kCodePageShiftJis = 932;
constexpr int kCodePageSimplifiedChinese = 936;
constexpr int kCodePageHangul = 949;
constexpr int kCodePageBig5 = 950;

// The shared conversion buffer: twice a pstring, so that a full pstring that doubles in
// length (every byte a half-width katakana written as two EUC bytes) still fits.
constexpr size_t kCvtBufSize = 2 * sizeof(pstring);
// With overwrite the result goes back into the caller's buffer: at most a pstring's worth.
constexpr size_t kOverwriteLimit = sizeof(pstring) - 1;

// Each conversion takes input while at most its bound of bytes is in the buffer. The bound
// leaves room for the conversion's largest step and the terminator; the JIS writers, whose
// steps and closing sequences are longer, also check each step against the buffer's end.
constexpr size_t kBoundEuc = 2044;        // sj_to_euc, euc_to_sj: steps of at most 2 bytes
constexpr size_t kBoundJisReader = 2044;  // jis7/jis8/junet_to_sj: at most 2 bytes
constexpr size_t kBoundJisWriter = 2043;  // sj_to_jis7/jis8/junet: see fits() below
constexpr size_t kBoundHexWriter = 2040;  // sj_to_hex: at most two escapes, 6 bytes
constexpr size_t kBoundHexReader = 2044;  // hex_to_sj: 1 byte
constexpr size_t kBoundCapWriter = 2043;  // sj_to_cap: one escape, 3 bytes
constexpr size_t kBoundCapReader = 2045;  // cap_to_sj: 1 byte

// The largest step of each conversion: a pair, an escape of tag and two hex digits, one byte.
constexpr size_t kPairStep = 2;
constexpr size_t kHexEscapeStep = 3;
constexpr size_t kByteStep = 1;
// A conversion that takes input while at most bound bytes are written, and writes at most
// max_step bytes for one input character, stays inside cvtbuf with its terminator.
constexpr bool fits_buffer(size_t bound, size_t max_step) {
  return bound + max_step + 1 <= kCvtBufSize;
}
static_assert(fits_buffer(kBoundEuc, kPairStep));
static_assert(fits_buffer(kBoundJisReader, kPairStep));
static_assert(fits_buffer(kBoundHexWriter, 2 * kHexEscapeStep));
static_assert(fits_buffer(kBoundHexReader, kByteStep));
static_assert(fits_buffer(kBoundCapWriter, kHexEscapeStep));
static_assert(fits_buffer(kBoundCapReader, kByteStep));
static_assert(kOverwriteLimit < kCvtBufSize);

// Byte classes of the host forms.
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;      // JIS7: half-width katakana follow
constexpr unsigned char kShiftIn = 0x0F;       // JIS7: back to Roman
constexpr unsigned char kEucKanaShift = 0x8E;  // EUC single shift 2: a katakana byte follows
constexpr bool is_euc_lead(unsigned char b) {
  return b >= 0xA1 && b <= 0xFE;
}
// A Shift-JIS character that the pair arithmetic of the EUC and JIS forms can carry: the JIS
// X 0208 rows, leads 0x81-0x9F and 0xE0-0xEF with a trail of 0x40-0xFC but 0x7F. Any other
// double-byte character (the user-defined and extension characters, or an odd trail byte)
// would come out of the arithmetic as other characters or with a NUL byte; the writers copy it
// whole instead.
constexpr bool is_jis_x0208(unsigned char lead, unsigned char trail) {
  return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) && trail >= 0x40 &&
         trail <= 0xFC && trail != 0x7F;
}

// A Shift-JIS trail byte that the hex form writes escaped together with its lead byte.
constexpr bool is_hex_form_trail(unsigned char b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}
// Moving a half-width katakana byte between its eight-bit and seven-bit forms.
constexpr unsigned char kKanaHighBit = 0x80;

// Lead bytes of the other double-byte code pages.
constexpr bool is_hangul_lead(unsigned char b) {
  return b >= 0x81 && b <= 0xFD;
}
constexpr bool is_big5_lead(unsigned char b) {
  return b >= 0xA1 && b <= 0xF9;
}
// The code page's own range: the GB2312 rows (0xA1-0xF7) and the extended ideographs around
// them.
constexpr bool is_simpch_lead(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

// JUNET always uses these escape final bytes, whatever jis_kso and jis_ksi hold.
constexpr unsigned char kJunetKanji = 'B';
constexpr unsigned char kJunetRoman = 'J';
constexpr unsigned char kJunetKana = 'I';

constexpr const char *kLowerHexDigits = "0123456789abcdef";
// The first digit of a CAP escape: the escaped bytes are 0x80 and above.
constexpr const char *kCapHighDigits = "89abcdefABCDEF";

inline unsigned char uc(char c) {
  return static_cast<unsigned char>(c);
}

// The facility's own state: the continuations of the two tokenizers and the shared
// conversion buffer. Reset by zelko::multibyte::reset.
struct State {
  char *sj_strtok_saved = nullptr;
  char *generic_strtok_saved = nullptr;
  std::array<char, kCvtBufSize> cvtbuf{};
};
State multibyte_state;

// The values a character compared as a signed char can have.
constexpr int kSignedCharMin = -128;
constexpr int kSignedCharMax = 127;

// The value of a hex digit of either case, or -1. The NUL is no digit.
int hex_value(unsigned char b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

// A double-byte character starts at s: a lead byte and a trail byte before the NUL.
template <typename IsLead>
bool double_at(const char *s, IsLead lead) {
  return lead(uc(*s)) && s[1] != '\0';
}

// ---------------------------------------------------------------------------------------------
// The searches. Each walks one character at a time: two bytes at a lead byte that has a trail
// byte, otherwise one.

// The first byte of each character is compared as a signed char, so a c of 128 and above
// never matches and the NUL is never found.
//
// The candidates come from the C library's strchr, which scans many bytes per step. A candidate
// starts a character exactly when an even number of lead bytes stands right before it: a byte
// that is no lead byte always ends a character (a single byte or a trail byte), so the run of
// lead bytes after it (or after the start of s) pairs up from its first byte.
template <typename IsLead>
char *search_char(const char *s, int c, IsLead lead) {
  if (c == 0 || c < kSignedCharMin || c > kSignedCharMax) return nullptr;
  for (const char *from = s;;) {
    const char *found = std::strchr(from, c);
    if (found == nullptr) return nullptr;
    size_t leads = 0;
    for (const char *q = found; q != s && lead(uc(q[-1])); q--)
      leads++;
    if (leads % 2 == 0) return const_cast<char *>(found);
    from = found + 1;  // a trail byte: search on after it
  }
}

template <typename IsLead>
char *search_last_char(const char *s, int c, IsLead lead) {
  const char *last = nullptr;
  for (; *s != '\0'; s += double_at(s, lead) ? 2 : 1) {
    if (static_cast<signed char>(*s) == c) last = s;
  }
  return const_cast<char *>(last);
}

// A match starts at a character, never inside one; it may end inside one.
template <typename IsLead>
char *search_string(const char *s, const char *pattern, IsLead lead) {
  if (*pattern == '\0') return const_cast<char *>(s);
  const size_t len = std::strlen(pattern);
  for (; *s != '\0'; s += double_at(s, lead) ? 2 : 1) {
    if (*s == *pattern && std::strncmp(s, pattern, len) == 0) return const_cast<char *>(s);
  }
  return nullptr;
}

// strtok that steps over double-byte characters (and, for Shift-JIS, half-width katakana)
// without testing them against the delimiters. saved is the tokenizer's own continuation.
template <typename IsLead>
char *tokenize(char *s, const char *delims, char *&saved, IsLead lead, bool pass_kana) {
  if (s == nullptr) {
    if (saved == nullptr) return nullptr;
    s = saved;
  }
  char *start = s;
  while (*s != '\0') {
    if (double_at(s, lead)) {
      s += 2;
    } else if (pass_kana && is_kana(uc(*s))) {
      s++;
    } else {
      if (std::strchr(delims, *s) != nullptr) {
        if (s != start) {
          *s = '\0';
          saved = s + 1;
          return start;
        }
        start = s + 1;  // a delimiter before the token
      }
      s++;
    }
  }
  saved = nullptr;
  return *start != '\0' ? start : nullptr;
}

auto sjis_lead = [](unsigned char b) { return is_lead(b); };
auto current_lead = [](unsigned char b) {
  return (*is_multibyte_char_1)(static_cast<char>(b)) != 0;
};

// A Shift-JIS character that the EUC and JIS forms carry through the pair arithmetic starts at
// s.
bool jis_pair_at(const char *s) {
  return double_at(s, sjis_lead) && is_jis_x0208(uc(s[0]), uc(s[1]));
}

// The bytes of the character at s that the EUC and JIS writers copy as they are: a
// double-byte character outside JIS X 0208 whole, any other byte alone.
size_t copied_length(const char *s) {
  return double_at(s, sjis_lead) ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// The conversions.

// Appends to cvtbuf; the bounds above keep every conversion inside it.
class Output {
 public:
  size_t size() const { return size_; }
  void put(unsigned char b) {
    assert(size_ < kCvtBufSize);
    multibyte_state.cvtbuf[size_++] = static_cast<char>(b);
  }
  // Bits 8-15 of a pair, then bits 0-7.
  void put_pair(int pair) {
    put(static_cast<unsigned char>((pair >> 8) & 0xFF));
    put(static_cast<unsigned char>(pair & 0xFF));
  }
  void put_bytes(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
      put(uc(s[i]));
  }
  void put_hex(unsigned char b) {
    put(uc(hex_tag));
    put(uc(kLowerHexDigits[b >> 4]));
    put(uc(kLowerHexDigits[b & 0x0F]));
  }
  void put_escape(unsigned char intermediate, unsigned char final_byte) {
    put(kEsc);
    put(intermediate);
    put(final_byte);
  }
  // Terminates the result and hands it back: cvtbuf, or the input overwritten with it. The
  // copy back never holds more characters than the input did. rest is the input the loop did
  // not take: anything left there, or a copy back that cannot hold the whole result, is a cut
  // that the conversion reports.
  char *finish(char *from, int overwrite, const char *rest) {
    put('\0');
    bool cut = *rest != '\0';
    if (!overwrite) {
      zelko::translation::note_conversion(cut);
      return multibyte_state.cvtbuf.data();
    }
    const size_t input_len = std::strlen(from);
    const size_t room = input_len < kOverwriteLimit ? input_len : kOverwriteLimit;
    cut = cut || size_ - 1 > room;
    safe_strcpy(from, multibyte_state.cvtbuf.data(), room);
    zelko::translation::note_conversion(cut);
    return from;
  }

 private:
  size_t size_ = 0;
};

// The shift states of the JIS forms.
enum class Shift { kRoman, kKanji, kKana };

// Bytes of an escape sequence: ESC, the intermediate byte and the final byte.
constexpr size_t kEscapeLength = 3;
// The longest step of a JIS writer: SI, ESC $ final, and the two bytes of a kanji. A
// double-byte character copied whole after Kanji takes ESC ( final and its two bytes.
constexpr size_t kLongestJisStep = 1 + kEscapeLength + kPairStep;
static_assert(kLongestJisStep == 6);
static_assert(kEscapeLength + kPairStep <= kLongestJisStep);

// One step of a JIS writer, assembled before it is taken so that it can be refused whole.
class Step {
 public:
  void put(unsigned char b) {
    assert(size_ < bytes_.size());
    bytes_[size_++] = b;
  }
  void put_pair(int pair) {
    put(static_cast<unsigned char>((pair >> 8) & 0xFF));
    put(static_cast<unsigned char>(pair & 0xFF));
  }
  void put_escape(unsigned char intermediate, unsigned char final_byte) {
    put(kEsc);
    put(intermediate);
    put(final_byte);
  }
  void put_bytes(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++)
      put(uc(s[i]));
  }
  size_t size() const { return size_; }
  void write_to(Output &out) const {
    for (size_t i = 0; i < size_; i++)
      out.put(bytes_[i]);
  }

 private:
  std::array<unsigned char, kLongestJisStep> bytes_{};
  size_t size_ = 0;
};

// A JIS writer takes a step only when the step, the closing sequence that the state after it
// needs and the terminator all fit in cvtbuf.
bool fits(const Output &out, const Step &step, size_t closing) {
  return out.size() + step.size() + closing + 1 <= kCvtBufSize;
}

// Bytes of the sequence that ends a state at the end of the output.
size_t jis7_closing(Shift state) {
  if (state == Shift::kKanji) return kEscapeLength;
  return state == Shift::kKana ? 1 : 0;
}
size_t escape_closing(Shift state) {
  return state == Shift::kRoman ? 0 : kEscapeLength;
}

// The host-to-client readers of the JIS forms share their escape handling. Returns the new
// state for an escape sequence at s, or false when none is there.
bool read_escape(const char *s, bool with_kana, Shift &state) {
  if (uc(s[0]) != kEsc) return false;
  if (s[1] == '$' && (s[2] == 'B' || s[2] == '@')) {
    state = Shift::kKanji;
    return true;
  }
  if (s[1] == '(' && (s[2] == 'J' || s[2] == 'B' || s[2] == 'H')) {
    state = Shift::kRoman;
    return true;
  }
  if (with_kana && s[1] == '(' && s[2] == 'I') {
    state = Shift::kKana;
    return true;
  }
  return false;
}

enum class JisReader { kJis8, kJis7, kJunet };

char *jis_to_sj(char *from, int overwrite, JisReader form) {
  Output out;
  Shift state = Shift::kRoman;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundJisReader) {
    if (read_escape(s, form == JisReader::kJunet, state)) {
      s += kEscapeLength;
    } else if (form == JisReader::kJis7 && uc(*s) == kShiftOut) {
      state = Shift::kKana;
      s++;
    } else if (form == JisReader::kJis7 && uc(*s) == kShiftIn) {
      state = Shift::kRoman;
      s++;
    } else if (state == Shift::kKanji && s[1] != '\0') {
      out.put_pair(jis2sjis(uc(s[0]), uc(s[1])));
      s += 2;
    } else if (state == Shift::kKana) {
      out.put(static_cast<unsigned char>(uc(*s) + kKanaHighBit));
      s++;
    } else {
      out.put(uc(*s++));  // Roman, or the lone last byte of a kanji
    }
  }
  return out.finish(from, overwrite, s);
}

// ---------------------------------------------------------------------------------------------
// Coding system selection.

using Conversion = char *(*)(char *, int);

struct Form {
  Conversion to_host;
  Conversion to_client;
};

constexpr Form kSingleByte = {dos2unix_format, unix2dos_format};
constexpr Form kShiftJis = {sj_to_sj, sj_to_sj};
constexpr Form kEuc = {sj_to_euc, euc_to_sj};
constexpr Form kJis7 = {sj_to_jis7, jis7_to_sj};
constexpr Form kJis8 = {sj_to_jis8, jis8_to_sj};
constexpr Form kJunet = {sj_to_junet, junet_to_sj};
constexpr Form kHex = {sj_to_hex, hex_to_sj};
constexpr Form kCap = {sj_to_cap, cap_to_sj};

// A name starting with these three characters (and longer) selects the hex form with the
// fourth character as its tag.
constexpr const char *kHexPrefix = "hex";
constexpr size_t kHexPrefixLength = 3;

// The JIS names with the final bytes of their escapes.
struct JisName {
  const char *name;
  Form form;
  char kso;
  char ksi;
};
constexpr std::array<JisName, 21> kJisNames = {{
    {"j8bb", kJis8, 'B', 'B'},  {"j8bj", kJis8, 'B', 'J'},   {"jis8", kJis8, 'B', 'J'},
    {"j8bh", kJis8, 'B', 'H'},  {"j8@b", kJis8, '@', 'B'},   {"j8@j", kJis8, '@', 'J'},
    {"j8@h", kJis8, '@', 'H'},  {"j7bb", kJis7, 'B', 'B'},   {"j7bj", kJis7, 'B', 'J'},
    {"jis7", kJis7, 'B', 'J'},  {"j7bh", kJis7, 'B', 'H'},   {"j7@b", kJis7, '@', 'B'},
    {"j7@j", kJis7, '@', 'J'},  {"j7@h", kJis7, '@', 'H'},   {"jubb", kJunet, 'B', 'B'},
    {"jubj", kJunet, 'B', 'J'}, {"junet", kJunet, 'B', 'J'}, {"jubh", kJunet, 'B', 'H'},
    {"ju@b", kJunet, '@', 'B'}, {"ju@j", kJunet, '@', 'J'},  {"ju@h", kJunet, '@', 'H'},
}};

Form select_form(const char *name) {
  if (strequal(name, "sjis")) return kShiftJis;
  if (strequal(name, "euc")) return kEuc;
  if (strequal(name, "cap")) {
    hex_tag = kDefaultHexTag;
    return kCap;
  }
  if (strequal(name, "hex")) {
    hex_tag = kDefaultHexTag;
    return kHex;
  }
  if (strnequal(name, kHexPrefix, kHexPrefixLength)) {
    hex_tag = name[kHexPrefixLength];
    return kHex;
  }
  for (const JisName &entry : kJisNames) {
    if (strequal(name, entry.name)) {
      jis_kso = entry.kso;
      jis_ksi = entry.ksi;
      return entry.form;
    }
  }
  return kSingleByte;
}

}  // namespace

extern "C" int skip_kanji_multibyte_char(char c) {
  if (is_lead(uc(c))) return 2;
  return is_kana(uc(c)) ? 1 : 0;
}
extern "C" int is_kanji_multibyte_char_1(char c) {
  return is_lead(uc(c));
}
extern "C" int hangul_is_multibyte_char_1(char c) {
  return is_hangul_lead(uc(c));
}
extern "C" int big5_is_multibyte_char_1(char c) {
  return is_big5_lead(uc(c));
}
extern "C" int simpch_is_multibyte_char_1(char c) {
  return is_simpch_lead(uc(c));
}
extern "C" int skip_generic_multibyte_char(char c) {
  return (*is_multibyte_char_1)(c) ? 2 : 0;
}

extern "C" char *sj_strchr(const char *s, int c) {
  return search_char(s, c, sjis_lead);
}
extern "C" char *sj_strrchr(const char *s, int c) {
  return search_last_char(s, c, sjis_lead);
}
extern "C" char *sj_strstr(const char *s1, const char *s2) {
  return search_string(s1, s2, sjis_lead);
}
extern "C" char *sj_strtok(char *s1, const char *s2) {
  return tokenize(s1, s2, multibyte_state.sj_strtok_saved, sjis_lead, true);
}

extern "C" char *generic_multibyte_strchr(const char *s, int c) {
  return search_char(s, c, current_lead);
}
extern "C" char *generic_multibyte_strrchr(const char *s, int c) {
  return search_last_char(s, c, current_lead);
}
extern "C" char *generic_multibyte_strstr(const char *s1, const char *s2) {
  return search_string(s1, s2, current_lead);
}
extern "C" char *generic_multibyte_strtok(char *s1, const char *s2) {
  return tokenize(s1, s2, multibyte_state.generic_strtok_saved, current_lead, false);
}

extern "C" void initialize_multibyte_vectors(int client_codepage) {
  switch (client_codepage) {
    case kCodePageShiftJis:
      multibyte_strchr = sj_strchr;
      multibyte_strrchr = sj_strrchr;
      multibyte_strstr = sj_strstr;
      multibyte_strtok = sj_strtok;
      _skip_multibyte_char = skip_kanji_multibyte_char;
      is_multibyte_char_1 = is_kanji_multibyte_char_1;
      global_is_multibyte_codepage = 1;
      break;
    case kCodePageSimplifiedChinese:
    case kCodePageHangul:
    case kCodePageBig5:
      multibyte_strchr = generic_multibyte_strchr;
      multibyte_strrchr = generic_multibyte_strrchr;
      multibyte_strstr = generic_multibyte_strstr;
      multibyte_strtok = generic_multibyte_strtok;
      _skip_multibyte_char = skip_generic_multibyte_char;
      if (client_codepage == kCodePageSimplifiedChinese) {
        is_multibyte_char_1 = simpch_is_multibyte_char_1;
      } else if (client_codepage == kCodePageHangul) {
        is_multibyte_char_1 = hangul_is_multibyte_char_1;
      } else {
        is_multibyte_char_1 = big5_is_multibyte_char_1;
      }
      global_is_multibyte_codepage = 1;
      break;
    default:
      zelko::chartables::select_single_byte_vectors();
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Pair arithmetic: JIS X 0208 rows and cells between their Shift-JIS, EUC and JIS byte forms.

extern "C" int sjis2euc(int hi, int lo) {
  int h, l;
  if (lo >= 0x9F) {
    h = hi >= 0xE0 ? 2 * hi - 0xE0 : 2 * hi - 0x60;
    l = lo + 2;
  } else {
    h = hi >= 0xE0 ? 2 * hi - 0xE1 : 2 * hi - 0x61;
    l = lo >= 0x7F ? lo + 0x60 : lo + 0x61;
  }
  return h * 256 | l;
}

extern "C" int euc2sjis(int hi, int lo) {
  int h, l;
  if (hi & 1) {
    h = hi < 0xDF ? hi / 2 + 0x31 : hi / 2 + 0x71;
    l = lo >= 0xE0 ? lo - 0x60 : lo - 0x61;
  } else {
    h = hi < 0xDF ? hi / 2 + 0x30 : hi / 2 + 0x70;
    l = lo - 2;
  }
  return h * 256 | l;
}

extern "C" int sjis2jis(int hi, int lo) {
  int h, l;
  if (lo >= 0x9F) {
    h = hi >= 0xE0 ? 2 * hi - 0x160 : 2 * hi - 0xE0;
    l = lo - 0x7E;
  } else {
    h = hi >= 0xE0 ? 2 * hi - 0x161 : 2 * hi - 0xE1;
    l = lo >= 0x7F ? lo - 0x20 : lo - 0x1F;
  }
  return h * 256 | l;
}

extern "C" int jis2sjis(int hi, int lo) {
  int h, l;
  if (hi & 1) {
    h = hi < 0x5F ? hi / 2 + 0x71 : hi / 2 + 0xB1;
    l = lo >= 0x60 ? lo + 0x20 : lo + 0x1F;
  } else {
    h = hi < 0x5F ? hi / 2 + 0x70 : hi / 2 + 0xB0;
    l = lo + 0x7E;
  }
  return h * 256 | l;
}

// ---------------------------------------------------------------------------------------------
// The conversions.

extern "C" char *sj_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  zelko::translation::note_conversion(!overwrite && std::strlen(from) > kOverwriteLimit);
  if (overwrite) return from;
  return safe_strcpy(multibyte_state.cvtbuf.data(), from, kOverwriteLimit);
}

extern "C" char *sj_to_euc(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundEuc) {
    if (jis_pair_at(s)) {
      out.put_pair(sjis2euc(uc(s[0]), uc(s[1])));
      s += 2;
    } else if (is_kana(uc(*s))) {
      out.put(kEucKanaShift);
      out.put(uc(*s++));
    } else {
      // Single bytes, a lead byte without its trail byte, and other double-byte characters
      // whole.
      const size_t n = copied_length(s);
      out.put_bytes(s, n);
      s += n;
    }
  }
  return out.finish(from, overwrite, s);
}

extern "C" char *euc_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundEuc) {
    if (double_at(s, is_euc_lead)) {
      out.put_pair(euc2sjis(uc(s[0]), uc(s[1])));
      s += 2;
    } else if (uc(*s) == kEucKanaShift && s[1] != '\0') {
      out.put(uc(s[1]));
      s += 2;
    } else {
      out.put(uc(*s++));  // single bytes, and a lead or shift byte cut off by the end
    }
  }
  return out.finish(from, overwrite, s);
}

namespace {

// What one input character becomes in a shift-state writer: the bytes in the step, the
// state after it and the input it consumes.
struct Planned {
  Shift next;
  size_t consumed;
};

// The loop shared by the JIS7, JIS8 and JUNET writers. plan fills the step for the character
// at s in the current state; the step is taken only if it, the sequence that would close its
// new state and the NUL still fit in cvtbuf. At the end close(out, state) ends the last state.
template <typename Plan, typename Closing, typename Close>
char *write_shifted(char *from, int overwrite, Plan plan, Closing closing, Close close) {
  Output out;
  Shift state = Shift::kRoman;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundJisWriter) {
    Step step;
    const Planned planned = plan(s, state, step);
    if (!fits(out, step, closing(planned.next))) break;
    step.write_to(out);
    state = planned.next;
    s += planned.consumed;
  }
  close(out, state);
  return out.finish(from, overwrite, s);
}

}  // namespace

extern "C" char *sj_to_jis8(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  auto plan = [](const char *s, Shift state, Step &step) {
    if (jis_pair_at(s)) {
      if (state != Shift::kKanji) step.put_escape('$', uc(jis_kso));
      step.put_pair(sjis2jis(uc(s[0]), uc(s[1])));
      return Planned{Shift::kKanji, 2};
    }
    if (state == Shift::kKanji) step.put_escape('(', uc(jis_ksi));
    const size_t n = copied_length(s);
    step.put_bytes(s, n);
    return Planned{Shift::kRoman, n};
  };
  auto close = [](Output &out, Shift state) {
    if (state == Shift::kKanji) out.put_escape('(', uc(jis_ksi));
  };
  return write_shifted(from, overwrite, plan, escape_closing, close);
}

extern "C" char *jis8_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  return jis_to_sj(from, overwrite, JisReader::kJis8);
}

extern "C" char *sj_to_jis7(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  auto plan = [](const char *s, Shift state, Step &step) {
    if (jis_pair_at(s)) {
      if (state == Shift::kKana) step.put(kShiftIn);
      if (state != Shift::kKanji) step.put_escape('$', uc(jis_kso));
      step.put_pair(sjis2jis(uc(s[0]), uc(s[1])));
      return Planned{Shift::kKanji, 2};
    }
    if (is_kana(uc(*s))) {
      if (state == Shift::kKanji) step.put_escape('(', uc(jis_ksi));
      if (state != Shift::kKana) step.put(kShiftOut);
      step.put(static_cast<unsigned char>(uc(*s) - kKanaHighBit));
      return Planned{Shift::kKana, 1};
    }
    if (state == Shift::kKanji) step.put_escape('(', uc(jis_ksi));
    if (state == Shift::kKana) step.put(kShiftIn);
    const size_t n = copied_length(s);
    step.put_bytes(s, n);
    return Planned{Shift::kRoman, n};
  };
  auto close = [](Output &out, Shift state) {
    if (state == Shift::kKanji) out.put_escape('(', uc(jis_ksi));
    if (state == Shift::kKana) out.put(kShiftIn);
  };
  return write_shifted(from, overwrite, plan, jis7_closing, close);
}

extern "C" char *jis7_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  return jis_to_sj(from, overwrite, JisReader::kJis7);
}

extern "C" char *sj_to_junet(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  auto plan = [](const char *s, Shift state, Step &step) {
    if (jis_pair_at(s)) {
      if (state != Shift::kKanji) step.put_escape('$', kJunetKanji);
      step.put_pair(sjis2jis(uc(s[0]), uc(s[1])));
      return Planned{Shift::kKanji, 2};
    }
    if (is_kana(uc(*s))) {
      if (state != Shift::kKana) step.put_escape('(', kJunetKana);
      step.put(static_cast<unsigned char>(uc(*s) - kKanaHighBit));
      return Planned{Shift::kKana, 1};
    }
    if (state != Shift::kRoman) step.put_escape('(', kJunetRoman);
    const size_t n = copied_length(s);
    step.put_bytes(s, n);
    return Planned{Shift::kRoman, n};
  };
  auto close = [](Output &out, Shift state) {
    if (state != Shift::kRoman) out.put_escape('(', kJunetRoman);
  };
  return write_shifted(from, overwrite, plan, escape_closing, close);
}

extern "C" char *junet_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  return jis_to_sj(from, overwrite, JisReader::kJunet);
}

extern "C" char *sj_to_hex(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundHexWriter) {
    if (is_kana(uc(*s))) {
      out.put_hex(uc(*s++));
    } else if (is_lead(uc(s[0])) && is_hex_form_trail(uc(s[1]))) {
      out.put_hex(uc(s[0]));
      out.put_hex(uc(s[1]));
      s += 2;
    } else {
      out.put(uc(*s++));
    }
  }
  return out.finish(from, overwrite, s);
}

extern "C" char *hex_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundHexReader) {
    // The digit tests stop at the NUL: it is no digit.
    if (*s == hex_tag && hex_value(uc(s[1])) >= 0 && hex_value(uc(s[2])) >= 0) {
      out.put(static_cast<unsigned char>(hex_value(uc(s[1])) << 4 | hex_value(uc(s[2]))));
      s += 3;
    } else {
      out.put(uc(*s++));
    }
  }
  return out.finish(from, overwrite, s);
}

extern "C" char *sj_to_cap(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundCapWriter) {
    if (uc(*s) >= 0x80) {
      out.put_hex(uc(*s++));
    } else {
      out.put(uc(*s++));
    }
  }
  return out.finish(from, overwrite, s);
}

extern "C" char *cap_to_sj(char *from, int overwrite) {
  if (from == nullptr) return nullptr;
  Output out;
  const char *s = from;
  while (*s != '\0' && out.size() <= kBoundCapReader) {
    if (*s == hex_tag && s[1] != '\0' && std::strchr(kCapHighDigits, s[1]) != nullptr &&
        hex_value(uc(s[2])) >= 0) {
      out.put(static_cast<unsigned char>(hex_value(uc(s[1])) << 4 | hex_value(uc(s[2]))));
      s += 3;
    } else {
      out.put(uc(*s++));
    }
  }
  return out.finish(from, overwrite, s);
}

extern "C" void interpret_coding_system(const char *name) {
  const Form form = select_form(name);
  _dos_to_unix = form.to_host;
  _unix_to_dos = form.to_client;
}

namespace zelko::multibyte {

void reset() {
  _dos_to_unix = dos2unix_format;
  _unix_to_dos = unix2dos_format;
  jis_kso = kDefaultKso;
  jis_ksi = kDefaultKsi;
  hex_tag = kDefaultHexTag;
  multibyte_state = State{};
}

}  // namespace zelko::multibyte
