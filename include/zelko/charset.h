/*
 * Code page tables: the client code page's case maps and its valid DOS name characters.
 * Each map has 256 entries indexed by an unsigned byte and is zero-filled until
 * charset_initialise runs.
 */
#ifndef ZELKO_CHARSET_H
#define ZELKO_CHARSET_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* dos_char_map[b] is 1 when b is a valid DOS name character. */
extern unsigned char *dos_char_map;
/* upper_char_map[b] is the upper-case form of b (b itself when it has none). */
extern unsigned char *upper_char_map;
/* lower_char_map[b] is the lower-case form of b (b itself when it has none). */
extern unsigned char *lower_char_map;

/* Sets the ASCII defaults: A-Z pair with a-z, letters, digits and ._^$~!#%&-{}()@'` valid. */
void charset_initialise(void);

ZELKO_END_DECLS

#endif /* ZELKO_CHARSET_H */
