// Unix and DOS character set translation. Until a character set is named the translation is
// the identity.

#include "zelko/charcnv.h"

#include "zelko/util_str.h"

namespace {
pstring cvtbuf;
}

extern "C" char *unix2dos_format(char *str, int overwrite) {
  if (overwrite || str == nullptr) return str;
  return safe_strcpy(cvtbuf, str, sizeof(cvtbuf) - 1);
}

extern "C" char *dos2unix_format(char *str, int overwrite) {
  if (overwrite || str == nullptr) return str;
  return safe_strcpy(cvtbuf, str, sizeof(cvtbuf) - 1);
}
