// The event log on Windows: an event source registered by name, one
// ReportEvent per event with its type, category, event id and one string.
#include "eventlog.h"

#include <windows.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

struct vl_eventlog {
    std::string source;
    HANDLE handle = nullptr;
    FILE *capture = nullptr;
};

namespace {

uint32_t last_error = 0;

WORD event_type(vl_eventlog_type type) {
    switch (type) {
    case VL_EVENTLOG_ERROR:
        return EVENTLOG_ERROR_TYPE;
    case VL_EVENTLOG_WARNING:
        return EVENTLOG_WARNING_TYPE;
    default:
        return EVENTLOG_INFORMATION_TYPE;
    }
}

// The syslog priority the capture lines carry on every platform.
int capture_priority(vl_eventlog_type type) {
    switch (type) {
    case VL_EVENTLOG_ERROR:
        return 3;
    case VL_EVENTLOG_WARNING:
        return 4;
    default:
        return 6;
    }
}

} // namespace

vl_eventlog *vl_eventlog_open(const char *source) noexcept {
    auto *log = new (std::nothrow) vl_eventlog;
    if (!log) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    try {
        log->source = source ? source : "";
    } catch (...) {
        delete log;
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    if (const char *path = std::getenv("VARLUNE_EVENTLOG_FILE"); path && *path) {
        log->capture = std::fopen(path, "ab");
        if (!log->capture) {
            last_error = static_cast<uint32_t>(errno);
            delete log;
            return nullptr;
        }
        return log;
    }
    log->handle = RegisterEventSourceA(nullptr, log->source.c_str());
    if (!log->handle) {
        last_error = static_cast<uint32_t>(GetLastError());
        delete log;
        return nullptr;
    }
    return log;
}

int vl_eventlog_report(vl_eventlog *log, vl_eventlog_type type, uint16_t category,
                       uint32_t event_id, const char *text) noexcept {
    if (!log) {
        last_error = ERROR_INVALID_HANDLE;
        return 0;
    }
    std::string_view body = text ? text : "";
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    if (log->capture) {
        errno = 0;
        if (std::fprintf(log->capture, "%s|%d|%d|%u|%" PRIu32 "|%.*s\n", log->source.c_str(),
                         capture_priority(type), static_cast<int>(type),
                         static_cast<unsigned>(category), event_id, static_cast<int>(body.size()),
                         body.data()) < 0 ||
            std::fflush(log->capture) != 0) {
            last_error = static_cast<uint32_t>(errno ? errno : EIO);
            std::clearerr(log->capture);
            return 0;
        }
        return 1;
    }
    std::string line;
    try {
        line.assign(body);
    } catch (...) {
        last_error = ERROR_NOT_ENOUGH_MEMORY;
        return 0;
    }
    const char *strings[1] = {line.c_str()};
    if (!ReportEventA(log->handle, event_type(type), category, event_id, nullptr, 1, 0, strings,
                      nullptr)) {
        last_error = static_cast<uint32_t>(GetLastError());
        return 0;
    }
    return 1;
}

void vl_eventlog_close(vl_eventlog *log) noexcept {
    if (!log)
        return;
    if (log->capture)
        std::fclose(log->capture);
    if (log->handle)
        DeregisterEventSource(log->handle);
    delete log;
}

uint32_t vl_eventlog_last_error() noexcept {
    return last_error;
}
