/*
 * Character-at-a-time classifier for the debug log. Fed the characters of a log one by one,
 * it says for each whether it belongs to a header line's time stamp, level, source file,
 * function name or line number, to message text, or is punctuation to ignore. A line feed, a
 * NUL or the end of input resets it to the start of a line.
 */
#ifndef ZELKO_DEBUGPARSE_H
#define ZELKO_DEBUGPARSE_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

typedef enum dbg_token {
  dbg_tok_null = 0,       /* "null": line end, also the initial state */
  dbg_tok_ignore = 1,     /* "ignore": header punctuation and blanks */
  dbg_tok_header = 2,     /* "header": the "[" that opens a header line */
  dbg_tok_timestamp = 3,  /* "time stamp" */
  dbg_tok_level = 4,      /* "level" */
  dbg_tok_sourcefile = 5, /* "source file" */
  dbg_tok_function = 6,   /* "function" */
  dbg_tok_lineno = 7,     /* "line number" */
  dbg_tok_message = 8,    /* "message" */
  dbg_tok_eof = 9,        /* "[EOF]" */
  /* Not a token: keeps every int value representable, so that any value may be passed to
   * dbg_token2string. */
  dbg_tok_force_int = 0x7FFFFFFF
} dbg_token;

/* Classifies character c (a byte value, or -1 for the end of input) given the parser state
 * *state (initially dbg_tok_null, owned by the caller), updates the state and returns the
 * token. */
dbg_token dbg_char2token(dbg_token *state, int c);

/* The display name of token ("time stamp", "[EOF]", ...; "<unknown>" for other values), a
 * constant string. */
const char *dbg_token2string(dbg_token token);

/* Reads a log on standard input and writes its fields to standard output, one line per field
 * or message line: "[<line number>]<token name>: <text>". */
void dbg_test(void);

ZELKO_END_DECLS

#endif /* ZELKO_DEBUGPARSE_H */
