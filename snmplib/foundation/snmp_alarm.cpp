// Alarms: one list of timers on the monotonic clock, run from the caller's
// select loop. Nothing is armed on a signal; the loop asks for the earliest
// due time and calls run_alarms after select.
#include <cstdint>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/snmp_alarm.h>
#include <varlune/tools.h>

#include "foundation/snmp_alarm_internal.h"

namespace {

// Times hold signed 32-bit seconds in both builds; sums that would pass
// that stop at the largest time rather than wrap into the past.
constexpr int64_t max_seconds = INT32_MAX;
constexpr int64_t usec_per_sec = 1000000;

snmp_alarm *alarm_list = nullptr;
uint32_t next_id = 1;
bool alarms_started = false;
varlune_alarm_clock_fn *clock_source = nullptr;

void read_clock(timeval *now) {
    if (clock_source)
        clock_source(now);
    else
        varlune_get_monotonic_clock(now);
}

bool is_zero(const timeval &t) {
    return t.tv_sec == 0 && t.tv_usec == 0;
}

bool earlier(const timeval &a, const timeval &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec < b.tv_usec);
}

timeval add(const timeval &t, const timeval &interval) {
    int64_t sec = static_cast<int64_t>(t.tv_sec) + interval.tv_sec;
    int64_t usec = static_cast<int64_t>(t.tv_usec) + interval.tv_usec;
    if (usec >= usec_per_sec) {
        usec -= usec_per_sec;
        ++sec;
    }
    if (sec > max_seconds) {
        sec = max_seconds;
        usec = usec_per_sec - 1;
    }
    timeval sum{};
    sum.tv_sec = static_cast<decltype(sum.tv_sec)>(sec);
    sum.tv_usec = static_cast<decltype(sum.tv_usec)>(usec);
    return sum;
}

snmp_alarm *find_earliest() {
    snmp_alarm *earliest = nullptr;
    for (snmp_alarm *a = alarm_list; a; a = a->next) {
        if (a->flags & SA_FLAG_RUNNING)
            continue;
        if (!earliest || earlier(a->t_nextM, earliest->t_nextM))
            earliest = a;
    }
    return earliest;
}

// The platform has no timer signal, so there is nothing to arm: this only
// says so when no alarm is pending or alarms are meant to run without signals.
void schedule() {
    snmp_alarm *a = find_earliest();
    if (a && !varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_ALARM_DONT_USE_SIG))
        return;
    VARLUNE_DEBUGMSGTL("snmp_alarm", "no alarms found to schedule\n");
}

void update_entry(snmp_alarm *a) {
    if (is_zero(a->t_lastM)) {
        read_clock(&a->t_lastM);
        a->t_nextM = add(a->t_lastM, a->interval);
    } else if (is_zero(a->t_nextM)) {
        if (a->flags & SA_FLAG_REPEAT)
            a->t_nextM = add(a->t_lastM, a->interval);
        else
            snmp_alarm_unregister(a->id);
    }
}

int alarms_post_config(int, int, void *, void *) {
    alarms_started = true;
    schedule();
    return 0;
}

} // namespace

extern "C" {

void varlune_alarm_set_clock(varlune_alarm_clock_fn *clock) {
    clock_source = clock;
}

uint32_t snmp_alarm_register(uint32_t when, uint32_t flags, SNMPAlarmCallback *thecallback,
                             void *clientarg) noexcept {
    auto *a = static_cast<snmp_alarm *>(varlune_calloc(1, sizeof(snmp_alarm)));
    if (!a)
        return 0;
    snmp_alarm **tail = &alarm_list;
    while (*tail)
        tail = &(*tail)->next;
    *tail = a;

    if (when == 0) {
        a->interval.tv_usec = 1;
    } else {
        // Seconds are signed 32-bit: a longer interval would turn negative
        // and make the alarm due at once.
        a->interval.tv_sec = static_cast<decltype(a->interval.tv_sec)>(
            when > SA_MAX_INTERVAL_SECONDS ? SA_MAX_INTERVAL_SECONDS : when);
    }
    a->flags = flags;
    a->client_arg = clientarg;
    a->callback = thecallback;
    a->id = next_id++;
    update_entry(a);

    VARLUNE_DEBUGMSGTL("snmp_alarm", "registered alarm %d, t = %ld.%03ld, flags=0x%02x\n",
                       static_cast<int>(a->id), static_cast<long>(a->interval.tv_sec),
                       static_cast<long>(a->interval.tv_usec / 1000), a->flags);
    if (alarms_started)
        schedule();
    return a->id;
}

void snmp_alarm_unregister(uint32_t clientreg) noexcept {
    for (snmp_alarm **link = &alarm_list; *link; link = &(*link)->next) {
        if ((*link)->id == clientreg) {
            snmp_alarm *found = *link;
            *link = found->next;
            varlune_free(found);
            VARLUNE_DEBUGMSGTL("snmp_alarm", "unregistered alarm %d\n",
                               static_cast<int>(clientreg));
            return;
        }
    }
    VARLUNE_DEBUGMSGTL("snmp_alarm", "no alarm %d to unregister\n", static_cast<int>(clientreg));
}

int snmp_alarm_reset(uint32_t clientreg) noexcept {
    snmp_alarm *a = sa_find_specific(clientreg);
    if (!a) {
        VARLUNE_DEBUGMSGTL("snmp_alarm_reset", "alarm %d not found\n", static_cast<int>(clientreg));
        return -1;
    }
    read_clock(&a->t_lastM);
    a->t_nextM = add(a->t_lastM, a->interval);
    return 0;
}

snmp_alarm *sa_find_specific(uint32_t clientreg) noexcept {
    for (snmp_alarm *a = alarm_list; a; a = a->next)
        if (a->id == clientreg)
            return a;
    return nullptr;
}

void run_alarms(void) noexcept {
    // The clock is read afresh on every pass, so alarms that come due while
    // earlier callbacks run are run in the same call.
    while (snmp_alarm *a = find_earliest()) {
        timeval now{};
        read_clock(&now);
        if (earlier(now, a->t_nextM))
            break;
        const uint32_t id = a->id;
        a->flags |= SA_FLAG_RUNNING;
        VARLUNE_DEBUGMSGTL("snmp_alarm", "run alarm %d\n", static_cast<int>(id));
        if (a->callback)
            a->callback(id, a->client_arg);
        VARLUNE_DEBUGMSGTL("snmp_alarm", "alarm %d completed\n", static_cast<int>(id));

        // The callback may have unregistered this alarm or others.
        a = sa_find_specific(id);
        if (!a) {
            VARLUNE_DEBUGMSGTL("snmp_alarm", "alarm %d deleted itself\n", static_cast<int>(id));
            continue;
        }
        // A repeating alarm counts from the start of its run, not its end.
        a->t_lastM = now;
        a->t_nextM = timeval{};
        a->flags &= ~SA_FLAG_RUNNING;
        update_entry(a);
    }
}

uint32_t snmp_alarm_next_due_time(struct timeval *alarm_tm, const struct timeval *now) noexcept {
    snmp_alarm *a = find_earliest();
    if (!a)
        return 0;
    if (!alarm_tm)
        varlune_assert_failed("alarm_tm", __FILE__, __LINE__);
    if (is_zero(a->t_nextM))
        varlune_assert_failed("((&sa_ptr->t_nextM)->tv_sec || (&sa_ptr->t_nextM)->tv_usec)",
                              __FILE__, __LINE__);
    if (alarm_tm) {
        timeval current{};
        if (now)
            current = *now;
        else
            read_clock(&current);
        *alarm_tm = earlier(current, a->t_nextM) ? a->t_nextM : current;
    }
    return a->id;
}

void snmp_alarm_clear_all(void) noexcept {
    while (alarm_list) {
        snmp_alarm *next = alarm_list->next;
        varlune_free(alarm_list);
        alarm_list = next;
    }
    VARLUNE_DEBUGMSGTL("snmp_alarm", "ALL alarms unregistered\n");
}

int init_snmp_alarm(void) noexcept {
    alarms_started = false;
    return snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG,
                                  alarms_post_config, nullptr);
}
}
