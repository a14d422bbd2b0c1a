// The character tables' internal operations, for the facilities that write the tables and for
// the tests. Internal: not installed.
#ifndef ZELKO_LIB_CHARTABLES_INTERNAL_H
#define ZELKO_LIB_CHARTABLES_INTERNAL_H

namespace zelko::chartables {

// True while both case maps give every byte below 0x80 its ASCII default form (A-Z and a-z
// paired, every other byte its own), whatever they give the bytes from 0x80 on. The
// case-blind comparisons then fold ASCII letters many bytes a step and consult the maps only
// from the first byte of 0x80 or above. Kept up to date by case_maps_changed.
extern bool ascii_case_default;

// Called, when set, after every change of the case maps: the strings choose their case-blind
// comparison from the maps, and must choose again. Set by the strings; kept by reset.
extern void (*case_maps_listener)();

// Recomputes ascii_case_default. Every writer of upper_char_map or lower_char_map calls it
// after a change: the code page tables after each character pair, and a test that writes the
// maps itself.
void case_maps_changed();

// Sets the case maps to the ASCII defaults: every byte its own form but for A-Z / a-z.
void set_ascii_case_maps();

// Sets the multibyte vectors to their single-byte settings: the standard searches, no lead
// bytes, global_is_multibyte_codepage 0.
void select_single_byte_vectors();

// Returns the maps and vectors to their state at program start.
void reset();

}  // namespace zelko::chartables

#endif  // ZELKO_LIB_CHARTABLES_INTERNAL_H
