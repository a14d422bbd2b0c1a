// Settings accessors. Until a configuration is loaded every accessor returns the unloaded
// value: strings empty, numbers 0, booleans false.

#include "zelko/loadparm.h"

namespace {
char empty_string[1] = "";
// Stand-in for the "client code page" setting until the configuration exists.
int client_code_page_stand_in = 0;
}

extern "C" int lp_loaded(void) { return 0; }
extern "C" char *lp_logfile(void) { return empty_string; }
extern "C" int lp_max_log_size(void) { return 0; }
extern "C" int lp_timestamp_logs(void) { return 0; }
extern "C" int lp_debug_hires_timestamp(void) { return 0; }
extern "C" int lp_debug_pid(void) { return 0; }
extern "C" int lp_debug_uid(void) { return 0; }
extern "C" int lp_client_code_page(void) { return client_code_page_stand_in; }
extern "C" void lp_set_client_code_page_for_tests(int cp) { client_code_page_stand_in = cp; }
