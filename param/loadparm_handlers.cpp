// The special handlers that the parameter table names. The configuration loading gives each its
// whole work (switching code pages and character sets, reading included files, copying
// services, importing the environment); until it does, each handler stores the value as its
// parameter's kind would, so that a setting made through the table still lands in its field.

#include <cstdlib>

#include "loadparm_internal.h"
#include "zelko/util_str.h"

namespace zelko::parameters {
namespace {

constexpr size_t kPstringLimit = sizeof(pstring) - 1;

// The parsing of PARM_STRING: the value becomes the field's heap string.
int store_string(const char *value, void *storage) {
  string_set(static_cast<char **>(storage), value);
  return 1;
}

}  // namespace

int handle_coding_system(const char *value, void *storage) {
  return store_string(value, storage);
}

int handle_client_code_page(const char *value, void *storage) {
  *static_cast<int *>(storage) = std::atoi(value);
  return 1;
}

// PARM_UPPER_BUFFER_STRING: the value, cut to a pstring, in upper case.
int handle_netbios_name(const char *value, void *storage) {
  char *name = static_cast<char *>(storage);
  safe_strcpy(name, value, kPstringLimit);
  strupper(name);
  return 1;
}

int handle_character_set(const char *value, void *storage) {
  return store_string(value, storage);
}

int handle_valid_chars(const char *value, void *storage) {
  return store_string(value, storage);
}

int handle_copy(const char *value, void *storage) {
  return store_string(value, storage);
}

int handle_include(const char *value, void *storage) {
  return store_string(value, storage);
}

int handle_source_env(const char *value, void *storage) {
  return store_string(value, storage);
}

}  // namespace zelko::parameters
