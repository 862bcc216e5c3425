/*
 * Logging by priority to the configured handlers.
 */
#ifndef VARLUNE_LOGGING_H
#define VARLUNE_LOGGING_H

#include <stdarg.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

/* The syslog priorities; a smaller number is more severe. */
#ifndef LOG_EMERG
#define LOG_EMERG 0
#define LOG_ALERT 1
#define LOG_CRIT 2
#define LOG_ERR 3
#define LOG_WARNING 4
#define LOG_NOTICE 5
#define LOG_INFO 6
#define LOG_DEBUG 7
#endif

/* Handler kinds. */
#define VARLUNE_LOGHANDLER_STDOUT 1
#define VARLUNE_LOGHANDLER_STDERR 2
#define VARLUNE_LOGHANDLER_FILE 3
#define VARLUNE_LOGHANDLER_SYSLOG 4
#define VARLUNE_LOGHANDLER_CALLBACK 5
#define VARLUNE_LOGHANDLER_NONE 6

#define VARLUNE_LOG_LEVELS 8           /* priorities 0..7: the dispatch table's size */
#define VARLUNE_LOG_SYSLOGNAME_SIZE 64 /* event-log source name buffer, 63 characters */
#define VARLUNE_LOG_BUFFER_SIZE 1024   /* messages longer than this go through the heap */

typedef struct varlune_log_handler_s varlune_log_handler;
typedef int(varlune_log_output_fn)(varlune_log_handler *handler, int level, const char *message);

struct varlune_log_handler_s {
    int32_t enabled;
    int32_t priority;
    int32_t severest;
    int32_t kind;
    const char *token;
    varlune_log_output_fn *output;
    int32_t state;
    void *handle;
    varlune_log_handler *next;
    varlune_log_handler *prev;
};

/* The server argument of the LOGGING callbacks. */
struct snmp_log_message {
    int32_t priority;
    const char *msg;
};

/*
 * Levels given to snmp_log and priorities given to varlune_register_loghandler
 * outside 0..7 are taken as the nearest of 0 and 7.
 */
VARLUNE_EXPORT int snmp_log(int priority, const char *format, ...) VARLUNE_NOEXCEPT
    VARLUNE_PRINTF(2, 3);
VARLUNE_EXPORT int snmp_vlog(int priority, const char *format, va_list ap) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_log_perror(const char *prefix) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_get_do_logging(void) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT varlune_log_handler *varlune_register_loghandler(int kind,
                                                                int priority) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_remove_loghandler(varlune_log_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_enable_this_loghandler(varlune_log_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_disable_this_loghandler(varlune_log_handler *handler) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT varlune_log_handler *get_logh_head(void) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT int snmp_log_options(char *options, int argc, char *const *argv) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_log_options_usage(const char *lead, FILE *stream) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT const char *snmp_log_syslogname(const char *name) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_enable_syslog(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_enable_syslog_ident(const char *ident, int facility) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_disable_syslog(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_enable_filelog(const char *logfilename,
                                        int dont_zero_log) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_enable_stderrlog(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_disable_stderrlog(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_stderrlog_status(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_disable_log(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void shutdown_snmp_logging(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_logging_restart(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_set_line_buffering(FILE *stream) VARLUNE_NOEXCEPT;
/* Registers the pre-MIB directives "logTimestamp" and "logOption". */
VARLUNE_EXPORT void snmp_logging_register_config(void) VARLUNE_NOEXCEPT;

/* Reports a failed internal assertion at priority 3; the caller goes on. */
VARLUNE_EXPORT void varlune_assert_failed(const char *condition, const char *file,
                                          int line) VARLUNE_NOEXCEPT;
#define varlune_assert(cond)                                                                       \
    do {                                                                                           \
        if (!(cond))                                                                               \
            varlune_assert_failed(#cond, __FILE__, __LINE__);                                      \
    } while (0)

VARLUNE_END_DECLS

#endif
