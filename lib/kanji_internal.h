// The multibyte code pages' internal operations, for the tests. Internal: not installed.
#ifndef ZELKO_LIB_KANJI_INTERNAL_H
#define ZELKO_LIB_KANJI_INTERNAL_H

namespace zelko::multibyte {

// Returns the conversion pair, the escape bytes, the tokenizers' continuations and the
// conversion buffer to their state at program start. The vectors belong to the character
// tables (zelko::chartables::reset).
void reset();

}  // namespace zelko::multibyte

#endif  // ZELKO_LIB_KANJI_INTERNAL_H
