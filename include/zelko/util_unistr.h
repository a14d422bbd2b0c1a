/*
 * Unicode maps and UCS-2 strings: the conversion tables between UCS-2 and the two byte
 * character sets (the client's DOS code page and the host's Unix character set), loaded from
 * the "unicode_map.NAME" files of the code page directory, the string conversions built on
 * them, and the usual primitives on zero-terminated UCS-2 strings.
 *
 * A code page value is a byte (0 to 255) or, for a double-byte character with lead byte L and
 * trail byte T, L * 256 + T; the character length follows the multibyte vectors (zelko/kanji.h).
 * Every code-page-to-UCS-2 table has 65536 entries (a single-byte-form file fills the first
 * 256, the rest are 0, "no mapping"); every UCS-2-to-code-page table has 65536 entries.
 * A pair that was never loaded gets the identity map on first use.
 */
#ifndef ZELKO_UTIL_UNISTR_H
#define ZELKO_UTIL_UNISTR_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The four map tables: null until their pair is first loaded or used. Both pointers of a pair
 * point to one shared block while the identity (default) map is installed. */
extern uint16_t *doscp_to_ucs2;
extern uint16_t *ucs2_to_doscp;
extern uint16_t *unixcp_to_ucs2;
extern uint16_t *ucs2_to_unixcp;

/* Units of a counted protocol string that the ring conversions read at most. */
#define MAX_UNISTRLEN 512

/* A counted UCS-2 string of the protocol layer: uni_str_len units follow in buffer (at most
 * 509 of them are read). The first two words are not read here. */
typedef struct {
  uint32_t uni_max_len;
  uint32_t offset;
  uint32_t uni_str_len;
  ucs2_char buffer[MAX_UNISTRLEN];
} unistr2_record;

/* The same shape with a byte length: buf_len bytes of data follow in buffer. */
typedef struct {
  uint32_t buf_max_len;
  uint32_t undoc;
  uint32_t buf_len;
  ucs2_char buffer[MAX_UNISTRLEN];
} buffer2_record;

/* Loads "unicode_map.NAME" from the code page directory into the pair *to_ucs2 / *from_ucs2,
 * replacing the pair's tables. Returns 1 when the file was loaded; on any failure (logged at
 * level 0, except an empty name) installs the identity map and returns 0. */
int load_unicode_map(const char *codepage, uint16_t **to_ucs2, uint16_t **from_ucs2);

/* Installs the identity map in the pair: one 65536-entry table shared by both pointers. Ends
 * the process abnormally when the table cannot be allocated. */
void default_unicode_map(uint16_t **to_ucs2, uint16_t **from_ucs2);

/* Loads the DOS pair for a client code page ("%03d": 850 -> "850", 37 -> "037"). Returns 1 when
 * the file was loaded, 0 when the identity map was installed instead. */
int load_dos_unicode_map(int codepage);

/* Loads the Unix pair for a character set name, upper-cased ("iso8859-1" -> "ISO8859-1", at
 * most 127 characters). Returns as load_dos_unicode_map. */
int load_unix_unicode_map(const char *unix_char_set);

/* Convert the NUL-terminated byte string src into UCS-2 at dst, whose size is given in bytes:
 * at most size / 2 - 1 units and a zero unit. A size below 2 writes nothing. A code page value
 * without a mapping (its table entry is 0) becomes U+FFFD, the replacement character, and the
 * conversion goes on: a name is never cut short. Returns dst. */
ucs2_char *dos_to_unicode(ucs2_char *dst, const char *src, size_t dst_len);
ucs2_char *unix_to_unicode(ucs2_char *dst, const char *src, size_t dst_len);

/* Convert the UCS-2 string src into bytes at dst (size in bytes, NUL included); a double-byte
 * value is written high byte first only when both bytes fit, and is passed over otherwise.
 * With the identity map, a unit of 0x100 or more becomes two bytes only when its high byte
 * is a lead byte of the current code page and its low byte is not 0, and 0x5F ("_", no
 * mapping) otherwise. A unit whose value would put a NUL into dst (an entry of 0, or a
 * double-byte value with a low byte of 0) is written as "_" too. A size of 0 writes nothing.
 * Returns dst. */
char *unicode_to_dos(char *dst, const ucs2_char *src, size_t dst_len);
char *unicode_to_unix(char *dst, const ucs2_char *src, size_t dst_len);

/* Writes the DOS string src as UCS-2 units, low byte first, into dst, which has room bytes: a
 * unit while more than 2 bytes of room are left, and with null_terminate a zero unit after
 * them (the units then leave the 2 bytes it needs; a room below 2 gets nothing). A value
 * without a mapping becomes U+FFFD, as in dos_to_unicode. Returns the number of bytes
 * written, terminator included. */
int dos_PutUniCode(char *dst, const char *src, size_t room, int null_terminate);

/* Writes the DOS string src as UCS-2 units, low byte first, into dst, which holds max units:
 * at most max - 2 units and a zero unit (a value without a mapping becomes U+FFFD, as in
 * dos_to_unicode). A null src writes only the zero unit; a null dst or a max of 0 writes
 * nothing. Returns the number of units written before the zero unit. */
int dos_struni2(char *dst, const char *src, size_t max);

/* UCS-2 to DOS (each unit as unicode_to_dos writes it, double-byte values high byte first)
 * into a ring of eight 1024-byte static buffers: a result stays valid until eight
 * more calls of the ring's operations. dos_unistr and dos_unistr2 stop at the zero unit or
 * once more than 1020 bytes are written; dos_unistrn2 (a ring of its own) also after len
 * units (nothing when len <= 0). */
char *dos_unistr(const ucs2_char *src);
char *dos_unistr2(const ucs2_char *src);
char *dos_unistrn2(const ucs2_char *src, int len);

/* Protocol records to DOS in the shared ring: stop at a zero unit or once at least B bytes are
 * written, B being the record's unit count (dos_unistr2_to_str) or byte count / 2 (the
 * buffer2 forms), at most 509. dos_buffer2_to_multistr writes a zero unit as a space and
 * only stops at the bound. */
char *dos_unistr2_to_str(const unistr2_record *str);
char *dos_buffer2_to_str(const buffer2_record *str);
char *dos_buffer2_to_multistr(const buffer2_record *str);

/* The first four data bytes as a little-endian 32-bit value when buf_len is 4, else 0. */
uint32_t buffer2_to_uint32(const buffer2_record *str);

/* Skips the UCS-2 string (little-endian units) at src within len bytes: returns the position
 * after its zero unit, or the end of the range (rounded up to a whole unit) when the range
 * holds no zero unit. Never reads outside the range. */
char *skip_unibuf(char *src, size_t len);

/* Copies src and its zero unit to dst; returns the number of units copied before it. */
int unistrcpy(ucs2_char *dst, const ucs2_char *src);

/* The number of units before the zero unit. */
size_t wstrlen(const ucs2_char *src);

/* Copies src into dst of size bytes, cut (and logged at level 0) to size / 2 - 1 units. A null
 * src gives an empty dst; a size below 2 writes nothing. Returns dst, or null (logged) when
 * dst is null. */
ucs2_char *safe_wstrcpy(ucs2_char *dest, const ucs2_char *src, size_t maxlength);

/* Appends src to dst of size bytes, cut (and logged at level 0) so that dst holds at most
 * size / 2 - 1 units. Returns dst, or null (logged) when dst is null. */
ucs2_char *safe_wstrcat(ucs2_char *dest, const ucs2_char *src, size_t maxlength);

/* The difference of the first unequal units (unsigned), 0 when equal; wstrncmp compares at
 * most len units. */
int wstrcmp(const ucs2_char *s1, const ucs2_char *s2);
int wstrncmp(const ucs2_char *s1, const ucs2_char *s2, size_t len);

/* The first occurrence of the pattern in s (s itself for an empty pattern), or null. */
ucs2_char *wstrstr(const ucs2_char *s1, const ucs2_char *s2);

/* The first / last unit equal to c, the terminator included in the scan, or null. */
ucs2_char *wstrchr(const ucs2_char *s, ucs2_char c);
ucs2_char *wstrrchr(const ucs2_char *s, ucs2_char c);

/* Splits s in place at the units of delim; with a null s continues from the saved position.
 * Returns the next token, or null when none is left. */
ucs2_char *wstrtok(ucs2_char *s1, const ucs2_char *s2);

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_UNISTR_H */
