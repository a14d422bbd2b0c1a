/*
 * The character tables that every character operation of the library reads: the case maps and
 * the valid-name map of the client code page, and the multibyte vectors through which every
 * string scan steps over double-byte characters.
 *
 * The code page tables (zelko/charset.h) fill the maps; the multibyte code pages (zelko/kanji.h)
 * switch the vectors. Both headers include this one. Each map has 256 entries indexed by an
 * unsigned byte; the case maps hold the ASCII defaults from the start, the valid-name map is
 * empty until charset_initialise runs. The vectors start with their single-byte settings: the
 * standard searches and no lead bytes.
 *
 * Programs read the maps; only the operations of zelko/charset.h write them. The case-blind
 * comparisons choose their code path when those operations change the maps (a fast one while
 * the ASCII letters fold as the defaults), so an entry that a program wrote itself would not be
 * seen by every comparison.
 */
#ifndef ZELKO_CHARTABLES_H
#define ZELKO_CHARTABLES_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* dos_char_map[b] is 1 when b is a valid DOS name character. */
extern unsigned char *dos_char_map;
/* upper_char_map[b] is the upper-case form of b (b itself when it has none). */
extern unsigned char *upper_char_map;
/* lower_char_map[b] is the lower-case form of b (b itself when it has none). */
extern unsigned char *lower_char_map;

/* Non-zero while a double-byte client code page is selected. */
extern int global_is_multibyte_codepage;

/* Bytes to pass over without treating them as a Latin character: 2 at a lead byte, 1 at a
 * character of its own that is no Latin letter, 0 at an ordinary single byte. */
extern int (*_skip_multibyte_char)(char c);
/* 1 at a lead byte of the current code page, else 0. */
extern int (*is_multibyte_char_1)(char c);

/* Multibyte-safe replacements for strchr, strrchr, strstr and strtok. With a double-byte code
 * page selected, strchr and strrchr never find a byte value of 128 or above given as a
 * positive int, and never find the NUL. */
extern char *(*multibyte_strchr)(const char *s, int c);
extern char *(*multibyte_strrchr)(const char *s, int c);
extern char *(*multibyte_strstr)(const char *s1, const char *s2);
extern char *(*multibyte_strtok)(char *s1, const char *s2);

/* The single-byte character tests, the vectors' settings until a double-byte code page is
 * selected. */
int skip_non_multibyte_char(char c); /* always 0 */
int not_multibyte_char_1(char c);    /* always 0 */

#define skip_multibyte_char(c) ((*_skip_multibyte_char)((char)(c)))

ZELKO_END_DECLS

#endif /* ZELKO_CHARTABLES_H */
