// The event log: a named source that reports typed events, one text each.
//
// On this platform the back end is syslog(3) with the source name as the
// ident. A native back end replaces eventlog.cpp behind the same calls.
//
// When the environment variable VARLUNE_EVENTLOG_FILE names a file at the
// time a source is opened, that source appends its events to the file as
// "SOURCE|PRIORITY|TYPE|CATEGORY|ID|TEXT" lines (PRIORITY the syslog
// priority, TYPE the event type's number) instead of reaching syslog, so
// that tests see what would have been reported.
#pragma once

#include <cstdint>

struct vl_eventlog;

enum vl_eventlog_type {
    VL_EVENTLOG_ERROR = 1,
    VL_EVENTLOG_WARNING = 2,
    VL_EVENTLOG_INFORMATION = 4,
};

// Opens the event log of a source; null on failure (vl_eventlog_last_error
// then tells why).
vl_eventlog *vl_eventlog_open(const char *source) noexcept;

// Reports one event with one text; 1 on success, 0 on failure.
int vl_eventlog_report(vl_eventlog *log, vl_eventlog_type type, uint16_t category,
                       uint32_t event_id, const char *text) noexcept;

void vl_eventlog_close(vl_eventlog *log) noexcept;

// The system error code of the last failed open or report.
uint32_t vl_eventlog_last_error() noexcept;
