/* Placeholder: filled in with the facility's declarations. */
#ifndef ZELKO_UTIL_SID_H
#define ZELKO_UTIL_SID_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

ZELKO_END_DECLS

#endif /* ZELKO_UTIL_SID_H */
