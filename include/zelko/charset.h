/*
 * Code page tables: the client code page's case maps and its valid DOS name characters, the
 * maps upper_char_map, lower_char_map and dos_char_map of zelko/chartables.h (included here).
 * The case maps hold the ASCII defaults from the start; the valid-character map is empty until
 * charset_initialise runs.
 *
 * The case pairs of a client code page come from the file "codepage.NNN" ("%03d" of the
 * number) in the code page directory: a version word (1), the code page number (16 bits), the
 * length of the records in bytes (32 bits, file size - 8), then 4-byte records (lower-case
 * byte, upper-case byte, map-upper flag, map-lower flag), all little-endian; 8 to 1032 bytes.
 * A record whose two bytes are both 0 ends the list.
 */
#ifndef ZELKO_CHARSET_H
#define ZELKO_CHARSET_H

#include "zelko/chartables.h"
#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Sets the ASCII defaults: A-Z pair with a-z, letters, digits and ._^$~!#%&-{}()@'` valid. */
void charset_initialise(void);

/* Applies the client code page, on the first call only (later calls are logged at level 6 and
 * ignored): adds the case pairs of its code page file on top of the current maps, sets the
 * multibyte vectors and loads the DOS Unicode maps for it. When the file is missing or unfit,
 * code page 850 with its built-in table is used for all three. */
void codepage_initialise(int client_codepage);

/* Adds the "valid chars" setting: blank-separated tokens "a", "a:b", "0xe0" or "0xe0:0xc0"
 * (numbers in decimal, octal or hex). One value declares that byte valid; a pair also makes
 * the two bytes each other's lower- and upper-case forms. */
void add_char_string(const char *s);

ZELKO_END_DECLS

#endif /* ZELKO_CHARSET_H */
