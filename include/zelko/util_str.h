/*
 * Bounded strings: copies and appends that never overrun and always terminate, the token
 * scanner with its shared continuation cursor, counted copies and heap-held strings.
 *
 * Limits: `safe_strcpy`, `safe_strcat`, `StrnCpy` and `strncpyn` take the maximum number of
 * characters, the terminating NUL not counted (the destination holds limit + 1 bytes);
 * `next_token` takes the size of its buffer, NUL counted. Overflows are cut and reported at
 * debug level 0 with "ERROR: string overflow by %d in <operation>".
 */
#ifndef ZELKO_UTIL_STR_H
#define ZELKO_UTIL_STR_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Copies the next token of the text at *ptr (or at the shared cursor when ptr is null) into
 * buff, at most bufsize - 1 characters. sep is the separator set (null: space, tab, line feed,
 * carriage return); double quotes group separators into a token and are dropped. Returns 1
 * with the token stored and the cursor moved past it, or 0 (nothing changed) when only
 * separators remain or bufsize is 0. */
int next_token(char **ptr, char *buff, const char *sep, size_t bufsize);

/* Makes ptr the shared cursor that later next_token(NULL, ...) and toktocliplist use. */
void set_first_token(char *ptr);

/* Splits the text at the shared cursor in place: separators after each token become NUL.
 * Returns a malloc'ed array of *ctok pointers to the tokens (the caller frees the array, the
 * strings stay in the text), or null when no token is left or memory ran out. */
char **toktocliplist(int *ctok, const char *sep);

/* Copies at most maxlength characters of src into dest and terminates it. A null src gives an
 * empty dest. Returns dest, or null (logged) when dest is null. */
char *safe_strcpy(char *dest, const char *src, size_t maxlength);

/* Appends src to dest so that dest holds at most maxlength characters. Returns dest, or null
 * (logged) when dest is null; a null src leaves dest unchanged. */
char *safe_strcat(char *dest, const char *src, size_t maxlength);

/* Copies at most n characters of src and a NUL (dest holds n + 1 bytes), silently. A null src
 * gives an empty dest. Returns dest, or null when dest is null. */
char *StrnCpy(char *dest, const char *src, size_t n);

/* Copies the characters of src before the first c, at most n of them, into dest (n + 1
 * bytes). Returns the position of c inside src, or null (dest untouched) when src has no c. */
char *strncpyn(char *dest, const char *src, size_t n, char c);

/* Heap strings: *dest is null, the shared one-byte empty string, or a malloc'ed block.
 * string_init stores a copy of src (null counts as "") in *dest; returns 0 when memory ran
 * out. string_free releases *dest (never the shared empty string) and sets it to null.
 * string_set is string_free followed by string_init. */
int string_init(char **dest, const char *src);
void string_free(char **s);
int string_set(char **dest, const char *src);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_STR_H */
