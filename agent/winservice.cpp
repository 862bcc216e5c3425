// The service shell on the platform's service control manager, registry and
// event log.
#include "winservice.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <unistd.h>

#include <varlune/debug.h>
#include <varlune/system.h>

#include "eventlog.h"
#include "registry.h"
#include "service_control.h"

namespace {

bool make_room(std::vector<std::string> &values, uint32_t count) {
    try {
        values.reserve(count);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

uint32_t count_values(const std::string &key, uint32_t &count);
uint32_t read_value(const std::string &key, const std::string &name, uint32_t &type,
                    std::string &data);
bool start_worker(std::thread &worker, std::function<void()> body);

} // namespace

namespace varlune::agent {
service_system service_calls = {count_values, read_value, make_room, vl_service_register_handler,
                                start_worker};
}

namespace {

// The running daemon's service name, as its entry gave it: its event-log
// source, its registry key and its dispatch entry.
const char *service_name = "Varlune Agent";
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

void eventlog_printf(vl_eventlog_type type, const char *format, ...) {
    char buf[eventlog_printf_limit + 1];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    eventlog_write(type, buf);
}

// The last status told to the manager, told again on INTERROGATE. The
// control handler runs on the manager's thread, the service main on its
// own.
std::mutex status_lock;
vl_service_status last_status{};
uint32_t check_point = 0;
constexpr uint32_t wait_hint_ms = 7000;
constexpr uint32_t own_service_type = 0x30;

const char *state_text(uint32_t state) {
    switch (state) {
    case VL_SERVICE_STOPPED:
        return "STOPPED";
    case VL_SERVICE_START_PENDING:
        return "START_PENDING";
    case VL_SERVICE_STOP_PENDING:
        return "STOP_PENDING";
    case VL_SERVICE_RUNNING:
        return "RUNNING";
    default:
        return "other";
    }
}

void tell_manager(const vl_service_status &status) {
    VARLUNE_DEBUGMSGTL("winservice",
                       "status %s, exit code %u/%u, check point %u, wait hint %u ms, controls %u\n",
                       state_text(status.current_state), unsigned(status.win32_exit_code),
                       unsigned(status.service_specific_exit_code), unsigned(status.check_point),
                       unsigned(status.wait_hint), unsigned(status.controls_accepted));
    vl_service_set_status(status);
}

// Pausing would suspend the worker in the middle of a request with its
// sessions held, so STOP is the one control the service takes.
void report_status(uint32_t state, int exit_code) {
    if (!running_as_service)
        return;
    vl_service_status status{};
    {
        std::lock_guard<std::mutex> hold(status_lock);
        status.service_type = own_service_type;
        status.current_state = state;
        status.controls_accepted =
            state == VL_SERVICE_START_PENDING ? 0u : uint32_t(VL_SERVICE_ACCEPT_STOP);
        if (exit_code != 0) {
            status.win32_exit_code = VL_SERVICE_SPECIFIC_ERROR;
            status.service_specific_exit_code = uint32_t(exit_code);
        }
        status.wait_hint = wait_hint_ms;
        check_point =
            state == VL_SERVICE_RUNNING || state == VL_SERVICE_STOPPED ? 0 : check_point + 1;
        status.check_point = check_point;
        last_status = status;
    }
    tell_manager(status);
}

void control_handler(uint32_t control) {
    switch (control) {
    case VL_SERVICE_CONTROL_STOP: {
        {
            // Once stopping, a STOP again has nothing to add: a second
            // STOP_PENDING could be told after STOPPED.
            std::lock_guard<std::mutex> hold(status_lock);
            if (last_status.current_state == VL_SERVICE_STOP_PENDING ||
                last_status.current_state == VL_SERVICE_STOPPED)
                break;
        }
        report_status(VL_SERVICE_STOP_PENDING, 0);
        if (stop_function != nullptr)
            stop_function();
        else {
            // Nothing ends the worker cleanly, and a thread killed from
            // outside leaves its locks held: the whole process ends.
            report_status(VL_SERVICE_STOPPED, 0);
            std::_Exit(0);
        }
        break;
    }
    case VL_SERVICE_CONTROL_INTERROGATE: {
        vl_service_status status{};
        {
            std::lock_guard<std::mutex> hold(status_lock);
            status = last_status;
        }
        tell_manager(status);
        break;
    }
    default:
        // PAUSE, CONTINUE and anything else: refused, the status unchanged.
        VARLUNE_DEBUGMSGTL("winservice", "control %u refused\n", unsigned(control));
        break;
    }
}

uint32_t count_values(const std::string &key, uint32_t &count) {
    count = uint32_t(vl_registry_value_names(vl_registry_hive::local_machine, key).size());
    return 0;
}

uint32_t read_value(const std::string &key, const std::string &name, uint32_t &type,
                    std::string &data) {
    return vl_registry_query(vl_registry_hive::local_machine, key, name, &type, &data);
}

bool start_worker(std::thread &worker, std::function<void()> body) {
    try {
        worker = std::thread(std::move(body));
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}

// The start parameters Param1 to ParamN; reading stops at the first one
// that cannot be read. False when there was no room for them.
bool read_parameters(std::vector<std::string> &values) {
    const std::string key = vl_service_key(service_name) + "\\Parameters";
    uint32_t count = 0;
    if (const uint32_t rc = varlune::agent::service_calls.count_values(key, count); rc != 0) {
        eventlog_printf(VL_EVENTLOG_ERROR, "Querying registry key %s failed: error code %ld",
                        key.c_str(), long(rc));
        return true;
    }
    if (count == 0)
        return true;
    if (!varlune::agent::service_calls.make_room(values, count)) {
        eventlog_printf(VL_EVENTLOG_ERROR, "Resource failure");
        return false;
    }
    for (uint32_t i = 1; i <= count; ++i) {
        const std::string name = "Param" + std::to_string(i);
        const std::string path = key + "\\" + name;
        uint32_t type = 0;
        std::string data;
        const uint32_t rc = varlune::agent::service_calls.read_value(key, name, type, data);
        if (rc == VL_REGISTRY_OUT_OF_MEMORY || rc == VL_REGISTRY_NOT_ENOUGH_MEMORY) {
            eventlog_printf(VL_EVENTLOG_ERROR, "Querying registry key %s failed: out of memory",
                            path.c_str());
            break;
        }
        if (rc != 0) {
            eventlog_printf(VL_EVENTLOG_ERROR, "Querying registry key %s failed: error code %ld",
                            path.c_str(), long(rc));
            break;
        }
        if (type != VL_REGISTRY_SZ && type != VL_REGISTRY_EXPAND_SZ) {
            eventlog_printf(VL_EVENTLOG_ERROR, "Type %ld of registry key %s is incorrect",
                            long(type), path.c_str());
            break;
        }
        values.push_back(std::move(data));
    }
    return true;
}

void service_main(int argc, char **argv) {
    try {
        std::vector<std::string> values;
        read_parameters(values);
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
        if (!varlune::agent::service_calls.register_handler(service_name, control_handler)) {
            eventlog_printf(VL_EVENTLOG_ERROR, "RegisterServiceCtrlHandler failed");
            return;
        }
        report_status(VL_SERVICE_START_PENDING, 0);
        int result = 0;
        std::thread worker;
        if (!varlune::agent::service_calls.start_worker(
                worker, [&] { result = service_daemon_main(nargs, args.data()); })) {
            eventlog_printf(VL_EVENTLOG_ERROR, "Couldn't start worker thread");
            report_status(VL_SERVICE_STOPPED, 1);
            return;
        }
        report_status(VL_SERVICE_RUNNING, 0);
        worker.join();
        report_status(VL_SERVICE_STOPPED, result);
    } catch (const std::bad_alloc &) {
        eventlog_printf(VL_EVENTLOG_ERROR, "Resource failure");
    }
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

int winservice_daemon_entry(const char *name, const char *description,
                            int (*daemon_main)(int, char **), void (*stop)(void), int argc,
                            char **argv) noexcept {
    if (name != nullptr)
        service_name = name;
    int quiet = 0;
    switch (winservice_parse_command_line(argc, argv, &quiet)) {
    case RUN_AS_REGISTER:
        return winservice_register(name, name, description, argc, argv, quiet);
    case RUN_AS_UNREGISTER:
        return winservice_unregister(name, quiet);
    case RUN_AS_SERVICE:
        winservice_set_stop_function(stop);
        return winservice_run(daemon_main, argc, argv);
    default:
        return daemon_main(argc, argv);
    }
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
