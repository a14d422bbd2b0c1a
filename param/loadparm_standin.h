// Stand-in values behind the public settings accessors until the configuration file can be
// loaded; nothing writes them, so every accessor answers with its unloaded value. Code that
// depends on a setting (the log's size check, the code page 932 rules) reads its facility's own
// settings record instead, which the tests set through the facility's set_settings.
#ifndef ZELKO_PARAM_LOADPARM_STANDIN_H
#define ZELKO_PARAM_LOADPARM_STANDIN_H

#include "zelko/types.h"

namespace zelko::standin {

struct Settings {
  bool loaded = false;
  pstring logfile = "";
  int max_log_size = 0;  // KiB
  bool timestamp_logs = false;
  bool debug_hires_timestamp = false;
  bool debug_pid = false;
  bool debug_uid = false;
  int client_code_page = 0;
  pstring interfaces = "";
};

// The process-wide stand-in values, all unloaded at start.
Settings &settings();

}  // namespace zelko::standin

#endif  // ZELKO_PARAM_LOADPARM_STANDIN_H
