// General routines that several facilities share: logged reallocation, block duplication,
// zeroing release, and the host's own names.

#include "zelko/util.h"

#include <cstdlib>
#include <cstring>

#include "util_internal.h"
#include "zelko/debug.h"

// ---------------------------------------------------------------------------------------------
// The process-wide names the API names: the configuration stores global_myname, programs store
// global_myworkgroup. Reset by zelko::memory::reset.

pstring global_myname = "";
fstring global_myworkgroup = "";

// ---------------------------------------------------------------------------------------------

extern "C" void *Realloc(void *p, size_t size) {
  if (size == 0) {
    std::free(p);
    DEBUG(5, ("Realloc asked for 0 bytes\n"));
    return nullptr;
  }
  void *resized = p == nullptr ? std::malloc(size) : std::realloc(p, size);
  if (resized == nullptr) {
    DEBUG(0, ("Memory allocation error: failed to expand to %d bytes\n", static_cast<int>(size)));
  }
  return resized;
}

extern "C" void *memdup(const void *p, size_t size) {
  void *copy = std::malloc(size == 0 ? 1 : size);
  if (copy == nullptr) return nullptr;
  if (p != nullptr && size != 0) std::memcpy(copy, p, size);
  return copy;
}

extern "C" void zero_free(void *p, size_t size) {
  if (p == nullptr) return;
  // volatile so the clearing of a secret is not optimised away before the free.
  auto *bytes = static_cast<volatile unsigned char *>(p);
  for (size_t i = 0; i < size; i++)
    bytes[i] = 0;
  std::free(p);
}

namespace zelko::memory {

void reset() {
  global_myname[0] = '\0';
  global_myworkgroup[0] = '\0';
}

}  // namespace zelko::memory
