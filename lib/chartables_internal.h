// The character tables' internal operations, for the facilities that write the tables and for
// the tests. Internal: not installed.
#ifndef ZELKO_LIB_CHARTABLES_INTERNAL_H
#define ZELKO_LIB_CHARTABLES_INTERNAL_H

namespace zelko::chartables {

// Sets the case maps to the ASCII defaults: every byte its own form but for A-Z / a-z.
void set_ascii_case_maps();

// Sets the multibyte vectors to their single-byte settings: the standard searches, no lead
// bytes, global_is_multibyte_codepage 0.
void select_single_byte_vectors();

// Returns the maps and vectors to their state at program start.
void reset();

}  // namespace zelko::chartables

#endif  // ZELKO_LIB_CHARTABLES_INTERNAL_H
