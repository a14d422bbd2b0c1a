/* Placeholder: filled in with the facility's declarations. */
#ifndef ZELKO_ORV_CACHE_H
#define ZELKO_ORV_CACHE_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

ZELKO_END_DECLS

#endif /* ZELKO_ORV_CACHE_H */
