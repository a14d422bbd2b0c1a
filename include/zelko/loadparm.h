/*
 * Settings: the parameter table and the accessors through which every setting is read.
 *
 * Every setting lives in the global settings or in a service's settings; a service that does
 * not set a per-service parameter (and every number that names no service) reads the default
 * service's value. Accessors are named lp_ and the setting. Before a configuration is loaded
 * they return the unloaded values: global strings empty, global numbers 0, booleans false,
 * per-service values those of the default service.
 *
 * String results. Every string accessor copies the setting into a new piece of one
 * process-wide pool, removes double quotes at both ends and expands its percent escapes
 * (standard_sub_basic, zelko/util_sub.h) before returning it; the result may be changed in
 * place (at least 1024 bytes are writable) and stays valid until lp_talloc_free. The pool only
 * grows: a program that keeps running must call lp_talloc_free where it holds no accessor
 * result any more (a server after each request it serves, a checker after each service it
 * prints), or it grows without bound. When the pool cannot grow, string accessors return
 * null. No accessor logs or changes a setting.
 */
#ifndef ZELKO_LOADPARM_H
#define ZELKO_LOADPARM_H

#include <stdio.h>

#include "zelko/types.h"

ZELKO_BEGIN_DECLS

/* ---- The parameter table. ---- */

/* The kind of a parameter: how its value is stored, parsed, printed, compared and copied. */
typedef enum parm_kind {
  PARM_BOOLEAN = 0,             /* int, 0 or 1 */
  PARM_INVERTED_BOOLEAN = 1,    /* int holding the opposite of the word written */
  PARM_CHAR = 2,                /* one char */
  PARM_INTEGER = 3,             /* int, read as decimal */
  PARM_OCTAL = 4,               /* int, read as octal */
  PARM_STRING = 5,              /* char *, a heap string owned by the setting */
  PARM_UPPER_STRING = 6,        /* as PARM_STRING, stored in upper case */
  PARM_BUFFER_STRING = 7,       /* pstring owned by the setting */
  PARM_UPPER_BUFFER_STRING = 8, /* as PARM_BUFFER_STRING, stored in upper case */
  PARM_ENUM = 9,                /* int, one of the entry's choices */
  PARM_SEPARATOR = 10           /* no value: a heading for listings */
} parm_kind;

/* Where a parameter is stored. */
typedef enum parm_scope {
  PARM_SCOPE_LOCAL = 0,    /* in every service (and the default service) */
  PARM_SCOPE_GLOBAL = 1,   /* once for the process */
  PARM_SCOPE_SEPARATOR = 2 /* a separator entry */
} parm_scope;

/* Attribute bits of an entry. Only DEPRECATED and DOS_STRING change what the library does; the
 * others are marks for listing tools. */
enum {
  PARM_FLAG_BASIC = 0x01,      /* a basic parameter */
  PARM_FLAG_SHARE = 0x02,      /* a parameter of file shares */
  PARM_FLAG_PRINT = 0x04,      /* a printing parameter */
  PARM_FLAG_GLOBAL = 0x08,     /* a further listing mark */
  PARM_FLAG_DEPRECATED = 0x10, /* setting it logs a warning; dumps leave it out */
  PARM_FLAG_HIDE = 0x20,       /* an internal parameter */
  PARM_FLAG_DOS_STRING = 0x40  /* the text is converted to the DOS code page when set */
};

/* One choice of an enumerated parameter; a list ends with a choice whose text is null. */
typedef struct parm_choice {
  int value;
  const char *text;
} parm_choice;

/* The value an entry had when the defaults were saved, by its kind: integer for numbers,
 * octal and enumerated values, boolean for both boolean kinds, character, or a heap copy of
 * the text for the string kinds. */
typedef union parm_saved_default {
  int integer;
  int boolean;
  char character;
  char *string;
} parm_saved_default;

/* One entry of the parameter table. Entries that share one storage (synonyms) follow the
 * first entry of their run directly. */
typedef struct parm_entry {
  const char *name; /* as the configuration file writes it; null ends the table */
  parm_kind kind;
  parm_scope scope;
  /* The value: a global setting, the default service's field for a per-service parameter
   * (the same field of a service is found with lp_local_ptr), or a process-wide variable;
   * null for separators. */
  void *storage;
  /* Called instead of the kind's parsing when the parameter is set, with the value text and
   * the storage to set; returns a truth value. Null for most entries. */
  int (*handler)(const char *value, void *storage);
  const parm_choice *choices; /* PARM_ENUM only, else null */
  unsigned attributes;        /* PARM_FLAG_ bits */
  parm_saved_default saved_default;
} parm_entry;

/* Hands out the entries of the table one by one for listings. *cursor is the caller's index
 * into the table, 0 to start; each call moves it past the entry returned. With snum -1 it
 * returns every separator and each parameter (of either scope) that has storage, whose name
 * does not begin with '-' and that is the first of its run of synonyms. With the number of a
 * service it returns every separator and each such per-service parameter, only those whose
 * value in the service differs from the default service's unless all is non-zero (any other
 * number, naming no service, reads the default service). Null at the end of the table. The
 * entries belong to the library. */
parm_entry *lp_next_parameter(int snum, int *cursor, int all);

/* The address of the field that a per-service entry's storage (a field of the default
 * service) names, inside service snum; storage itself (the default service's field) when snum
 * names no service. A string field may hold a text shared with other services (an empty text,
 * or a default a service has not set): replace it with string_set, never write into it. */
void *lp_local_ptr(int snum, void *storage);

/* ---- Settings stored in variables of their own, read by the programs directly. ---- */

/* "keepalive": seconds between keepalives; 300 at start. */
extern int keepalive;
/* "socket options": the options for set_socket_options; "TCP_NODELAY" at start and after
 * every load that does not set it. */
extern pstring user_socket_options;
/* "getwd cache": whether the working directory is cached; 1 at start. The file calls define
 * and read it (zelko/doscalls.h). */
extern int use_getwd_cache;

/* ---- The state of the settings. ---- */

/* 1 once a configuration load has completed (successfully or not), else 0. */
int lp_loaded(void);

/* Releases the pool of string results: every string an accessor returned before becomes
 * invalid. The next string accessor starts a new pool. The library never calls it itself. */
void lp_talloc_free(void);

/* ---- Global strings: a pool string (see above), or null when the pool cannot grow. ---- */

char *lp_logfile(void);            /* "log file" */
char *lp_cmdshim(void);            /* "cmdshim" */
char *lp_configfile(void);         /* "config file" */
char *lp_smb_passwd_file(void);    /* "smb passwd file" */
char *lp_serverstring(void);       /* "server string" */
char *lp_printcapname(void);       /* "printcap name" */
char *lp_lockdir(void);            /* "lock directory" */
char *lp_rootdir(void);            /* "root directory" */
char *lp_source_environment(void); /* "source environment" */
char *lp_defaultservice(void);     /* "default service" */
char *lp_msg_command(void);        /* "message command" */
char *lp_dfree_command(void);      /* "dfree command" */
char *lp_hosts_equiv(void);        /* "hosts equiv" */
char *lp_auto_services(void);      /* "auto services" */
char *lp_passwd_program(void);     /* "passwd program" */
char *lp_passwd_chat(void);        /* "passwd chat" */
char *lp_passwordserver(void);     /* "password server" */
char *lp_name_resolve_order(void); /* "name resolve order" */
char *lp_workgroup(void);          /* "workgroup" */
char *lp_username_map(void);       /* "username map" */
char *lp_logon_script(void);       /* "logon script" */
char *lp_logon_path(void);         /* "logon path" */
char *lp_logon_drive(void);        /* "logon drive" */
char *lp_logon_home(void);         /* "logon home" */
char *lp_remote_announce(void);    /* "remote announce" */
char *lp_remote_browse_sync(void); /* "remote browse sync" */
char *lp_wins_server(void);        /* "wins server" */
char *lp_interfaces(void);         /* "interfaces" */
char *lp_socket_address(void);     /* "socket address" */
char *lp_nis_home_map_name(void);  /* "homedir map" */
char *lp_netbios_aliases(void);    /* "netbios aliases" */
char *lp_driverfile(void);         /* "printer driver file" */
char *lp_panic_action(void);       /* "panic action" */
char *lp_adduser_script(void);     /* "add user script" */
char *lp_deluser_script(void);     /* "delete user script" */
char *lp_wins_hook(void);          /* "wins hook" */
char *lp_domain_groups(void);      /* "domain groups" */
char *lp_domain_admin_group(void); /* "domain admin group" */
char *lp_domain_guest_group(void); /* "domain guest group" */
char *lp_domain_admin_users(void); /* "domain admin users" */
char *lp_domain_guest_users(void); /* "domain guest users" */

/* ---- Global numbers, truth values and enumerated values. ---- */

int lp_dns_proxy(void);             /* "dns proxy" */
int lp_wins_support(void);          /* "wins support" */
int lp_we_are_a_wins_server(void);  /* "wins support" */
int lp_wins_proxy(void);            /* "wins proxy" */
int lp_local_master(void);          /* "local master" */
int lp_domain_master(void);         /* "domain master" */
int lp_domain_logons(void);         /* "domain logons" */
int lp_preferred_master(void);      /* "preferred master" */
int lp_load_printers(void);         /* "load printers" */
int lp_use_rhosts(void);            /* "use rhosts" */
int lp_readprediction(void);        /* "read prediction" */
int lp_readbmpx(void);              /* "read bmpx" */
int lp_readraw(void);               /* "read raw" */
int lp_writeraw(void);              /* "write raw" */
int lp_null_passwords(void);        /* "null passwords" */
int lp_strip_dot(void);             /* "strip dot" */
int lp_encrypted_passwords(void);   /* "encrypt passwords" */
int lp_update_encrypted(void);      /* "update encrypted" */
int lp_syslog_only(void);           /* "syslog only" */
int lp_timestamp_logs(void);        /* "debug timestamp" */
int lp_debug_hires_timestamp(void); /* "debug hires timestamp" */
int lp_debug_pid(void);             /* "debug pid" */
int lp_debug_uid(void);             /* "debug uid" */
int lp_browse_list(void);           /* "browse list" */
int lp_unix_realname(void);         /* "unix realname" */
int lp_nis_home_map(void);          /* "NIS homedir" */
int lp_bind_interfaces_only(void);  /* "bind interfaces only" */
int lp_unix_password_sync(void);    /* "unix password sync" */
int lp_passwd_chat_debug(void);     /* "passwd chat debug" */
int lp_ole_locking_compat(void);    /* "ole locking compatibility" */
int lp_nt_smb_support(void);        /* "nt smb support" */
int lp_nt_pipe_support(void);       /* "nt pipe support" */
int lp_nt_acl_support(void);        /* "nt acl support" */
int lp_stat_cache(void);            /* "stat cache" */
int lp_allow_trusted_domains(void); /* "allow trusted domains" */
int lp_restrict_anonymous(void);    /* "restrict anonymous" */
int lp_os_level(void);              /* "os level" */
int lp_max_ttl(void);               /* "max ttl" */
int lp_max_wins_ttl(void);          /* "max wins ttl" */
int lp_min_wins_ttl(void);          /* "min wins ttl" */
int lp_max_log_size(void);          /* "max log size", KiB */
int lp_max_open_files(void);        /* "max open files" */
int lp_maxxmit(void);               /* "max xmit" */
int lp_maxmux(void);                /* "max mux" */
int lp_passwordlevel(void);         /* "password level" */
int lp_usernamelevel(void);         /* "username level" */
int lp_readsize(void);              /* "read size" */
int lp_shmem_size(void);            /* "shared mem size" */
int lp_deadtime(void);              /* "deadtime" */
int lp_maxprotocol(void);      /* "protocol": 5 NT1, 4 LANMAN2, 3 LANMAN1, 2 COREPLUS, 1 CORE */
int lp_security(void);         /* "security": 0 SHARE, 1 USER, 2 SERVER, 3 DOMAIN */
int lp_maxdisksize(void);      /* "max disk size" */
int lp_lpqcachetime(void);     /* "lpq cache time" */
int lp_syslog(void);           /* "syslog" */
int lp_client_code_page(void); /* "client code page" */
int lp_lm_announce(void);      /* "lm announce": 0 False, 1 True, 2 Auto */
int lp_lm_interval(void);      /* "lm interval" */
int lp_machine_password_timeout(void); /* "machine password timeout" */
int lp_change_notify_timeout(void);    /* "change notify timeout" */
int lp_stat_cache_size(void);          /* "stat cache size" */
int lp_map_to_guest(void);             /* "map to guest": 0 Never, 1 Bad User, 2 Bad Password */
int lp_min_passwd_length(void);        /* "min password length" */
int lp_oplock_break_wait_time(void);   /* "oplock break wait time" */

/* ---- Per-service strings: the service's text when snum is a service (0 or above,
 * below the number of services and not removed) whose field is set, else the default service's
 * (empty when that is not set either); a pool string (see above), or null when the pool cannot
 * grow. ---- */

char *lp_servicename(int snum);        /* the service's name (the section name) */
char *lp_pathname(int snum);           /* "path" */
char *lp_preexec(int snum);            /* "preexec" */
char *lp_postexec(int snum);           /* "postexec" */
char *lp_rootpreexec(int snum);        /* "root preexec" */
char *lp_rootpostexec(int snum);       /* "root postexec" */
char *lp_dontdescend(int snum);        /* "dont descend" */
char *lp_username(int snum);           /* "username" */
char *lp_guestaccount(int snum);       /* "guest account" */
char *lp_invalid_users(int snum);      /* "invalid users" */
char *lp_valid_users(int snum);        /* "valid users" */
char *lp_admin_users(int snum);        /* "admin users" */
char *lp_printcommand(int snum);       /* "print command" */
char *lp_lpqcommand(int snum);         /* "lpq command" */
char *lp_lprmcommand(int snum);        /* "lprm command" */
char *lp_lppausecommand(int snum);     /* "lppause command" */
char *lp_lpresumecommand(int snum);    /* "lpresume command" */
char *lp_queuepausecommand(int snum);  /* "queuepause command" */
char *lp_queueresumecommand(int snum); /* "queueresume command" */
char *lp_printername(int snum);        /* "printer" */
char *lp_printerdriver(int snum);      /* "printer driver" */
char *lp_hostsallow(int snum);         /* "hosts allow" */
char *lp_hostsdeny(int snum);          /* "hosts deny" */
char *lp_magicscript(int snum);        /* "magic script" */
char *lp_magicoutput(int snum);        /* "magic output" */
char *lp_comment(int snum);            /* "comment" */
char *lp_force_user(int snum);         /* "force user" */
char *lp_force_group(int snum);        /* "force group" */
char *lp_readlist(int snum);           /* "read list" */
char *lp_writelist(int snum);          /* "write list" */
char *lp_fstype(int snum);             /* "fstype" */
char *lp_mangled_map(int snum);        /* "mangled map" */
char *lp_veto_files(int snum);         /* "veto files" */
char *lp_hide_files(int snum);         /* "hide files" */
char *lp_veto_oplocks(int snum);       /* "veto oplock files" */
char *lp_driverlocation(int snum);     /* "printer driver location" */

/* ---- Per-service numbers, truth values, enumerated values and the character: the
 * service's value when snum is a service, else the default service's. ---- */

int lp_preexec_close(int snum);           /* "preexec close" */
int lp_rootpreexec_close(int snum);       /* "root preexec close" */
int lp_revalidate(int snum);              /* "revalidate" */
int lp_casesensitive(int snum);           /* "case sensitive" */
int lp_preservecase(int snum);            /* "preserve case" */
int lp_shortpreservecase(int snum);       /* "short preserve case" */
int lp_casemangle(int snum);              /* "mangle case" */
int lp_status(int snum);                  /* "status" */
int lp_hide_dot_files(int snum);          /* "hide dot files" */
int lp_browseable(int snum);              /* "browseable" */
int lp_readonly(int snum);                /* "read only" (the opposite of "writeable") */
int lp_no_set_dir(int snum);              /* 1 when "set directory" is false */
int lp_guest_ok(int snum);                /* "guest ok" */
int lp_guest_only(int snum);              /* "guest only" */
int lp_print_ok(int snum);                /* "printable" */
int lp_postscript(int snum);              /* "postscript" */
int lp_map_hidden(int snum);              /* "map hidden" */
int lp_map_archive(int snum);             /* "map archive" */
int lp_locking(int snum);                 /* "locking" */
int lp_strict_locking(int snum);          /* "strict locking" */
int lp_share_modes(int snum);             /* "share modes" */
int lp_oplocks(int snum);                 /* "oplocks" */
int lp_level2_oplocks(int snum);          /* "level2 oplocks" */
int lp_onlyuser(int snum);                /* "only user" */
int lp_manglednames(int snum);            /* "mangled names" */
int lp_widelinks(int snum);               /* "wide links" */
int lp_symlinks(int snum);                /* "follow symlinks" */
int lp_syncalways(int snum);              /* "sync always" */
int lp_strict_sync(int snum);             /* "strict sync" */
int lp_map_system(int snum);              /* "map system" */
int lp_delete_readonly(int snum);         /* "delete readonly" */
int lp_fake_oplocks(int snum);            /* "fake oplocks" */
int lp_recursive_veto_delete(int snum);   /* "delete veto files" */
int lp_dos_filetimes(int snum);           /* "dos filetimes" */
int lp_dos_filetime_resolution(int snum); /* "dos filetime resolution" */
int lp_fake_dir_create_times(int snum);   /* "fake directory create times" */
int lp_blocking_locks(int snum);          /* "blocking locks" */
int lp_inherit_perms(int snum);           /* "inherit permissions" */
int lp_create_mask(int snum);             /* "create mask" */
int lp_force_create_mode(int snum);       /* "force create mode" */
int lp_dir_mask(int snum);                /* "directory mask" */
int lp_force_dir_mode(int snum);          /* "force directory mode" */
int lp_max_connections(int snum);         /* "max connections" */
int lp_defaultcase(int snum);             /* "default case": 0 lower, 1 upper */
int lp_minprintspace(int snum);           /* "min print space" */
int lp_printing(int snum);                /* "printing": 0 bsd, 1 sysv, 2 aix, 3 hpux, ... */
int lp_oplock_contention_limit(int snum); /* "oplock contention limit" */
int lp_write_cache_size(int snum);        /* "write cache size" */
char lp_magicchar(int snum);              /* "mangling char" */
/* The four modes below as stored: -1 when the setting was never given. */
int _lp_security_mask(int snum);           /* "security mask" */
int _lp_force_security_mode(int snum);     /* "force security mode" */
int _lp_dir_security_mask(int snum);       /* "directory security mask" */
int _lp_force_dir_security_mode(int snum); /* "force directory security mode" */

/* ---- Accessors with a rule of their own. ---- */

/* The four modes above, with -1 (not set) replaced by lp_create_mask, lp_force_create_mode,
 * lp_dir_mask and lp_force_dir_mode of the same service respectively. */
int lp_security_mask(int snum);
int lp_force_security_mode(int snum);
int lp_dir_security_mask(int snum);
int lp_force_dir_security_mode(int snum);

/* The two numbers of "announce version" ("major.minor"), read once per process at the first
 * call of each; 4 and 2 when the text has no dot. Later changes of the setting are not seen. */
int lp_major_announce_version(void);
int lp_minor_announce_version(void);

/* Makes "name resolve order" hold text itself, without a copy. The setting then owns text (it
 * releases the text it held before, and a later load releases text): text must come from
 * malloc, and the caller must neither free nor change it afterwards. */
void lp_set_name_resolve_order(char *text);

/* Records whether the kernel offers oplocks: lp_kernel_oplocks() becomes 1 when flag is
 * non-zero and the "kernel oplocks" setting is true, else 0. */
void lp_set_kernel_oplocks(int flag);
/* What lp_set_kernel_oplocks recorded; 0 at start. */
int lp_kernel_oplocks(void);

/* ---- Services. ----
 *
 * A service is a named section of the configuration (a share, a printer, the users' homes,
 * IPC$), known by its number, 0 or above. Numbers stay valid until the service is removed; a
 * removed number is reused by the next new service. Names are compared ignoring case and
 * blanks where services are created ("Home Dirs" is "homedirs"). A number that names no
 * service (negative, too large, removed) is refused by every call below: -1, 0, nothing done,
 * or the default service's value. */

/* Adds a service named name as a copy of service template_number, and returns its number.
 * When a service of that name exists already, its number is returned and nothing changes. -1
 * when template_number names no service or memory runs out. */
int lp_add_service(const char *name, int template_number);

/* Adds (or, when it exists, updates) the home service of user from service template_number:
 * its path becomes home_directory when it is empty or the default service's path, an empty
 * comment becomes "Home directory of <user>", and "available" and "browseable" are the default
 * service's. 1, or 0 when template_number names no service or memory runs out. */
int lp_add_home(const char *user, int template_number, const char *home_directory);

/* Adds (or updates) the printer service name from service template_number: printer name,
 * comment "From Printcap", printable, writable, no share modes or oplocks. 1, or 0 as
 * lp_add_home. */
int lp_add_printer(const char *name, int template_number);

/* For each printer a server finds: when no service is named name, adds it from the
 * "printers" service (nothing when there is none) with the given comment. */
void lp_add_one_printer(const char *name, const char *comment);

/* Removes every service for which keep returns 0 (every service when keep is null), releasing
 * its settings. */
void lp_killunused(int (*keep)(int snum));

/* Removes service snum; its settings stay until the slot is reused. */
void lp_remove_service(int snum);

/* The number of the last service whose name, as lp_servicename gives it (escapes expanded),
 * equals name ignoring case (blanks count); -1 when none does. */
int lp_servicenumber(const char *name);

/* 1 when snum is a service and it is "available". */
int lp_snum_ok(int snum);

/* The number of service slots: every service number is below it (removed slots count). */
int lp_numservices(void);

/* Forgets every service slot without releasing anything: the next service takes number 0. */
void lp_resetnumservices(void);

/* The volume label of service snum: its "volume", or its name when that is empty. A pool
 * string (see above). */
char *volume_label(int snum);

/* ---- Dumps: the settings written out as configuration text. ----
 *
 * The global section first ("# Global parameters", "[global]"), then the default service's
 * values in it, then each service ("[name]") with the values that differ from the default
 * service's. Each value is a line "\tname = value" under the first name of its parameter:
 * truth values as "Yes" or "No", octal values as C literals ("0744"), choices by their first
 * name. Deprecated parameters, and "copy" and "include" (whose effects are in the dump
 * already), are left out. After a load that saved the defaults, the global section and the
 * default service leave out the values that still equal them. Reading a dump back gives the
 * same settings, and dumping them again the same text. */

/* Dumps the global section, the default service and services 0 to count - 1 (at most the
 * number of services) to f. With show_defaults non-zero every value is written, now and in
 * every later dump. */
void lp_dump(FILE *f, int show_defaults, int count);

/* Dumps service snum to f when it is a service with a name. */
void lp_dump_one(FILE *f, int show_defaults, int snum);

/* 1 when service snum's value of the per-service entry parm (an entry of the table) equals
 * the default service's; 0 for any other entry. A number that names no service reads the
 * default service, so the answer is 1. */
int lp_is_default(int snum, struct parm_entry *parm);

/* The server type bits a server announces, worked out at the end of every load from
 * "announce as" and "time server" (workstation, server, print queue and Unix server always);
 * 0 before the first load. */
uint32_t lp_default_server_announce(void);

/* ---- Loading a configuration. ---- */

/* Reads the configuration file file_name (its escapes expanded) into the settings. The
 * global settings get their defaults first (those that every load resets; see init_globals),
 * then the file's lines overlay them and everything earlier loads set: a section naming an
 * existing service goes on with it. Lines before the first section header, and those of
 * [global] or [globals], are global; a per-service parameter there sets the default service.
 * With global_only non-zero only global sections are read. With save_defaults non-zero the
 * values before the file is read become the defaults that dumps leave out. Afterwards the home
 * services of "auto services" are added, IPC$ when add_ipc is non-zero, and the lower
 * facilities get their settings.
 *
 * "include = FILE" reads another file at that point, in the same section; a file already
 * being read, or a nesting deeper than 16 files, is refused (logged) and the reading goes on.
 * "copy = SERVICE" copies another service's values into the service being read, except those
 * its own lines set before. "source environment" imports NAME=VALUE lines into the process
 * environment from a file owned by user 0 and not writable by others, or from the output of a
 * program ("|/path/to/program args", which must be owned by user 0 and writable by nobody
 * else; it runs without a shell).
 *
 * Returns 1 when the whole file was read and its last service passed its checks. Either way
 * lp_loaded() is 1 afterwards; the settings of the lines read stay. */
int lp_load(const char *file_name, int global_only, int save_defaults, int add_ipc);

/* 1 when a configuration file read by a load (the file given to lp_load, or an included one)
 * has been modified since it was last looked at (or, for a name with escapes, now names a
 * file with another modification time); each change is reported once. */
int lp_file_list_changed(void);

/* Adds (or goes on with) a service named new_name and, when snum is not negative, copies
 * service snum's values into it as a "copy" line would. A non-negative snum that names no
 * service does nothing. */
void lp_copy_service(int snum, const char *new_name);

/* Sets one parameter as a configuration line "name = value" would: globally (and for a
 * per-service parameter, in the default service) when snum is negative, in service snum
 * otherwise. Unknown names and global parameters given for a service are logged and ignored
 * (1). 0 only when snum is not negative and names no service. */
int lp_do_parameter(int snum, const char *name, const char *value);

ZELKO_END_DECLS

#endif /* ZELKO_LOADPARM_H */
