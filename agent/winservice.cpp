// The service shell on the platform's service control manager, registry and
// event log.
#include "winservice.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <varlune/debug.h>
#include <varlune/system.h>

#include "eventlog.h"
#include "registry.h"
#include "service_control.h"

namespace {

constexpr const char service_name[] = "Varlune Agent";
constexpr const char eventlog_key[] =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
constexpr size_t report_limit = 1024;
constexpr size_t eventlog_printf_limit = 512;
constexpr uint32_t event_id = 100;
// Automatic start.
constexpr int start_automatic = 2;

void (*stop_function)() = nullptr;
int (*service_daemon_main)(int, char **) = nullptr;
bool running_as_service = false;

std::string program_path(const char *argv0) {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        buf[n] = '\0';
        return buf;
    }
    return argv0 != nullptr ? argv0 : "orvand";
}

void eventlog_write(vl_eventlog_type type, const std::string &text) {
    vl_eventlog *log = vl_eventlog_open(service_name);
    const int ok = log != nullptr && vl_eventlog_report(log, type, 0, event_id, text.c_str());
    if (log != nullptr)
        vl_eventlog_close(log);
    if (!ok)
        std::fprintf(stderr, "Could NOT lot to Event Log.  Error returned from ReportEvent(): %s\n",
                     vl_service_error_text(vl_eventlog_last_error()).c_str());
}

// Writes to the event log and shows the text: on standard error when quiet,
// else where this platform shows a message box (standard error as well).
void report(vl_eventlog_type type, std::string text, bool with_error, bool quiet) {
    if (with_error)
        text += ": " + vl_service_error_text(vl_service_last_error());
    if (text.size() > report_limit)
        text.resize(report_limit);
    eventlog_write(type, text);
    if (quiet) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    const char *kind = type == VL_EVENTLOG_ERROR     ? "error"
                       : type == VL_EVENTLOG_WARNING ? "warning"
                                                     : "information";
    std::fprintf(stderr, "%s (%s): %s\n", service_name, kind, text.c_str());
}

[[maybe_unused]] void eventlog_printf(vl_eventlog_type type, const char *format, ...) {
    char buf[eventlog_printf_limit + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    eventlog_write(type, buf);
}

void report_status(const char *state, int exit_code) {
    if (!running_as_service)
        return;
    VARLUNE_DEBUGMSGTL("winservice", "status %s, exit code %d, wait hint 7000 ms\n", state,
                       exit_code);
}

void service_main(int argc, char **argv) {
    const std::string key = vl_service_key(service_name) + "\\Parameters";
    std::vector<std::string> values;
    for (int i = 1;; ++i) {
        auto value =
            vl_registry_get(vl_registry_hive::local_machine, key, "Param" + std::to_string(i));
        // Reading stops at the first value that is missing.
        if (!value)
            break;
        values.push_back(*value);
    }
    std::vector<char *> args;
    args.push_back(argc > 0 ? argv[0] : const_cast<char *>("orvand"));
    if (values.empty()) {
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
    } else {
        for (auto &v : values)
            args.push_back(v.data());
    }
    const int nargs = int(args.size());
    args.push_back(nullptr);
    report_status("START_PENDING", 0);
    int result = 0;
    std::thread worker([&] { result = service_daemon_main(nargs, args.data()); });
    report_status("RUNNING", 0);
    worker.join();
    report_status("STOPPED", result);
}

} // namespace

extern "C" {

int winservice_parse_command_line(int argc, char **argv, int *quiet) noexcept {
    if (argc < 2)
        return RUN_AS_CONSOLE;
    int kind = RUN_AS_CONSOLE;
    if (varlune_strcasecmp(argv[1], "-register") == 0)
        kind = RUN_AS_REGISTER;
    else if (varlune_strcasecmp(argv[1], "-unregister") == 0)
        kind = RUN_AS_UNREGISTER;
    else if (varlune_strcasecmp(argv[1], "-service") == 0)
        kind = RUN_AS_SERVICE;
    if (argc > 2 && quiet != nullptr && varlune_strcasecmp(argv[2], "-quiet") == 0)
        *quiet = 1;
    return kind;
}

int winservice_register(const char *name, const char *display_name, const char *description,
                        int argc, char **argv, int quiet) noexcept {
    try {
        if (!vl_service_manager_open()) {
            report(VL_EVENTLOG_ERROR, "Can't open SCM (Service Control Manager)", true, quiet);
            return SERVICE_SHELL_NO_MANAGER;
        }
        const std::string path = program_path(argc > 0 ? argv[0] : nullptr);
        // Quoted: a path with spaces must still name one program.
        const std::string command = "\"" + path + "\" -service";
        if (!vl_service_create(name, display_name, command, start_automatic)) {
            report(VL_EVENTLOG_ERROR, std::string("Can't create service ") + display_name, true,
                   quiet);
            return SERVICE_SHELL_NOT_CREATED;
        }
        const std::string source_key = std::string(eventlog_key) + name;
        const std::string key = vl_service_key(name);
        bool ok =
            vl_registry_set(vl_registry_hive::local_machine, source_key, "EventMessageFile",
                            path) &&
            vl_registry_set(vl_registry_hive::local_machine, source_key, "TypesSupported", "7") &&
            vl_registry_set(vl_registry_hive::local_machine, key, "Description", description);
        const int first = quiet ? 3 : 2;
        for (int i = first; ok && i < argc; ++i)
            ok = vl_registry_set(vl_registry_hive::local_machine, key + "\\Parameters",
                                 "Param" + std::to_string(i - first + 1), argv[i]);
        if (!ok) {
            report(VL_EVENTLOG_ERROR,
                   std::string(display_name) + " is unable to create registry entries", false,
                   quiet);
            return SERVICE_SHELL_NO_REGISTRY;
        }
        report(VL_EVENTLOG_INFORMATION, std::string(name) + " successfully registered as a service",
               false, quiet);
        return SERVICE_SHELL_OK;
    } catch (...) {
        return SERVICE_SHELL_NO_REGISTRY;
    }
}

int winservice_unregister(const char *name, int quiet) noexcept {
    try {
        if (!vl_service_manager_open()) {
            report(VL_EVENTLOG_ERROR, "Can't open SCM (Service Control Manager)", true, quiet);
            return SERVICE_SHELL_NO_MANAGER;
        }
        if (!vl_service_exists(name)) {
            report(VL_EVENTLOG_ERROR, std::string("Can't open service ") + name, true, quiet);
            return SERVICE_SHELL_NOT_OPENED;
        }
        if (!vl_service_delete(name)) {
            report(VL_EVENTLOG_ERROR, std::string("Can't delete service ") + name, true, quiet);
            // The service is still registered: say so to the caller.
            return SERVICE_SHELL_NOT_DELETED;
        }
        vl_registry_delete_key(vl_registry_hive::local_machine, std::string(eventlog_key) + name);
        report(VL_EVENTLOG_INFORMATION, std::string(name) + " service deleted", false, quiet);
        return SERVICE_SHELL_OK;
    } catch (...) {
        return SERVICE_SHELL_NOT_DELETED;
    }
}

void winservice_set_stop_function(void (*stop)(void)) noexcept {
    stop_function = stop;
}

int winservice_run(int (*daemon_main)(int, char **), int argc, char **argv) noexcept {
    try {
        service_daemon_main = daemon_main;
        running_as_service = true;
        // The verb itself is not one of the daemon's options.
        std::vector<char *> args;
        for (int i = 0; i < argc; ++i)
            if (i != 1)
                args.push_back(argv[i]);
        const int nargs = int(args.size());
        args.push_back(nullptr);
        if (!vl_service_dispatch(service_name, service_main, nargs, args.data())) {
            running_as_service = false;
            eventlog_printf(VL_EVENTLOG_ERROR, "Couldn't start service - %s", service_name);
        }
        return running_as_service ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
