// Byte classes of Shift-JIS (client code page 932), shared by the string operations and the
// multibyte vectors. Internal to the library: never installed.
#ifndef ZELKO_LIB_SHIFT_JIS_H
#define ZELKO_LIB_SHIFT_JIS_H

namespace zelko::sjis {

// The client code page number that selects the fixed Shift-JIS rules.
inline constexpr int kCodePage = 932;

// A lead byte starts a double-byte character: the lead and the byte after it. The range is the
// code page's own, 0xE0-0xFC included: beside the JIS X 0208 rows (leads up to 0xEF) it holds
// the user-defined characters (0xF0-0xF9) and the IBM extension kanji of everyday names, such
// as 0xFB 0xFC and 0xFA 0xB1.
constexpr bool is_lead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Half-width katakana: one byte, a character of its own, without case.
constexpr bool is_kana(unsigned char b) {
  return b >= 0xA0 && b <= 0xDF;
}

// The full-width Latin row: lead 0x82, capitals at trails 0x60-0x79, small letters at
// 0x81-0x9A; a small letter's trail is its capital's plus kSmallOffset.
inline constexpr unsigned char kLatinLead = 0x82;
inline constexpr int kSmallOffset = 0x21;
constexpr bool is_full_capital_trail(unsigned char b) {
  return b >= 0x60 && b <= 0x79;
}
constexpr bool is_full_small_trail(unsigned char b) {
  return b >= 0x81 && b <= 0x9A;
}

}  // namespace zelko::sjis

#endif  // ZELKO_LIB_SHIFT_JIS_H
