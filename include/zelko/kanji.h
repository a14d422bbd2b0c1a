/*
 * Multibyte code pages: the process-wide vectors through which every string scan of the
 * library stays correct for double-byte client code pages, and the conversion pair through
 * which names pass between the client's form and the host's.
 *
 * The vectors start with their single-byte settings (the standard searches, no lead bytes);
 * `initialize_multibyte_vectors` switches them for a client code page.
 */
#ifndef ZELKO_KANJI_H
#define ZELKO_KANJI_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Non-zero while a double-byte client code page is selected. */
extern int global_is_multibyte_codepage;

/* Bytes to pass over without treating them as a Latin character: 2 at a lead byte, 1 at a
 * character of its own that is no Latin letter, 0 at an ordinary single byte. */
extern int (*_skip_multibyte_char)(char c);
/* 1 at a lead byte of the current code page, else 0. */
extern int (*is_multibyte_char_1)(char c);

/* Multibyte-safe replacements for strchr, strrchr, strstr and strtok. */
extern char *(*multibyte_strchr)(const char *s, int c);
extern char *(*multibyte_strrchr)(const char *s, int c);
extern char *(*multibyte_strstr)(const char *s1, const char *s2);
extern char *(*multibyte_strtok)(char *s1, const char *s2);

/* The conversion pair: client form to host form, and back. With overwrite non-zero the result
 * replaces the input and the input is returned; otherwise a static buffer is returned. */
extern char *(*_dos_to_unix)(char *str, int overwrite);
extern char *(*_unix_to_dos)(char *str, int overwrite);

#define skip_multibyte_char(c) ((*_skip_multibyte_char)((char)(c)))
#define dos_to_unix(x, y) ((*_dos_to_unix)((x), (y)))
#define unix_to_dos(x, y) ((*_unix_to_dos)((x), (y)))

/* Sets the six vectors and the flag for a client code page (932, 936, 949, 950 select the
 * double-byte rules; anything else the single-byte ones). */
void initialize_multibyte_vectors(int client_codepage);

ZELKO_END_DECLS

#endif /* ZELKO_KANJI_H */
