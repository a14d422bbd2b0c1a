// Settings accessors. Until a configuration is loaded every accessor returns the unloaded
// value: strings empty, numbers 0, booleans false. The values come from the stand-in record
// of loadparm_standin.h until the parameter table lands. The facilities below the settings
// layer never call these accessors: they read the records handed to them (see ARCHITECTURE.md).

#include "zelko/loadparm.h"

#include "loadparm_standin.h"

namespace {
// Constant-initialised, so reading a setting costs no first-use check: the accessors sit on
// the hot path of every case-blind comparison.
constinit zelko::standin::Settings values{};

const zelko::standin::Settings &current() {
  return values;
}
}  // namespace

namespace zelko::standin {
Settings &settings() {
  return values;
}
}  // namespace zelko::standin

extern "C" int lp_loaded(void) {
  return current().loaded;
}
extern "C" char *lp_logfile(void) {
  return const_cast<char *>(current().logfile);
}
extern "C" int lp_max_log_size(void) {
  return current().max_log_size;
}
extern "C" int lp_timestamp_logs(void) {
  return current().timestamp_logs;
}
extern "C" int lp_debug_hires_timestamp(void) {
  return current().debug_hires_timestamp;
}
extern "C" int lp_debug_pid(void) {
  return current().debug_pid;
}
extern "C" int lp_debug_uid(void) {
  return current().debug_uid;
}
extern "C" int lp_client_code_page(void) {
  return current().client_code_page;
}
extern "C" char *lp_interfaces(void) {
  return const_cast<char *>(current().interfaces);
}
