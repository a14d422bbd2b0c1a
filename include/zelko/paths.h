/*
 * The directories fixed when the library is built. They derive from the installation prefix
 * (default "/usr/local/zelko"), so an installed library finds its own data.
 */
#ifndef ZELKO_PATHS_H
#define ZELKO_PATHS_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* The installation prefix, e.g. "/usr/local/zelko". */
const char *zelko_prefix(void);

/* The code page directory holding the "codepage.NNN" and "unicode_map.NAME" files; by default
 * "<prefix>/lib/codepages". */
const char *zelko_codepage_dir(void);

/* Points the library at another code page directory (a copy is kept; null restores the
 * built-in one). For tests and tools that work on a tree that is not installed. */
void zelko_set_codepage_dir(const char *dir);

ZELKO_END_DECLS

#endif /* ZELKO_PATHS_H */
