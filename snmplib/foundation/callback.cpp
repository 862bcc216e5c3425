// The callback registry: per (major, minor) slot a list of callbacks in
// ascending priority, and a busy counter per slot that notices a callback
// working on the slot that is calling it.

#include <array>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "net.h"

namespace {

using slot_lists =
    std::array<std::array<snmp_callback_entry *, MAX_CALLBACK_SUBIDS>, MAX_CALLBACK_IDS>;
using slot_counters = std::array<std::array<int32_t, MAX_CALLBACK_SUBIDS>, MAX_CALLBACK_IDS>;

slot_lists lists{};
slot_counters busy{};
bool initialised = false;

// A busy slot is waited for this many 1 ms sleeps before the wait gives up.
constexpr int lock_sleeps = 99;

constexpr std::array<const char *, MAX_CALLBACK_IDS> major_names = {"LIB", "APP"};
constexpr std::array<const char *, MAX_CALLBACK_SUBIDS> library_minor_names = {
    "POST_READ_CONFIG",        "STORE_DATA", "SHUTDOWN",
    "POST_PREMIB_READ_CONFIG", "LOGGING",    "SESSION_INIT"};

bool valid_ids(int major, int minor) {
    return major >= 0 && major < MAX_CALLBACK_IDS && minor >= 0 && minor < MAX_CALLBACK_SUBIDS;
}

const char *minor_name(int major, int minor) {
    if (major != SNMP_CALLBACK_LIBRARY)
        return "null";
    const char *name = library_minor_names[minor];
    return name ? name : "(null)";
}

void sleep_one_millisecond() {
    // select on empty sets: the sleep the event loop itself would take.
    timeval wait = {0, 1000};
    vl_net_sleep(&wait);
}

void ensure_initialised() {
    if (!initialised)
        init_callbacks();
}

// The library has one thread, so a busy slot means a callback of this slot is
// re-entering it: waiting cannot help, and after the bounded wait the
// operation goes on regardless.
void lock_slot(int major, int minor, const char *operation) {
    int lock_holded = 0;
    while (busy[major][minor] > 0 && ++lock_holded <= lock_sleeps)
        sleep_one_millisecond();
    if (lock_holded > lock_sleeps) {
        snmp_log(LOG_WARNING, "lock in _callback_lock sleeps more than 100 milliseconds in %s\n",
                 operation);
        varlune_assert(lock_holded < 100);
    }
    ++busy[major][minor];
    VARLUNE_DEBUGMSGTL("9:callback:lock", "locked (%s,%s)\n", major_names[major],
                       minor_name(major, minor));
}

void unlock_slot(int major, int minor) {
    --busy[major][minor];
    VARLUNE_DEBUGMSGTL("9:callback:lock", "unlocked (%s,%s)\n", major_names[major],
                       minor_name(major, minor));
}

} // namespace

extern "C" {

void init_callbacks(void) noexcept {
    if (initialised)
        return;
    initialised = true;
    for (auto &row : lists)
        row.fill(nullptr);
    for (auto &row : busy)
        row.fill(0);
    VARLUNE_DEBUGMSGTL("callback", "initialized\n");
}

int varlune_register_callback(int major, int minor, SNMPCallback *fn, void *arg,
                              int priority) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    lock_slot(major, minor, "varlune_register_callback");

    auto *entry =
        static_cast<snmp_callback_entry *>(varlune_calloc(1, sizeof(snmp_callback_entry)));
    if (!entry) {
        unlock_slot(major, minor);
        return -1;
    }
    entry->sc_callback = fn;
    entry->sc_client_arg = arg;
    entry->priority = priority;

    // After every entry of the same priority: equal priorities keep their
    // registration order.
    snmp_callback_entry **link = &lists[major][minor];
    while (*link && (*link)->priority <= priority)
        link = &(*link)->next;
    entry->next = *link;
    *link = entry;
    VARLUNE_DEBUGMSGTL("callback", "registered (%d,%d) at %p with priority %d\n", major, minor,
                       static_cast<void *>(entry), priority);

    unlock_slot(major, minor);
    return 0;
}

int snmp_register_callback(int major, int minor, SNMPCallback *fn, void *arg) noexcept {
    return varlune_register_callback(major, minor, fn, arg, SNMP_CALLBACK_DEFAULT_PRIORITY);
}

// A callback written in C++ that throws is taken as done: its exception
// goes no further than here, and the slot is released for the next call.
int snmp_call_callbacks(int major, int minor, void *caller_arg) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    lock_slot(major, minor, "snmp_call_callbacks");

    VARLUNE_DEBUGMSGTL("callback", "START calling callbacks for maj=%d min=%d\n", major, minor);
    int count = 0;
    // The next link is read after each call: an entry that unregisters itself
    // while the slot is busy is only blanked, so it is still there to leave.
    for (snmp_callback_entry *entry = lists[major][minor]; entry; entry = entry->next) {
        if (!entry->sc_callback)
            continue;
        VARLUNE_DEBUGMSGTL("callback", "calling a callback for maj=%d min=%d\n", major, minor);
        vl_guarded([&] { (*entry->sc_callback)(major, minor, caller_arg, entry->sc_client_arg); });
        ++count;
    }
    VARLUNE_DEBUGMSGTL("callback", "END calling callbacks for maj=%d min=%d (%d called)\n", major,
                       minor, count);

    unlock_slot(major, minor);
    return 0;
}

int snmp_callback_available(int major, int minor) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    return lists[major][minor] ? 0 : -1;
}

int snmp_count_callbacks(int major, int minor) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    int count = 0;
    for (snmp_callback_entry *entry = lists[major][minor]; entry; entry = entry->next)
        ++count;
    return count;
}

int snmp_unregister_callback(int major, int minor, SNMPCallback *fn, void *arg,
                             int matchargs) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    lock_slot(major, minor, "snmp_unregister_callback");

    int count = 0;
    snmp_callback_entry **link = &lists[major][minor];
    while (*link) {
        snmp_callback_entry *entry = *link;
        bool matches = entry->sc_callback && entry->sc_callback == fn &&
                       (!matchargs || entry->sc_client_arg == arg);
        if (!matches) {
            link = &entry->next;
            continue;
        }
        VARLUNE_DEBUGMSGTL("callback", "unregistering (%d,%d) at %p\n", major, minor,
                           static_cast<void *>(entry));
        ++count;
        if (busy[major][minor] == 1) {
            *link = entry->next;
            varlune_free(entry);
        } else {
            // The slot is being called and its walk may stand on this entry.
            entry->sc_callback = nullptr;
            link = &entry->next;
        }
    }

    unlock_slot(major, minor);
    return count;
}

void clear_callback(void) noexcept {
    ensure_initialised();
    for (int major = 0; major < MAX_CALLBACK_IDS; ++major) {
        for (int minor = 0; minor < MAX_CALLBACK_SUBIDS; ++minor) {
            lock_slot(major, minor, "clear_callback");
            while (snmp_callback_entry *entry = lists[major][minor]) {
                lists[major][minor] = entry->next;
                if (entry->sc_callback && entry->sc_client_arg) {
                    void *arg = entry->sc_client_arg;
                    entry->sc_client_arg = nullptr;
                    VARLUNE_DEBUGMSGTL("9:callback", "  freeing %p at [%d,%d]\n", arg, major,
                                       minor);
                    // Later entries that share the argument must not free it
                    // again.
                    varlune_callback_unset_client_arg(arg, major, minor);
                    varlune_free(arg);
                }
                varlune_free(entry);
            }
            unlock_slot(major, minor);
        }
    }
}

int varlune_callback_unset_client_arg(void *arg, int major, int minor) noexcept {
    if (!valid_ids(major, minor))
        return -1;
    ensure_initialised();
    int count = 0;
    for (int i = major; i < MAX_CALLBACK_IDS; ++i) {
        for (int j = i == major ? minor : 0; j < MAX_CALLBACK_SUBIDS; ++j) {
            for (snmp_callback_entry *entry = lists[i][j]; entry; entry = entry->next) {
                if (entry->sc_callback && entry->sc_client_arg == arg) {
                    VARLUNE_DEBUGMSGTL("9:callback", "  clearing %p at [%d,%d]\n", arg, i, j);
                    entry->sc_client_arg = nullptr;
                    ++count;
                }
            }
        }
    }
    if (count)
        VARLUNE_DEBUGMSGTL("callback", "removed %d client args\n", count);
    return count;
}

} // extern "C"
