// The event log stand-in: syslog(3), one ident per source.
#include "eventlog.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <syslog.h>

struct vl_eventlog {
    std::string source;
    FILE *capture = nullptr;
};

namespace {

uint32_t last_error = 0;

// openlog(3) keeps the ident pointer, so it must point into a source that
// is still open; reports re-point it when another source speaks.
const vl_eventlog *syslog_owner = nullptr;

int syslog_priority(vl_eventlog_type type) {
    switch (type) {
    case VL_EVENTLOG_ERROR:
        return LOG_ERR;
    case VL_EVENTLOG_WARNING:
        return LOG_WARNING;
    default:
        return LOG_INFO;
    }
}

} // namespace

vl_eventlog *vl_eventlog_open(const char *source) noexcept {
    auto *log = new (std::nothrow) vl_eventlog;
    if (!log) {
        last_error = ENOMEM;
        return nullptr;
    }
    try {
        log->source = source ? source : "";
    } catch (...) {
        delete log;
        last_error = ENOMEM;
        return nullptr;
    }
    if (const char *path = std::getenv("VARLUNE_EVENTLOG_FILE"); path && *path) {
        log->capture = std::fopen(path, "a");
        if (!log->capture) {
            last_error = static_cast<uint32_t>(errno);
            delete log;
            return nullptr;
        }
    }
    return log;
}

int vl_eventlog_report(vl_eventlog *log, vl_eventlog_type type, uint16_t category,
                       uint32_t event_id, const char *text) noexcept {
    if (!log) {
        last_error = EBADF;
        return 0;
    }
    // The event message carries its own line end.
    std::string_view body = text ? text : "";
    if (!body.empty() && body.back() == '\n')
        body.remove_suffix(1);
    const int priority = syslog_priority(type);
    if (log->capture) {
        errno = 0;
        if (std::fprintf(log->capture, "%s|%d|%d|%u|%" PRIu32 "|%.*s\n", log->source.c_str(),
                         priority, static_cast<int>(type), static_cast<unsigned>(category),
                         event_id, static_cast<int>(body.size()), body.data()) < 0 ||
            std::fflush(log->capture) != 0) {
            last_error = static_cast<uint32_t>(errno ? errno : EIO);
            std::clearerr(log->capture);
            return 0;
        }
        return 1;
    }
    if (syslog_owner != log) {
        openlog(log->source.c_str(), LOG_PID, LOG_USER);
        syslog_owner = log;
    }
    syslog(priority, "%.*s", static_cast<int>(body.size()), body.data());
    return 1;
}

void vl_eventlog_close(vl_eventlog *log) noexcept {
    if (!log)
        return;
    if (log->capture)
        std::fclose(log->capture);
    if (syslog_owner == log) {
        closelog();
        syslog_owner = nullptr;
    }
    delete log;
}

uint32_t vl_eventlog_last_error() noexcept {
    return last_error;
}
