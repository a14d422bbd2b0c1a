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

/* ---------------------------------------------------------------------------------------------
 * Case-aware operations. Upper and lower case come only from the case maps of the client code
 * page (upper_char_map, lower_char_map; call charset_initialise first): a byte is upper case
 * when lower_char_map changes it, lower case when upper_char_map changes it. With a multibyte
 * code page selected the walks pass over multibyte characters without looking at their bytes,
 * and never past the terminating NUL. With client code page 932 the comparisons, the case
 * conversions and the counts follow fixed Shift-JIS rules: full-width Latin letters (lead 0x82)
 * are case-blind in comparisons and change case in strupper/strlower, other double-byte
 * characters compare by exact bytes, half-width katakana have no case, and a lead byte right
 * before the NUL counts as a single byte.
 */

/* The case that strnorm and strisnormal normalise to: 0 lower, 1 upper (the values of the
 * "default case" setting); initially 0. The file server sets it per share; nothing in the
 * library writes it. */
extern int case_default;

/* Compares s and t ignoring case: below, equal to or above 0. */
int StrCaseCmp(const char *s, const char *t);
/* As StrCaseCmp over at most n bytes; n == 0 gives 0. */
int StrnCaseCmp(const char *s, const char *t, size_t n);
/* 1 when s and t are equal ignoring case (the same pointer always is, a null never is). */
int strequal(const char *s1, const char *s2);
/* 1 when the first n bytes are equal ignoring case; 0 when n is 0 (unless the same pointer). */
int strnequal(const char *s1, const char *s2, size_t n);
/* 1 when s1 and s2 are equal byte for byte (a null is equal only to itself). */
int strcsequal(const char *s1, const char *s2);

/* Convert s in place to lower or upper case; strnorm to the case of case_default. */
void strlower(char *s);
void strupper(char *s);
void strnorm(char *s);
/* 1 when s is already in the case of case_default. */
int strisnormal(const char *s);
/* 1 when s holds an upper-case (strhasupper) or lower-case (strhaslower) character. Under code
 * page 932 a full-width Latin letter counts as lower case, never as upper case. */
int strhasupper(const char *s);
int strhaslower(const char *s);

/* Replaces every byte oldc of s by newc, in place; bytes inside multibyte characters stay. */
void string_replace(char *s, char oldc, char newc);
/* The number of bytes c in s, outside multibyte characters. */
size_t count_chars(const char *s, char c);
/* 1 when s is non-empty and, outside multibyte characters, made only of the byte c. */
int str_is_all(const char *s, char c);
/* The number of characters of s: its length, or with a multibyte code page the number of
 * characters (a multibyte character counts once). */
size_t str_charnum(const char *s);
/* The position just past n consecutive NUL-terminated strings starting at buf (n == 0: buf). */
char *skip_string(char *buf, size_t n);

/* Removes every leading copy of front and every trailing copy of back from s, in place (a
 * null or empty front or back removes nothing). Returns 1 when something was removed. */
int trim_string(char *s, const char *front, const char *back);

/* Decodes pairs of hex digits (either case, "0x" prefixes skipped) of the first len characters
 * of strhex into p, stopping at the end of the text or the first non-digit. The second digit
 * of the last pair may be the character at index len. Returns the number of bytes stored; p
 * must hold (len + 1) / 2 bytes. */
size_t strhex_to_str(char *p, size_t len, const char *strhex);

/* 1 when s equals an item of list (items separated by blanks, tabs, commas, semicolons,
 * colons and line ends; at most 1023 characters each), exactly when casesensitive is
 * non-zero, ignoring case otherwise. Moves the shared next_token cursor. A null s or list
 * gives 0. */
int in_list(const char *s, const char *list, int casesensitive);

/* Replaces each occurrence of pattern in s by insert, in place, searching on after each
 * insert; in the inserted text the bytes ` " ' ; $ % CR LF become '_'. s lives in a buffer of
 * len bytes (0: unchecked): a replacement that would make the string len characters or longer
 * is refused with an overflow message at level 0 and ends the substitution. Returns 1 when the
 * pattern occurred (even if refused), 0 when it did not or an argument is null or the pattern
 * empty. fstring_sub and pstring_sub pass len 128 and 1024. */
int string_sub(char *s, const char *pattern, const char *insert, size_t len);
int fstring_sub(char *s, const char *pattern, const char *insert);
int pstring_sub(char *s, const char *pattern, const char *insert);
/* As string_sub, but the insert is written unchanged. */
int all_string_sub(char *s, const char *pattern, const char *insert, size_t len);

/* Splits path at its last separator: front (a pstring, or null) receives the part before it
 * (all of path when there is none), back (a pstring, or null) the part after it (empty when
 * there is none). path is left as it was. A NUL separator is never found. */
void split_at_last_component(char *path, char *front, char separator, char *back);

/* i as a C octal literal ("0755"), or "-1" for -1, in a static buffer overwritten by the next
 * call. */
char *octal_string(int i);

/* Ends s after length bytes when it is longer; returns s (null passes through). */
char *string_truncate(char *s, size_t length);

/* Copies at most maxlength - 1 bytes of src into dest (maxlength counts the NUL), letters and
 * ASCII digits as they are and every other byte as '_', and terminates it. A null src gives an
 * empty dest; maxlength 0 writes nothing. Returns dest, or null (logged) when dest is null. */
char *alpha_strcpy(char *dest, const char *src, size_t maxlength);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_STR_H */
