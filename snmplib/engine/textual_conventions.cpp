// DateAndTime values from a time stamp, and the RowStatus and StorageType
// transition rules that SET handlers of table modules apply.
#include <ctime>

#include <varlune/textual_conventions.h>

#include "crt.h"

namespace {

// The octets of a DateAndTime; a static buffer, as the interface promises.
u_char date_and_time[VARLUNE_DATEANDTIME_LEN];

void set_zero_date() {
    static constexpr u_char zero_date[VARLUNE_DATEANDTIME_LEN] = {0, 0, 1, 1, 0, 0, 0, 0};
    for (size_t i = 0; i < VARLUNE_DATEANDTIME_LEN; ++i)
        date_and_time[i] = zero_date[i];
}

bool row_exists(int status) {
    return status == SNMP_ROW_ACTIVE || status == SNMP_ROW_NOTINSERVICE;
}

bool fixed_storage(int storage) {
    return storage == SNMP_STORAGE_PERMANENT || storage == SNMP_STORAGE_READONLY;
}

} // namespace

extern "C" {

u_char *date_n_time(const time_t *when, size_t *length) noexcept {
    if (length)
        *length = VARLUNE_DATEANDTIME_LEN;
    set_zero_date();
    if (!when || *when == 0 || *when == static_cast<time_t>(-1))
        return date_and_time;
    std::tm local{};
    if (!vl_localtime(when, &local))
        return date_and_time;
    // Two octets hold the year; a year they cannot hold would come out as a
    // different, plausible date, so such a time reads as no time at all.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 0 || year > 0xFFFF)
        return date_and_time;
    date_and_time[0] = static_cast<u_char>(year / 256);
    date_and_time[1] = static_cast<u_char>(year % 256);
    date_and_time[2] = static_cast<u_char>(local.tm_mon + 1);
    date_and_time[3] = static_cast<u_char>(local.tm_mday);
    date_and_time[4] = static_cast<u_char>(local.tm_hour);
    date_and_time[5] = static_cast<u_char>(local.tm_min);
    date_and_time[6] = static_cast<u_char>(local.tm_sec);
    date_and_time[7] = 0;
    return date_and_time;
}

int check_rowstatus_transition(int old_value, int new_value) noexcept {
    switch (new_value) {
    case SNMP_ROW_ACTIVE:
    case SNMP_ROW_NOTINSERVICE:
        return row_exists(old_value) ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
    case SNMP_ROW_CREATEANDGO:
    case SNMP_ROW_CREATEANDWAIT:
        return old_value == SNMP_ROW_NONEXISTENT ? SNMP_ERR_NOERROR : SNMP_ERR_INCONSISTENTVALUE;
    case SNMP_ROW_DESTROY:
        return SNMP_ERR_NOERROR;
    default: // notReady is the agent's to report, never a manager's to set
        return SNMP_ERR_WRONGVALUE;
    }
}

int check_rowstatus_with_storagetype_transition(int old_value, int new_value,
                                                int storage_type) noexcept {
    if (new_value == SNMP_ROW_DESTROY && fixed_storage(storage_type))
        return SNMP_ERR_WRONGVALUE;
    return check_rowstatus_transition(old_value, new_value);
}

int check_storage_transition(int old_value, int new_value) noexcept {
    if (fixed_storage(old_value))
        return SNMP_ERR_INCONSISTENTVALUE;
    if (old_value >= SNMP_STORAGE_NONE && old_value <= SNMP_STORAGE_NONVOLATILE &&
        fixed_storage(new_value))
        return SNMP_ERR_INCONSISTENTVALUE;
    return SNMP_ERR_NOERROR;
}

} // extern "C"
