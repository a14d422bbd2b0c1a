/* Placeholder: filled in with the facility's declarations. */
#ifndef ZELKO_BITMAP_H
#define ZELKO_BITMAP_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

ZELKO_END_DECLS

#endif /* ZELKO_BITMAP_H */
