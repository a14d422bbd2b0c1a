/*
 * The MD4 message digest of RFC 1320.
 *
 * The digest is 16 bytes: the four state words, each least significant byte first. The
 * message length is counted in 64 bits, so every length an int can hold gives the standard
 * digest.
 */
#ifndef ZELKO_MD4_H
#define ZELKO_MD4_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Writes the MD4 digest of the n bytes at in to the 16 bytes at out. in may be null when n
 * is 0; a negative n counts as 0. The call allocates nothing, and the state, the block and
 * the padding buffer it used are cleared before it returns. */
void mdfour(unsigned char *out, const unsigned char *in, int n);

ZELKO_END_DECLS

#endif /* ZELKO_MD4_H */
