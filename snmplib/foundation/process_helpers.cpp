// Process helpers: daemonizing, user and group numbers, the resource locks
// and the version text.
#include <climits>
#include <cstdlib>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/system.h>

#ifndef VARLUNE_VERSION_TEXT
#define VARLUNE_VERSION_TEXT "unknown"
#endif

namespace {

// atoi without its undefined overflow: the leading decimal number, clamped.
int leading_int(const char *text) {
    long v = std::strtol(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

} // namespace

extern "C" {

int varlune_daemonize(int, int) noexcept {
    VARLUNE_DEBUGMSGTL("daemonize", "deamonizing...\n");
    return 0;
}

int varlune_str_to_uid(const char *text) noexcept {
    int uid = text ? leading_int(text) : 0;
    if (uid == 0)
        snmp_log(LOG_WARNING, "Can't identify user (%s).\n", text ? text : "");
    return uid;
}

int varlune_str_to_gid(const char *text) noexcept {
    int gid = text ? leading_int(text) : 0;
    if (gid == 0)
        snmp_log(LOG_WARNING, "Can't identify group (%s).\n", text ? text : "");
    return gid;
}

// The library runs on its caller's one thread: the locks exist so that
// callers keep their pairs, and lock nothing.
int snmp_res_init(void) noexcept {
    return 0;
}
int snmp_res_lock(int, int) noexcept {
    return 0;
}
int snmp_res_unlock(int, int) noexcept {
    return 0;
}
int snmp_res_destroy_mutex(int, int) noexcept {
    return 0;
}

const char *varlune_get_version(void) noexcept {
    return VARLUNE_VERSION_TEXT;
}

} // extern "C"
