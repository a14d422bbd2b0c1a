// The debug log's header parser: a state machine fed one character at a time that tells the
// parts of a header line "[<time stamp>, <level>] <source file>:<function>(<line>)" apart from
// message text, and dbg_test, which prints the fields of a log read on standard input.

#include "zelko/debugparse.h"

#include <array>
#include <cstdio>

namespace {

// Display names, indexed by token value.
constexpr std::array<const char *, 10> kTokenNames = {
    "null",        "ignore",   "header",      "time stamp", "level",
    "source file", "function", "line number", "message",    "[EOF]",
};
constexpr const char *kUnknownToken = "<unknown>";

// The character that opens a header line.
constexpr int kHeaderOpen = '[';

// Header punctuation: the character, the state it must be met in and the state it leads to.
struct Transition {
  int ch;
  dbg_token from;
  dbg_token to;
};
constexpr std::array<Transition, 5> kTransitions = {{
    {',', dbg_tok_timestamp, dbg_tok_level},
    {']', dbg_tok_level, dbg_tok_sourcefile},
    {':', dbg_tok_sourcefile, dbg_tok_function},
    {'(', dbg_tok_function, dbg_tok_lineno},
    {')', dbg_tok_lineno, dbg_tok_null},
}};

// dbg_test reads its input in pieces of this size.
constexpr size_t kReadBufferSize = 128;

}  // namespace

extern "C" dbg_token dbg_char2token(dbg_token *state, int c) {
  if (c == EOF) {
    *state = dbg_tok_null;
    return dbg_tok_eof;
  }
  if (c == '\n' || c == '\0') {
    *state = dbg_tok_null;
    return dbg_tok_null;
  }
  if (*state == dbg_tok_message) return dbg_tok_message;
  if (*state == dbg_tok_null) {
    *state = c == kHeaderOpen ? dbg_tok_timestamp : dbg_tok_message;
    return c == kHeaderOpen ? dbg_tok_header : dbg_tok_message;
  }
  if (c == ' ') return *state == dbg_tok_timestamp ? dbg_tok_timestamp : dbg_tok_ignore;
  if (c == '\t') return dbg_tok_ignore;
  for (const Transition &t : kTransitions) {
    if (c == t.ch && *state == t.from) {
      *state = t.to;
      return dbg_tok_ignore;
    }
  }
  return *state;
}

extern "C" const char *dbg_token2string(dbg_token token) {
  const auto index = static_cast<unsigned>(token);
  return index < kTokenNames.size() ? kTokenNames[index] : kUnknownToken;
}

extern "C" void dbg_test(void) {
  int lineno = 1;
  dbg_token last = dbg_tok_null;
  dbg_token state = dbg_tok_null;
  std::array<unsigned char, kReadBufferSize> buffer;
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    for (size_t i = 0; i < got; i++) {
      const int c = buffer[i];
      const dbg_token token = dbg_char2token(&state, c);
      switch (token) {
        case dbg_tok_ignore:
          break;
        case dbg_tok_null:
          lineno++;
          break;
        case dbg_tok_header:
          if (lineno > 1) std::putchar('\n');
          break;
        default:
          if (token != last) std::printf("\n[%05d]%12s: ", lineno, dbg_token2string(token));
          std::putchar(c);
          break;
      }
      last = token;
    }
  }
  std::putchar('\n');
  std::fflush(stdout);
}
