// Variable substitution. The escapes are not expanded yet: both operations leave the text as
// it is, which is what they do for a text without escapes.

#include "zelko/util_sub.h"

extern "C" void standard_sub_basic(char *) {}

extern "C" void standard_sub(const connection_struct *, char *) {}
