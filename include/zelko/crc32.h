/*
 * CRC-32 of a buffer: the ISO 3309 checksum with the reflected polynomial 0xEDB88320, an
 * initial value of 0xFFFFFFFF and all bits inverted at the end (the checksum of PNG and of
 * the common compression formats).
 */
#ifndef ZELKO_CRC32_H
#define ZELKO_CRC32_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Returns the CRC-32 of the count bytes at buffer (0 for count 0, when buffer may be null).
 * Logs the value at level 10. The work is done with carry-less multiplication where the
 * processor offers it, chosen once on the first call; the result never depends on that. */
uint32_t crc32_calc_buffer(const char *buffer, uint32_t count);

ZELKO_END_DECLS

#endif /* ZELKO_CRC32_H */
