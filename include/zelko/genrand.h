/*
 * Random bytes for challenges and keys.
 *
 * The generator seeds itself on first use: from the system's random device (or, when that
 * fails, the access times of the files in the device directory), the digests of the shadow
 * password file, the SMB password file and root's password field, the time and the process
 * number. Its output is an MD4 chain combined with the platform's pseudo-random generator,
 * and every byte of it is further XORed with bytes from the kernel's random source, so the
 * output is never weaker than the kernel's even when the seeding finds nothing.
 */
#ifndef ZELKO_GENRAND_H
#define ZELKO_GENRAND_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Fills the len bytes at out with random bytes (nothing for len <= 0). The generator is
 * seeded on its first call and again whenever reseed is non-zero; each reseed rebuilds the
 * chain from scratch and reseeds the platform generator. A process that forks must reseed
 * in the child before drawing bytes there. */
void generate_random_buffer(unsigned char *out, int len, int reseed);

ZELKO_END_DECLS

#endif /* ZELKO_GENRAND_H */
