// The character set translation's reset and the note every conversion of names leaves.
// Internal: not installed.
#ifndef ZELKO_LIB_CHARCNV_INTERNAL_H
#define ZELKO_LIB_CHARCNV_INTERNAL_H

namespace zelko::translation {

// Returns both translation tables to their state at program start (the identity from the
// first use on), clears the result buffer and the note of the last conversion.
void reset();

// Every conversion between the client's form and the host's (the translation here and the
// multibyte forms above it) notes whether it had to cut its result: the input did not fit the
// buffer the result goes to. last_conversion_cut() tells about the latest conversion, so that
// a caller can refuse a name that came out shorter than it went in.
void note_conversion(bool cut);
bool last_conversion_cut();

}  // namespace zelko::translation

#endif  // ZELKO_LIB_CHARCNV_INTERNAL_H
