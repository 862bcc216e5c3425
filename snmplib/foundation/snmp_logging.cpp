// Logging: every message of the suite goes through snmp_log and reaches the
// handlers whose priority range covers it, or standard error while no
// handler is enabled.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "crt.h"
#include "eventlog.h"
#include "foundation/libc_names.h"

namespace {

constexpr int default_priority = LOG_DEBUG;
// Every event is the one message "%1." of category 0, the text its insert.
constexpr uint32_t event_id = 100;
constexpr uint16_t event_category = 0;
constexpr int facility_daemon = 24;
constexpr int facility_user = 0;

varlune_log_handler *logh_head = nullptr;
// For each level, the first handler of the list that takes it.
varlune_log_handler *logh_priorities[VARLUNE_LOG_LEVELS] = {};
int logh_enabled = 0;
char syslogname[VARLUNE_LOG_SYSLOGNAME_SIZE] = "varlune";
// Set while messages fall back to standard error, so that the first message
// after a handler appears can announce the change.
bool stderr_fallback = false;
// Standard output and standard error share one line-start state: both are
// usually the same terminal.
bool std_line_start = true;

// The dispatch table has entries for 0..7 only. A level outside that range
// picks the handlers of the nearest one rather than being refused: a message
// with a bad level is still a message worth seeing, and an over-severe level
// stays most severe. The outputs still get the level as it was given.
int clamp_level(int level) {
    if (level < 0)
        return 0;
    if (level >= VARLUNE_LOG_LEVELS)
        return VARLUNE_LOG_LEVELS - 1;
    return level;
}

bool ends_line(const char *text) {
    size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '\n';
}

// The time stamp, or an empty text when stamps are off or the output is in
// the middle of a line.
void time_stamp(char (&stamp)[40], bool at_line_start) {
    stamp[0] = '\0';
    if (!at_line_start ||
        !varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_LOG_TIMESTAMP))
        return;
    time_t now = std::time(nullptr);
    struct tm tm {};
    if (!vl_localtime(&now, &tm))
        return;
    std::snprintf(stamp, sizeof stamp, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int write_std(bool to_stdout, const char *text) {
    char stamp[40];
    time_stamp(stamp, std_line_start);
    std_line_start = ends_line(text);
    std::fprintf(to_stdout ? stdout : stderr, "%s%s", stamp, text);
    return 1;
}

int output_std(varlune_log_handler *h, int, const char *text) {
    return write_std(h->state == 1, text);
}

int output_file(varlune_log_handler *h, int, const char *text) {
    if (!h->handle) {
        if (!h->token)
            return 0;
        h->handle = std::fopen(h->token, "a+");
        if (!h->handle)
            return 0;
    }
    auto *file = static_cast<FILE *>(h->handle);
    char stamp[40];
    time_stamp(stamp, h->state == 1);
    std::fprintf(file, "%s%s", stamp, text);
    std::fflush(file);
    h->state = ends_line(text) ? 1 : 0;
    return 1;
}

// Errors and worse are errors, warnings warnings, and everything else, a
// level outside 0..7 included, information.
vl_eventlog_type event_type(int level) {
    if (level >= LOG_EMERG && level <= LOG_ERR)
        return VL_EVENTLOG_ERROR;
    if (level == LOG_WARNING)
        return VL_EVENTLOG_WARNING;
    return VL_EVENTLOG_INFORMATION;
}

int output_eventlog(varlune_log_handler *h, int level, const char *text) {
    if (!vl_eventlog_report(static_cast<vl_eventlog *>(h->handle), event_type(level),
                            event_category, event_id, text)) {
        std::fprintf(stderr, "Could not report event.  Last error: 0x%x\n",
                     static_cast<unsigned>(vl_eventlog_last_error()));
        return 0;
    }
    return 1;
}

// Set while the LOGGING callbacks run for a message.
bool in_logging_callbacks = false;

// Callbacks that log must not feed their own debug output back into the
// callback that is running. A message logged while they run (by a callback,
// or by the registry finding the LOGGING slot busy) is not fed back either:
// the slot is busy, and every round would wait for it and log again. The
// other handlers still get it.
int output_callback(varlune_log_handler *, int level, const char *text) {
    if (in_logging_callbacks)
        return 1;
    in_logging_callbacks = true;
    int debugging = snmp_get_do_debugging();
    snmp_log_message message{level, text};
    snmp_set_do_debugging(0);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, &message);
    snmp_set_do_debugging(debugging);
    in_logging_callbacks = false;
    return 1;
}

int output_none(varlune_log_handler *, int, const char *) {
    return 1;
}

varlune_log_output_fn *output_for(int kind) {
    switch (kind) {
    case VARLUNE_LOGHANDLER_STDOUT:
    case VARLUNE_LOGHANDLER_STDERR:
        return output_std;
    case VARLUNE_LOGHANDLER_FILE:
        return output_file;
    case VARLUNE_LOGHANDLER_SYSLOG:
        return output_eventlog;
    case VARLUNE_LOGHANDLER_CALLBACK:
        return output_callback;
    case VARLUNE_LOGHANDLER_NONE:
        return output_none;
    default:
        return nullptr;
    }
}

bool is_std_kind(const varlune_log_handler *h) {
    return h->kind == VARLUNE_LOGHANDLER_STDOUT || h->kind == VARLUNE_LOGHANDLER_STDERR;
}

void deliver(int level, const char *text) {
    const int slot = clamp_level(level);
    if (logh_enabled <= 0) {
        if (!stderr_fallback) {
            stderr_fallback = true;
            varlune_set_line_buffering(stderr);
        }
        write_std(false, text);
        return;
    }
    if (stderr_fallback) {
        stderr_fallback = false;
        write_std(false, "Log handling defined - disabling stderr\n");
    }
    for (varlune_log_handler *h = logh_priorities[slot]; h; h = h->next)
        if (h->enabled && slot >= h->severest && h->output)
            h->output(h, level, text);
}

// Event-log handlers may share one handle (every handler gets the handle
// of the latest opening), so a handle is closed once and forgotten by all.
void close_eventlog_handle(void *handle) {
    if (!handle)
        return;
    vl_eventlog_close(static_cast<vl_eventlog *>(handle));
    for (varlune_log_handler *h = logh_head; h; h = h->next)
        if (h->kind == VARLUNE_LOGHANDLER_SYSLOG && h->handle == handle)
            h->handle = nullptr;
}

void open_file_handler(varlune_log_handler *h, bool append) {
    if (!h->handle && h->token) {
        FILE *file = std::fopen(h->token, append ? "a" : "w");
        if (!file) {
            snmp_log_perror(h->token);
        } else {
            varlune_set_line_buffering(file);
            h->handle = file;
        }
    }
    varlune_enable_this_loghandler(h);
}

void close_file_handler(varlune_log_handler *h) {
    if (h->handle) {
        auto *file = static_cast<FILE *>(h->handle);
        std::fputs("\n", file);
        std::fclose(file);
        h->handle = nullptr;
    }
    varlune_disable_this_loghandler(h);
}

void remove_all_handlers() {
    while (logh_head)
        varlune_remove_loghandler(logh_head);
}

bool ascii_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int priority_of(char c) {
    switch (c) {
    case '0':
    case '!':
        return 0;
    case '1':
    case 'a':
    case 'A':
        return 1;
    case '2':
    case 'c':
    case 'C':
        return 2;
    case '3':
    case 'e':
    case 'E':
        return 3;
    case '4':
    case 'w':
    case 'W':
        return 4;
    case '5':
    case 'n':
    case 'N':
        return 5;
    case '6':
    case 'i':
    case 'I':
        return 6;
    case '7':
    case 'd':
    case 'D':
        return 7;
    default:
        return -1;
    }
}

int invalid_priority(char c) {
    if (c)
        std::fprintf(stderr, "invalid priority: %c\n", c);
    else
        std::fprintf(stderr, "invalid priority: \n");
    return -1;
}

// A priority text "p" or "p1-p2" at *text; on success *text moves past it
// and the larger number is returned, the smaller going to *severest.
int decode_priority(const char **text, int *severest) {
    const char *p = *text;
    int first = priority_of(p[0]);
    if (first < 0)
        return invalid_priority(p[0]);
    ++p;
    int second = -1;
    if (*p == '-') {
        second = priority_of(p[1]);
        if (second < 0)
            return invalid_priority(p[1]);
        p += 2;
    }
    *text = p;
    if (second < 0) {
        *severest = 0;
        return first;
    }
    *severest = first < second ? first : second;
    return first < second ? second : first;
}

int decode_facility(const char *text) {
    char c = text[0];
    if (c == 'd' || c == 'D')
        return facility_daemon;
    if ((c >= '0' && c <= '7') || c == 'u' || c == 'U')
        return facility_user;
    std::fprintf(stderr, "invalid syslog facility: %c\n", c);
    return -1;
}

// The next command-line argument, consumed; null when there is none.
const char *take_argument(int argc, char *const *argv) {
    if (!argv || optind < 0 || optind >= argc || !argv[optind])
        return nullptr;
    return argv[optind++];
}

void set_token(varlune_log_handler *h, const char *token) {
    varlune_free(const_cast<char *>(h->token));
    h->token = varlune_strdup(token);
}

void log_option_directive(const char *, char *line) {
    snmp_log_options(line, 0, nullptr);
}

} // namespace

extern "C" {

int snmp_vlog(int priority, const char *format, va_list ap) noexcept {
    if (!format) {
        deliver(LOG_ERR, "Could not format log-string\n");
        return -1;
    }
    char buffer[VARLUNE_LOG_BUFFER_SIZE];
    va_list again;
    va_copy(again, ap);
    int length = std::vsnprintf(buffer, sizeof buffer, format, ap);
    if (length < 0) {
        va_end(again);
        deliver(LOG_ERR, "Could not format log-string\n");
        return -1;
    }
    if (length == 0) {
        va_end(again);
        return 0;
    }
    if (length < VARLUNE_LOG_BUFFER_SIZE) {
        va_end(again);
        deliver(priority, buffer);
        return 0;
    }
    const size_t size = static_cast<size_t>(length) + 1;
    std::unique_ptr<char, decltype(&varlune_free)> big(static_cast<char *>(varlune_malloc(size)),
                                                       &varlune_free);
    if (!big) {
        va_end(again);
        deliver(LOG_ERR, "Could not allocate memory for log-message\n");
        deliver(priority, buffer);
        return -2;
    }
    std::vsnprintf(big.get(), size, format, again);
    va_end(again);
    deliver(priority, big.get());
    return 0;
}

int snmp_log(int priority, const char *format, ...) noexcept {
    va_list ap;
    va_start(ap, format);
    int result = snmp_vlog(priority, format, ap);
    va_end(ap);
    return result;
}

void snmp_log_perror(const char *prefix) noexcept {
    const int error = errno;
    // The description gives no text for an unknown number and never a
    // translated one.
    const char *text = vl_error_description(error);
    if (text) {
        if (prefix)
            snmp_log(LOG_ERR, "%s: %s\n", prefix, text);
        else
            snmp_log(LOG_ERR, "%s\n", text);
    } else if (prefix) {
        snmp_log(LOG_ERR, "%s: Error %d out-of-range\n", prefix, error);
    } else {
        snmp_log(LOG_ERR, "Error %d out-of-range\n", error);
    }
}

void varlune_assert_failed(const char *condition, const char *file, int line) noexcept {
    snmp_log(LOG_ERR, "varlune_assert %s failed %s:%d%c", condition ? condition : "",
             file ? file : "", line, '\n');
}

int snmp_get_do_logging(void) noexcept {
    return logh_enabled > 0 ? 1 : 0;
}

varlune_log_handler *varlune_register_loghandler(int kind, int priority) noexcept {
    varlune_log_output_fn *output = output_for(kind);
    if (!output)
        return nullptr;
    auto *h = static_cast<varlune_log_handler *>(varlune_calloc(1, sizeof(varlune_log_handler)));
    if (!h)
        return nullptr;
    VARLUNE_DEBUGMSGTL("logging:register", "registering log type %d with pri %d\n", kind, priority);
    // Priorities outside 0..7 would index past the dispatch table; they
    // are taken as the nearest level, as for messages.
    priority = clamp_level(priority);
    h->kind = kind;
    h->output = output;
    if (kind == VARLUNE_LOGHANDLER_STDOUT || kind == VARLUNE_LOGHANDLER_FILE)
        h->state = 1;
    h->priority = priority;
    varlune_enable_this_loghandler(h);

    // Before the first handler of equal or greater priority, so the newest
    // of equal priorities comes first.
    varlune_log_handler *after = nullptr;
    varlune_log_handler *before = logh_head;
    while (before && before->priority < priority) {
        after = before;
        before = before->next;
    }
    h->prev = after;
    h->next = before;
    if (after)
        after->next = h;
    else
        logh_head = h;
    if (before)
        before->prev = h;

    for (int level = 0; level <= priority; ++level)
        if (!logh_priorities[level] || logh_priorities[level]->priority >= priority)
            logh_priorities[level] = h;
    return h;
}

int varlune_remove_loghandler(varlune_log_handler *h) noexcept {
    if (!h)
        return 0;
    // A removed handler no longer counts as enabled; otherwise the count
    // would keep messages away from the standard-error fallback for good.
    varlune_disable_this_loghandler(h);
    if (h->kind == VARLUNE_LOGHANDLER_FILE && h->handle)
        std::fclose(static_cast<FILE *>(h->handle));
    else if (h->kind == VARLUNE_LOGHANDLER_SYSLOG && h->handle) {
        bool shared = false;
        for (varlune_log_handler *o = logh_head; o; o = o->next)
            if (o != h && o->kind == VARLUNE_LOGHANDLER_SYSLOG && o->handle == h->handle)
                shared = true;
        if (!shared)
            vl_eventlog_close(static_cast<vl_eventlog *>(h->handle));
    }
    h->handle = nullptr;

    if (h->prev)
        h->prev->next = h->next;
    else if (logh_head == h)
        logh_head = h->next;
    if (h->next)
        h->next->prev = h->prev;
    for (auto &entry : logh_priorities)
        if (entry == h)
            entry = h->next;
    varlune_free(const_cast<char *>(h->token));
    varlune_free(h);
    return 1;
}

void varlune_enable_this_loghandler(varlune_log_handler *h) noexcept {
    if (!h || h->enabled)
        return;
    h->enabled = 1;
    ++logh_enabled;
}

void varlune_disable_this_loghandler(varlune_log_handler *h) noexcept {
    if (!h || !h->enabled)
        return;
    h->enabled = 0;
    --logh_enabled;
    if (logh_enabled < 0) {
        // Only a handler enabled behind the counter's back gets here; the
        // count starts again from nothing rather than stay negative.
        varlune_assert(logh_enabled >= 0);
        logh_enabled = 0;
    }
}

varlune_log_handler *get_logh_head(void) noexcept {
    return logh_head;
}

int snmp_log_options(char *options, int argc, char *const *argv) noexcept {
    const char *text = options ? options : "";
    const char letter = *text ? *text : 'e';
    const char *value = *text ? text + 1 : text;
    if (*value == '=')
        ++value;
    while (ascii_space(*value))
        ++value;
    // Without a value in the option itself, the value is the next argument;
    // only the letters that use a value consume it.
    const char *next_argument = nullptr;
    if (!*value && argv && optind >= 0 && optind < argc && argv[optind]) {
        next_argument = argv[optind];
        value = next_argument;
    }
    auto consume_value = [&] {
        if (next_argument)
            ++optind;
    };
    int priority = default_priority;
    int severest = 0;
    auto read_priority = [&] {
        consume_value();
        priority = decode_priority(&value, &severest);
        return priority >= 0;
    };

    varlune_log_handler *h = nullptr;
    switch (letter) {
    case 'E':
    case 'e':
    case 'O':
    case 'o': {
        if ((letter == 'E' || letter == 'O') && !read_priority())
            return -1;
        const bool to_stdout = letter == 'o' || letter == 'O';
        h = varlune_register_loghandler(VARLUNE_LOGHANDLER_STDERR, priority);
        if (h) {
            h->state = to_stdout ? 1 : 0;
            set_token(h, to_stdout ? "stdout" : "stderr");
            h->severest = severest;
            varlune_set_line_buffering(to_stdout ? stdout : stderr);
        }
        break;
    }
    case 'N':
    case 'n':
        if (letter == 'N' && !read_priority())
            return -1;
        snmp_disable_log();
        remove_all_handlers();
        h = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, priority);
        if (h)
            h->severest = severest;
        break;
    case 'F':
    case 'f': {
        const char *file_name = value;
        if (letter == 'F') {
            if (!argv || !read_priority())
                return -1;
            // The file name is the argument after the priority, whether the
            // priority came attached to the letter or as an argument of
            // its own.
            file_name = take_argument(argc, argv);
        } else {
            consume_value();
        }
        if (!file_name || !*file_name) {
            std::fprintf(stderr, "Missing log file\n");
            return -1;
        }
        h = varlune_register_loghandler(VARLUNE_LOGHANDLER_FILE, priority);
        if (h) {
            set_token(h, file_name);
            h->severest = severest;
            open_file_handler(
                h, varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES));
        }
        break;
    }
    case 'S':
    case 's': {
        const char *facility_text = value;
        if (letter == 'S') {
            if (!argv || !read_priority())
                return -1;
            facility_text = *value ? value : take_argument(argc, argv);
        } else {
            consume_value();
        }
        if (!facility_text || !*facility_text) {
            std::fprintf(stderr, "Missing syslog facility\n");
            return -1;
        }
        h = varlune_register_loghandler(VARLUNE_LOGHANDLER_SYSLOG, priority);
        if (h) {
            set_token(h, syslogname);
            h->severest = severest;
        }
        int facility = decode_facility(facility_text);
        if (facility < 0)
            return -1;
        snmp_enable_syslog_ident(syslogname, facility);
        break;
    }
    default:
        std::fprintf(stderr, "Unknown logging option passed to -L: %c.\n", letter);
        return -1;
    }
    return 0;
}

void snmp_log_options_usage(const char *lead, FILE *stream) noexcept {
    if (!lead)
        lead = "";
    if (!stream)
        stream = stderr;
    std::fprintf(stream, "%se:           log to standard error\n", lead);
    std::fprintf(stream, "%so:           log to standard output\n", lead);
    std::fprintf(stream, "%sn:           don't log at all\n", lead);
    std::fprintf(stream, "%sf file:      log to the specified file\n", lead);
    std::fprintf(stream, "%ss facility:  log to syslog (via the specified facility)\n", lead);
    std::fprintf(stream, "\n%s(variants)\n", lead);
    std::fprintf(stream, "%s[EON] pri:   log to standard error, output or /dev/null%s\n", lead,
                 " for level 'pri' and above");
    std::fprintf(stream, "%s[EON] p1-p2: log to standard error, output or /dev/null%s\n", lead,
                 " for levels 'p1' to 'p2'");
    std::fprintf(stream, "%s[FS] pri token:    log to file/syslog%s\n", lead,
                 " for level 'pri' and above");
    std::fprintf(stream, "%s[FS] p1-p2 token:  log to file/syslog%s\n", lead,
                 " for levels 'p1' to 'p2'");
}

const char *snmp_log_syslogname(const char *name) noexcept {
    if (name) {
        std::strncpy(syslogname, name, sizeof syslogname - 1);
        syslogname[sizeof syslogname - 1] = '\0';
    }
    return syslogname;
}

void snmp_enable_syslog(void) noexcept {
    snmp_enable_syslog_ident(syslogname, facility_daemon);
}

void snmp_enable_syslog_ident(const char *ident, int) noexcept {
    // The name may be one of the handlers' own tokens (on restart), which
    // stays valid: handlers keep their tokens here.
    const char *name = ident ? ident : syslogname;
    snmp_disable_syslog();
    vl_eventlog *handle = vl_eventlog_open(name);
    const int opened = handle ? 1 : 0;
    if (!handle)
        std::fprintf(stderr, "Could not open event log for %s. Last error: 0x%x\n", name,
                     static_cast<unsigned>(vl_eventlog_last_error()));
    bool found = false;
    for (varlune_log_handler *h = logh_head; h; h = h->next) {
        if (h->kind != VARLUNE_LOGHANDLER_SYSLOG)
            continue;
        found = true;
        h->handle = handle;
        h->state = opened;
        if (opened)
            varlune_enable_this_loghandler(h);
        else
            varlune_disable_this_loghandler(h);
    }
    if (found)
        return;
    varlune_log_handler *h = varlune_register_loghandler(VARLUNE_LOGHANDLER_SYSLOG, LOG_DEBUG);
    if (!h) {
        vl_eventlog_close(handle);
        return;
    }
    set_token(h, name);
    h->handle = handle;
    h->state = opened;
    if (!opened)
        varlune_disable_this_loghandler(h);
}

void snmp_disable_syslog(void) noexcept {
    for (varlune_log_handler *h = logh_head; h; h = h->next) {
        if (h->kind != VARLUNE_LOGHANDLER_SYSLOG || !h->enabled)
            continue;
        close_eventlog_handle(h->handle);
        varlune_disable_this_loghandler(h);
    }
}

void snmp_enable_filelog(const char *logfilename, int dont_zero_log) noexcept {
    if (!logfilename) {
        for (varlune_log_handler *h = logh_head; h; h = h->next)
            if (h->kind == VARLUNE_LOGHANDLER_FILE)
                open_file_handler(h, dont_zero_log != 0);
        return;
    }
    varlune_log_handler *h = logh_head;
    while (h && !(h->kind == VARLUNE_LOGHANDLER_FILE && h->token &&
                  std::strcmp(h->token, logfilename) == 0))
        h = h->next;
    if (!h) {
        h = varlune_register_loghandler(VARLUNE_LOGHANDLER_FILE, LOG_DEBUG);
        if (!h)
            return;
        set_token(h, logfilename);
    }
    open_file_handler(h, dont_zero_log != 0);
}

void snmp_enable_stderrlog(void) noexcept {
    bool found = false;
    for (varlune_log_handler *h = logh_head; h; h = h->next)
        if (is_std_kind(h)) {
            found = true;
            varlune_enable_this_loghandler(h);
        }
    if (found)
        return;
    varlune_log_handler *h = varlune_register_loghandler(VARLUNE_LOGHANDLER_STDERR, LOG_DEBUG);
    if (h)
        set_token(h, "stderr");
}

void snmp_disable_stderrlog(void) noexcept {
    for (varlune_log_handler *h = logh_head; h; h = h->next)
        if (is_std_kind(h) && h->enabled)
            varlune_disable_this_loghandler(h);
}

int snmp_stderrlog_status(void) noexcept {
    for (varlune_log_handler *h = logh_head; h; h = h->next)
        if (is_std_kind(h) && h->enabled)
            return 1;
    return 0;
}

void snmp_disable_log(void) noexcept {
    for (varlune_log_handler *h = logh_head; h; h = h->next) {
        if (h->kind == VARLUNE_LOGHANDLER_SYSLOG && h->enabled)
            close_eventlog_handle(h->handle);
        else if (h->kind == VARLUNE_LOGHANDLER_FILE)
            close_file_handler(h);
        varlune_disable_this_loghandler(h);
    }
}

void shutdown_snmp_logging(void) noexcept {
    snmp_disable_log();
    remove_all_handlers();
}

void varlune_logging_restart(void) noexcept {
    bool met_eventlog = false;
    for (varlune_log_handler *h = logh_head; h; h = h->next) {
        if (!h->enabled)
            continue;
        if (h->kind == VARLUNE_LOGHANDLER_SYSLOG) {
            close_eventlog_handle(h->handle);
            snmp_enable_syslog_ident(h->token, facility_daemon);
            met_eventlog = true;
        } else if (h->kind == VARLUNE_LOGHANDLER_FILE && !met_eventlog) {
            close_file_handler(h);
            open_file_handler(h, true);
        }
    }
}

void varlune_set_line_buffering(FILE *stream) noexcept {
    if (stream)
        std::setvbuf(stream, nullptr, _IONBF, 512);
}

void snmp_logging_register_config(void) noexcept {
    varlune_ds_register_premib(ASN_BOOLEAN_DS, "snmp", "logTimestamp", VARLUNE_DS_LIBRARY_ID,
                               VARLUNE_DS_LIB_LOG_TIMESTAMP);
    register_prevarlune_mib_handler("snmp", "logOption", log_option_directive, nullptr, "string");
}

} // extern "C"
