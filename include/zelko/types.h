/*
 * Shared types of the Zelko runtime library: the fixed-size string buffers, the UCS-2 code
 * unit, and the markers that give every public declaration C linkage.
 *
 * Truth values throughout the API are plain ints: 0 is false, 1 is true, and any non-zero
 * value counts as true.
 */
#ifndef ZELKO_TYPES_H
#define ZELKO_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZELKO_BEGIN_DECLS extern "C" {
#define ZELKO_END_DECLS }
#else
#define ZELKO_BEGIN_DECLS
#define ZELKO_END_DECLS
#endif

#if defined(__GNUC__) || defined(__clang__)
#define ZELKO_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define ZELKO_NORETURN __attribute__((noreturn))
#else
#define ZELKO_PRINTF(fmt, first)
#define ZELKO_NORETURN
#endif

/* A buffer for paths, lines and long texts; fill it with the limit 1023. */
#define PSTRING_LEN 1024
typedef char pstring[PSTRING_LEN];

/* A buffer for names and short texts; fill it with the limit 127. */
#define FSTRING_LEN 128
typedef char fstring[FSTRING_LEN];

/* One UCS-2 code unit; UCS-2 strings end with a 0 unit. */
typedef uint16_t ucs2_char;

#endif /* ZELKO_TYPES_H */
