/*
 * Unix and DOS character set translation: the byte-for-byte tables between the client's DOS
 * code page and the host's character set.
 */
#ifndef ZELKO_CHARCNV_H
#define ZELKO_CHARCNV_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Translates host bytes to client bytes (unix2dos) or back (dos2unix). With overwrite
 * non-zero the string is translated in place and returned; otherwise the result is in a
 * static buffer overwritten by the next call. */
char *unix2dos_format(char *str, int overwrite);
char *dos2unix_format(char *str, int overwrite);

ZELKO_END_DECLS

#endif /* ZELKO_CHARCNV_H */
