// Test helper: services for the tests of the accessors and of substitution, until the
// facility's own operations create them. Each added service starts as a copy of the default
// service; the library's reset releases it.
#ifndef ZELKO_TESTS_PARAM_SERVICES_H
#define ZELKO_TESTS_PARAM_SERVICES_H

#include <cstdlib>

#include "../../param/loadparm_internal.h"
#include "zelko/util_str.h"

namespace zelko_test {

// Adds a service named name whose values are the default service's (each string a copy of
// its own) and returns its number.
inline int add_service(const char *name) {
  using namespace zelko::parameters;
  auto *service = static_cast<service_settings *>(std::malloc(sizeof(service_settings)));
  *service = sDefault;
  service->service_name = nullptr;
  service->copy_allowed = nullptr;
  for (int i = 0; parm_table[i].name != nullptr; i++) {
    const parm_entry &entry = parm_table[i];
    if (entry.scope != PARM_SCOPE_LOCAL || !is_heap_string(entry.kind)) continue;
    if (i > 0 && entry.storage == parm_table[i - 1].storage) continue;
    const auto offset = static_cast<char *>(entry.storage) - reinterpret_cast<char *>(&sDefault);
    auto **field = reinterpret_cast<char **>(reinterpret_cast<char *>(service) + offset);
    const char *shared = *field;
    *field = nullptr;
    if (shared != nullptr) string_init(field, shared);
  }
  string_set(&service->service_name, name);
  service->valid = true;
  ServicePtrs = static_cast<service_settings **>(
      std::realloc(ServicePtrs, sizeof(service_settings *) * (iNumServices + 1)));
  ServicePtrs[iNumServices] = service;
  return iNumServices++;
}

}  // namespace zelko_test

#endif  // ZELKO_TESTS_PARAM_SERVICES_H
