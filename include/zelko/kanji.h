/*
 * Multibyte code pages: the process-wide vectors through which every string scan of the
 * library stays correct for double-byte client code pages, and the conversion pair through
 * which names pass between the client's form and the host's.
 *
 * The vectors (declared in zelko/chartables.h, included here) start with their single-byte
 * settings (the standard searches, no lead bytes); `initialize_multibyte_vectors` switches
 * them for a client code page: 932 (Shift-JIS), 936 (simplified Chinese), 949 (Hangul) or 950
 * (Big5). In a double-byte code page a lead byte and the byte after it form one character; the
 * searches and tokenizers step over both, so a trail byte (which may equal '\\' or '/') is never
 * matched. Nothing ever steps over the terminating NUL: a lead byte right before it counts as a
 * single byte.
 *
 * The conversion pair starts as the single-byte translation; `interpret_coding_system` selects
 * a Japanese form instead: the client side is always Shift-JIS, the host side EUC, JIS
 * (seven-bit, eight-bit, JUNET), a hex form or the CAP form. Every conversion writes its result
 * into one shared 2048-byte buffer. Without overwrite it returns that buffer, valid until the
 * next conversion. With overwrite it copies the result back over its input and returns the
 * input; the copy never holds more characters than the input did (nor more than 1023), so a
 * host-to-client conversion, which never lengthens a string, is safe on any string, and a
 * client-to-host result longer than its input is cut (logged as a string overflow).
 */
#ifndef ZELKO_KANJI_H
#define ZELKO_KANJI_H

#include "zelko/chartables.h"
#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The conversion pair: client form to host form, and back (see above for overwrite). */
extern char *(*_dos_to_unix)(char *str, int overwrite);
extern char *(*_unix_to_dos)(char *str, int overwrite);

/* Final bytes of the escape sequences that start (ESC $ jis_kso) and end (ESC ( jis_ksi) Kanji
 * in JIS7 and JIS8 output; initially 'B' and 'J'. */
extern char jis_kso;
extern char jis_ksi;
/* The byte that introduces a two-digit hex escape in the hex and CAP forms; initially ':'. */
extern char hex_tag;

#define dos_to_unix(x, y) ((*_dos_to_unix)((x), (y)))
#define unix_to_dos(x, y) ((*_unix_to_dos)((x), (y)))

/* Sets the six vectors and the flag for a client code page (932, 936, 949, 950 select the
 * double-byte rules; anything else the single-byte ones, undoing an earlier selection). */
void initialize_multibyte_vectors(int client_codepage);

/* Selects the conversion pair by coding system name, compared ignoring case: "sjis", "euc",
 * "cap", "hex", "hex" followed by a tag byte (which becomes hex_tag), "jis7", "jis8", "junet",
 * and "j7", "j8", "ju" followed by the final bytes of the start and end escapes ("j8@h"). Any
 * other name, null included, selects the single-byte translation. */
void interpret_coding_system(const char *name);

/* Character tests of the code pages, each taking one byte. */
int skip_kanji_multibyte_char(char c);   /* 2 Shift-JIS lead byte, 1 half-width katakana */
int is_kanji_multibyte_char_1(char c);   /* 1 at a Shift-JIS lead byte (0x81-0x9F, 0xE0-0xFC) */
int hangul_is_multibyte_char_1(char c);  /* 1 at a Hangul lead byte (0x81-0xFD) */
int big5_is_multibyte_char_1(char c);    /* 1 at a Big5 lead byte (0xA1-0xF9) */
int simpch_is_multibyte_char_1(char c);  /* 1 at a simplified Chinese lead byte (0x81-0xFE) */
int skip_generic_multibyte_char(char c); /* 2 where is_multibyte_char_1 says lead byte, else 0 */

/* The searches of the double-byte code pages: Shift-JIS (sj_) tests its lead bytes directly,
 * the generic set asks is_multibyte_char_1. strchr and strrchr compare each character's first
 * byte, taken as signed, with c and return a position in s or null (also for c == 0); strstr
 * returns s for an empty pattern; strtok splits s in place like strtok(3), each with its own
 * static continuation position, and never ends a token inside a double-byte character. */
char *sj_strchr(const char *s, int c);
char *sj_strrchr(const char *s, int c);
char *sj_strstr(const char *s1, const char *s2);
char *sj_strtok(char *s1, const char *s2);
char *generic_multibyte_strchr(const char *s, int c);
char *generic_multibyte_strrchr(const char *s, int c);
char *generic_multibyte_strstr(const char *s1, const char *s2);
char *generic_multibyte_strtok(char *s1, const char *s2);

/* Pair arithmetic on two bytes (0-255): returns the converted pair as hi * 256 | lo; the
 * caller writes bits 8-15, then bits 0-7. */
int sjis2euc(int hi, int lo);
int euc2sjis(int hi, int lo);
int sjis2jis(int hi, int lo);
int jis2sjis(int hi, int lo);

/* The conversions (see above for overwrite; a null str gives null). Client to host: sj_to_euc,
 * sj_to_jis7, sj_to_jis8, sj_to_junet, sj_to_hex, sj_to_cap; host to client: euc_to_sj,
 * jis7_to_sj, jis8_to_sj, junet_to_sj, hex_to_sj, cap_to_sj; sj_to_sj copies. A lead byte
 * without its trail byte, and a host-form character cut by the end of the string, are copied
 * as they are. The EUC and JIS forms carry the JIS X 0208 characters (leads 0x81-0x9F and
 * 0xE0-0xEF, trails 0x40-0xFC but 0x7F); their writers copy any other double-byte character
 * whole, as its two Shift-JIS bytes (the JIS writers in Roman, so that their readers give the
 * bytes back unchanged; the EUC reader cannot tell them from EUC characters). */
char *sj_to_sj(char *from, int overwrite);
char *sj_to_euc(char *from, int overwrite);
char *euc_to_sj(char *from, int overwrite);
char *sj_to_jis8(char *from, int overwrite);
char *jis8_to_sj(char *from, int overwrite);
char *sj_to_jis7(char *from, int overwrite);
char *jis7_to_sj(char *from, int overwrite);
char *sj_to_junet(char *from, int overwrite);
char *junet_to_sj(char *from, int overwrite);
char *sj_to_hex(char *from, int overwrite);
char *hex_to_sj(char *from, int overwrite);
char *sj_to_cap(char *from, int overwrite);
char *cap_to_sj(char *from, int overwrite);

ZELKO_END_DECLS

#endif /* ZELKO_KANJI_H */
