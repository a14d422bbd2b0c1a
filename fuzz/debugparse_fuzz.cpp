// Fuzz target for the log header parser: arbitrary bytes go through dbg_char2token, which is
// checked against the rules it must keep whatever the input: tokens and states stay in range,
// line ends and end of input reset, the message state lasts to the end of its line, a header
// only opens at the start of a line, and punctuation only moves the state forward through
// the header. The display name of every token is fetched as well.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zelko/debugparse.h"

namespace {

void check(bool ok, const char *what) {
  if (!ok) {
    std::fprintf(stderr, "debugparse_fuzz: %s\n", what);
    std::abort();
  }
}

bool is_state(dbg_token t) {
  return t == dbg_tok_null || (t >= dbg_tok_timestamp && t <= dbg_tok_message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  dbg_token state = dbg_tok_null;
  for (size_t i = 0; i < size; i++) {
    const int c = data[i];
    const dbg_token before = state;
    const dbg_token token = dbg_char2token(&state, c);
    check(token >= dbg_tok_null && token <= dbg_tok_message, "token out of range");
    check(is_state(state), "state out of range");
    check(std::strcmp(dbg_token2string(token), "<unknown>") != 0, "unnamed token");
    if (c == '\n' || c == '\0') {
      check(token == dbg_tok_null && state == dbg_tok_null, "line end");
    } else if (before == dbg_tok_message) {
      check(token == dbg_tok_message && state == dbg_tok_message, "message state");
    } else if (before == dbg_tok_null) {
      check(token == (c == '[' ? dbg_tok_header : dbg_tok_message), "start of line");
    } else {
      check(token != dbg_tok_header && token != dbg_tok_null, "header only at a line start");
      // The header moves forward only: time stamp, level, source file, function, line number,
      // then back to the start of a line.
      check(state == before || state == before + 1 ||
                (before == dbg_tok_lineno && state == dbg_tok_null),
            "state moved backwards");
      if (state != before) check(token == dbg_tok_ignore, "punctuation is ignored");
      if (token != dbg_tok_ignore) check(token == before, "token is the state");
    }
  }
  check(dbg_char2token(&state, EOF) == dbg_tok_eof && state == dbg_tok_null, "end of input");
  return 0;
}
