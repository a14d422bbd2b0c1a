/*
 * Formatting into a bounded buffer.
 */
#ifndef ZELKO_SLPRINTF_H
#define ZELKO_SLPRINTF_H

#include <stdarg.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Formats into str, which holds n + 1 bytes: at most n - 1 characters of text are stored,
 * NUL-terminated. Returns the full text's length when it has fewer than n characters;
 * otherwise (text cut) or when formatting fails, writes a NUL at index n and returns -1.
 * A negative n writes nothing and returns -1. Callers pass sizeof(buffer) - 1. */
int vslprintf(char *str, int n, const char *format, va_list ap) ZELKO_PRINTF(3, 0);
int slprintf(char *str, int n, const char *format, ...) ZELKO_PRINTF(3, 4);

ZELKO_END_DECLS

#endif /* ZELKO_SLPRINTF_H */
