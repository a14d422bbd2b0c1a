// The strings' settings record and reset, and the versions of the case-blind comparison for
// the tests. Internal: not installed.
#ifndef ZELKO_LIB_UTIL_STR_INTERNAL_H
#define ZELKO_LIB_UTIL_STR_INTERNAL_H

#include <span>

namespace zelko::strings {

// The settings the strings read, handed over by the settings layer after every load; the
// unloaded values until then.
struct Settings {
  int client_code_page = 0;  // "client code page": 932 selects the fixed Shift-JIS rules
};

// A copy of text, made once for each distinct text, that is never changed or freed:
// string_free leaves it as it leaves the shared empty string. For default values that many
// heap strings copy, which may then hold the shared copy instead of one of their own, as long
// as nothing writes into it. Null when the store for them is full.
const char *shared_text(const char *text);

// Whether s is one of the copies shared_text gives.
bool is_shared_text(const char *s);

// Replaces the strings' settings.
void set_settings(const Settings &settings);

// The versions of StrCaseCmp that this processor can run, StrCaseCmp's own among them: each
// must give exactly StrCaseCmp's result.
using CaseCompare = int (*)(const char *s, const char *t);
std::span<const CaseCompare> case_compare_versions();

// Returns the token cursor, case_default and the settings to their state at program start.
// The shared empty heap string stays: heap strings may still point to it.
void reset();

}  // namespace zelko::strings

#endif  // ZELKO_LIB_UTIL_STR_INTERNAL_H
