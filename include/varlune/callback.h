/*
 * The callback registry: 2 majors by 16 minors, each a priority-ordered list.
 */
#ifndef VARLUNE_CALLBACK_H
#define VARLUNE_CALLBACK_H

#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

#define SNMP_CALLBACK_LIBRARY 0
#define SNMP_CALLBACK_APPLICATION 1
#define MAX_CALLBACK_IDS 2
#define MAX_CALLBACK_SUBIDS 16

/* Library minors. */
#define SNMP_CALLBACK_POST_READ_CONFIG 0
#define SNMP_CALLBACK_STORE_DATA 1
#define SNMP_CALLBACK_SHUTDOWN 2
#define SNMP_CALLBACK_POST_PREMIB_READ_CONFIG 3
#define SNMP_CALLBACK_LOGGING 4
#define SNMP_CALLBACK_SESSION_INIT 5
#define SNMP_CALLBACK_PRE_READ_CONFIG 7
#define SNMP_CALLBACK_PRE_PREMIB_READ_CONFIG 8

#define SNMP_CALLBACK_DEFAULT_PRIORITY 0

typedef int(SNMPCallback)(int majorID, int minorID, void *serverarg, void *clientarg);

struct snmp_callback_entry {
    SNMPCallback *sc_callback;
    void *sc_client_arg;
    int32_t priority;
    struct snmp_callback_entry *next;
};

VARLUNE_EXPORT void init_callbacks(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_register_callback(int major, int minor, SNMPCallback *fn, void *arg,
                                             int priority) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_register_callback(int major, int minor, SNMPCallback *fn,
                                          void *arg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_call_callbacks(int major, int minor, void *caller_arg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_callback_available(int major, int minor) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_count_callbacks(int major, int minor) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_unregister_callback(int major, int minor, SNMPCallback *fn, void *arg,
                                            int matchargs) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void clear_callback(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_callback_unset_client_arg(void *arg, int major,
                                                     int minor) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
