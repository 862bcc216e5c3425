/*
 * Alarms: callbacks run after an interval, once or repeatedly, on the
 * monotonic clock. Nothing runs on a signal or a thread: the caller's select
 * loop waits until snmp_alarm_next_due_time and then calls run_alarms.
 */
#ifndef VARLUNE_SNMP_ALARM_H
#define VARLUNE_SNMP_ALARM_H

#include <varlune/platform_types.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

#define SA_FLAG_REPEAT 0x01u  /* the alarm repeats */
#define SA_FLAG_RUNNING 0x10u /* its callback is being called now */

/* Longest interval in seconds; longer requests are cut to it. */
#define SA_MAX_INTERVAL_SECONDS 2147483647u

typedef void(SNMPAlarmCallback)(uint32_t clientreg, void *clientarg);

struct snmp_alarm {
    struct timeval interval;
    uint32_t flags;
    uint32_t id;
    struct timeval t_lastM;
    struct timeval t_nextM;
    void *client_arg;
    SNMPAlarmCallback *callback;
    struct snmp_alarm *next;
};

VARLUNE_EXPORT uint32_t snmp_alarm_register(uint32_t when, uint32_t flags,
                                            SNMPAlarmCallback *thecallback,
                                            void *clientarg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_alarm_unregister(uint32_t clientreg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int snmp_alarm_reset(uint32_t clientreg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT struct snmp_alarm *sa_find_specific(uint32_t clientreg) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void run_alarms(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT uint32_t snmp_alarm_next_due_time(struct timeval *alarm_tm,
                                                 const struct timeval *now) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void snmp_alarm_clear_all(void) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int init_snmp_alarm(void) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
