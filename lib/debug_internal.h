// The debug log's settings record and reset. Internal: not installed.
#ifndef ZELKO_LIB_DEBUG_INTERNAL_H
#define ZELKO_LIB_DEBUG_INTERNAL_H

#include "zelko/types.h"

namespace zelko::log {

// The settings the log reads, handed over by the settings layer after every load: the values
// the accessors give at that moment (the log file name already substituted). Until then the
// unloaded values: nothing loaded (so every message gets a header), no file name, no size
// limit, no microseconds, process or user ids.
struct Settings {
  bool loaded = false;                 // a configuration is loaded
  pstring logfile = "";                // "log file"
  int max_log_size = 0;                // "max log size", KiB; 0 or less: no size check
  bool timestamp_logs = false;         // "timestamp logs"
  bool debug_hires_timestamp = false;  // "debug hires timestamp"
  bool debug_pid = false;              // "debug pid"
  bool debug_uid = false;              // "debug uid"
};

// Replaces the log's settings. The log file moves to a new name at the next reopen_logs.
void set_settings(const Settings &settings);

// Points the size check's last resort, the console ("/dev/console"), at another path; null or
// empty restores the console. For tests, which must not write to the machine's console.
void set_console(const char *path);

// Closes the log (never standard output) and returns every variable of the log, its line
// buffer, its pending signal notes and its settings to their state at program start.
void reset();

}  // namespace zelko::log

#endif  // ZELKO_LIB_DEBUG_INTERNAL_H
