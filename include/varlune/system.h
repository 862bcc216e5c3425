/*
 * System helpers: strings, option parsing, host look-ups, clocks, files,
 * directories and the resource locks.
 *
 * Where a helper has a C-library name (strlcpy, getopt, opendir, ...), the
 * library provides it as varlune_<name>: exporting the C-library name itself
 * would replace the C library's function for the whole process. Library
 * sources reach them by their usual names through an internal header.
 */
#ifndef VARLUNE_SYSTEM_H
#define VARLUNE_SYSTEM_H

#include <varlune/platform_types.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

struct hostent;
struct addrinfo;

/* Strings. */
VARLUNE_EXPORT int varlune_strcasecmp(const char *a, const char *b) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_strncasecmp(const char *a, const char *b, size_t limit) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT size_t varlune_strlcpy(char *dest, const char *src, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT size_t varlune_strlcat(char *dest, const char *src, size_t size) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT char *varlune_strtok_r(char *text, const char *delimiters,
                                      char **saved) VARLUNE_NOEXCEPT;

/* Sockets and hosts. */
VARLUNE_EXPORT char *winsock_startup(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int winsock_cleanup(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct hostent *varlune_gethostbyname(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_gethostbyname_v4(const char *name, uint32_t *address) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct hostent *varlune_gethostbyaddr(const void *address, size_t length,
                                                     int type) VARLUNE_NOEXCEPT;
/* The Windows Sockets code of a non-recoverable failure. */
#define VARLUNE_NO_RECOVERY 11003
VARLUNE_EXPORT int varlune_getaddrinfo(const char *name, const char *service,
                                       const struct addrinfo *hints,
                                       struct addrinfo **result) VARLUNE_NOEXCEPT;
/* This host's IPv4 address in network order, 0 when none is found. */
VARLUNE_EXPORT uint32_t get_myaddr(void) VARLUNE_NOEXCEPT;

/* Time, environment, files. */
VARLUNE_EXPORT int varlune_gettimeofday(struct timeval *tv, void *tz) VARLUNE_NOEXCEPT;
/* System uptime in hundredths of a second. */
VARLUNE_EXPORT int32_t get_uptime(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t calculate_time_diff(const struct timeval *now,
                                           const struct timeval *then) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int32_t calculate_sectime_diff(const struct timeval *now,
                                              const struct timeval *then) VARLUNE_NOEXCEPT;
/* varlune_setenv (tools.h) is the library's setenv. */
VARLUNE_EXPORT int mkdirhier(const char *path, mode_t mode, int skip_last) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *varlune_mktemp(void) VARLUNE_NOEXCEPT;

/* Directory listing. */
#define VARLUNE_DIRENT_NAME_SIZE 260
#define VARLUNE_DIR_PATTERN_MAX 1023 /* longest search pattern, path and wildcard */

struct varlune_dirent {
    uint32_t d_ino;    /* running number of entries read in this process */
    uint32_t d_namlen; /* length of d_name */
    char d_name[VARLUNE_DIRENT_NAME_SIZE];
};

typedef struct varlune_DIR_s {
    char *start;    /* every name, each NUL-terminated, one after another */
    char *curr;     /* the next name to hand out, null at the end */
    int32_t size;   /* bytes used in start */
    int32_t nfiles; /* names after the first */
    struct varlune_dirent dirstr;
} varlune_DIR;

VARLUNE_EXPORT varlune_DIR *varlune_opendir(const char *path) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct varlune_dirent *varlune_readdir(varlune_DIR *dir) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_closedir(varlune_DIR *dir) VARLUNE_NOEXCEPT;

/* Process, locks, version. */
VARLUNE_EXPORT int varlune_daemonize(int quit_immediately, int stderr_log) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_str_to_uid(const char *text) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_str_to_gid(const char *text) VARLUNE_NOEXCEPT;

/* Resource locks: the library id and the resources its callers lock. */
#define VARLUNE_MT_LIBRARY_ID 0
#define VARLUNE_MT_LIB_SESSION 1
#define VARLUNE_MT_LIB_REQUESTID 2
#define VARLUNE_MT_LIB_MESSAGEID 3
#define VARLUNE_MT_LIB_SESSIONID 4
#define VARLUNE_MT_LIB_TRANSID 5
VARLUNE_EXPORT int snmp_res_init(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_res_lock(int library_id, int resource_id) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_res_unlock(int library_id, int resource_id) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_res_destroy_mutex(int library_id, int resource_id) VARLUNE_NOEXCEPT;

/*
 * Short-option parsing by the BSD rules: no permutation (parsing stops at
 * the first argument that is not an option), varlune_optreset restarts the
 * scan, and "-:" in the option string makes a lone "-" an option.
 */
VARLUNE_EXPORT_DATA extern int varlune_optind;
VARLUNE_EXPORT_DATA extern int varlune_opterr;
VARLUNE_EXPORT_DATA extern int varlune_optopt;
VARLUNE_EXPORT_DATA extern int varlune_optreset;
VARLUNE_EXPORT_DATA extern char *varlune_optarg;
VARLUNE_EXPORT int varlune_getopt(int argc, char *const *argv,
                                  const char *options) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT const char *varlune_get_version(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
