// The private steps of the code page tables, shared with the tests and fuzz targets of this
// facility (they are no part of the public API), and the facility's reset.
#ifndef ZELKO_LIB_CHARSET_INTERNAL_H
#define ZELKO_LIB_CHARSET_INTERNAL_H

#include <span>

namespace zelko::codepages {

// A code page record: lower-case byte, upper-case byte, map-upper flag, map-lower flag (the
// fields of codepage_format.h). A list ends at the first record whose two bytes are both 0.
using codepage_p = unsigned char[4];

// The built-in list of code page 850, end record included.
std::span<const codepage_p> builtin_codepage_850();

// Reads "codepage.NNN" from the code page directory. Returns a malloc'ed list ending with a
// zero record (the caller frees it), or null after logging why.
codepage_p *load_client_codepage(int client_codepage);

// Declares lower and upper valid DOS characters and, as the flags say, case partners.
void add_dos_char(int lower, int map_upper, int upper, int map_lower);

// Adds every record of a list up to its end record (add_dos_char for each).
void add_records(const codepage_p *list);

// Forgets the code page that codepage_initialise chose, so that the next call acts again.
// The maps themselves belong to the character tables (zelko::chartables::reset).
void reset();

}  // namespace zelko::codepages

#endif  // ZELKO_LIB_CHARSET_INTERNAL_H
