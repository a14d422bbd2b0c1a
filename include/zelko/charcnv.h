/*
 * Unix and DOS character set translation: the byte-for-byte tables between the client's DOS
 * code page and the host's character set. Bytes 0x00-0x7F always translate to themselves; a
 * byte 0x80-0xFF that the selected set does not pair translates to 0x1A, so no translated
 * byte is ever 0. Until a character set is named both directions are the identity.
 */
#ifndef ZELKO_CHARCNV_H
#define ZELKO_CHARCNV_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Selects the tables for a Unix character set, compared ignoring case: "iso8859-1" (to code
 * page 437 look-alikes when codepage is 437, else to code page 850), "iso8859-2" (852),
 * "iso8859-5" (866), "iso8859-7" (737), "koi8-r" (866) or "roman8" (850). Any other name is
 * logged at level 0 ("unrecognized character set %s\n") and leaves the tables as they are.
 * Either way, then loads the Unix Unicode maps of that name (load_unix_unicode_map). */
void interpret_character_set(const char *str, int codepage);

/* Translates host bytes to client bytes (unix2dos) or back (dos2unix). With overwrite
 * non-zero the string is translated in place and returned; otherwise at most 1023 bytes are
 * translated into a static buffer that the next such call overwrites, and it is returned. */
char *unix2dos_format(char *str, int overwrite);
char *dos2unix_format(char *str, int overwrite);

ZELKO_END_DECLS

#endif /* ZELKO_CHARCNV_H */
