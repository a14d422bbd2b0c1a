/*
 * General routines shared by the library's facilities: logged reallocation, block
 * duplication and zeroing release, and the process-wide names of this host.
 */
#ifndef ZELKO_UTIL_H
#define ZELKO_UTIL_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* Resizes p (or allocates when p is null) to size bytes, keeping its contents. Size 0 frees p
 * and returns null (logged at level 5). On failure logs at level 0 and returns null; p is
 * then still valid and still the caller's. */
void *Realloc(void *p, size_t size);

/* A malloc'ed copy of size bytes of p (caller frees), or null when memory ran out. */
void *memdup(const void *p, size_t size);

/* Overwrites size bytes of p with zeros, then frees it. Null p is allowed. */
void zero_free(void *p, size_t size);

/* This machine's NetBIOS name; empty until the configuration stores it. */
extern pstring global_myname;
/* The workgroup name; empty until a program stores it. */
extern fstring global_myworkgroup;

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_H */
