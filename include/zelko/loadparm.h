/*
 * Settings accessors. Every setting is read through lp_<name>(). Before a configuration is
 * loaded they return the unloaded values: strings empty, numbers 0, booleans false.
 * String results belong to the library (never free them).
 */
#ifndef ZELKO_LOADPARM_H
#define ZELKO_LOADPARM_H

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

int lp_loaded(void);
char *lp_logfile(void);
int lp_max_log_size(void);
int lp_timestamp_logs(void);
int lp_debug_hires_timestamp(void);
int lp_debug_pid(void);
int lp_debug_uid(void);
int lp_client_code_page(void);
char *lp_interfaces(void);

ZELKO_END_DECLS

#endif /* ZELKO_LOADPARM_H */
