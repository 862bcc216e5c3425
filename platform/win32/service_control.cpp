// The service control manager itself.
#include "service_control.h"

#include <windows.h>

#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

thread_local uint32_t last_error = 0;

bool fail() {
    last_error = static_cast<uint32_t>(GetLastError());
    return false;
}

// A manager or service handle, closed when it goes.
struct handle {
    SC_HANDLE h = nullptr;
    explicit handle(SC_HANDLE opened) : h(opened) {}
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    ~handle() {
        if (h != nullptr)
            CloseServiceHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

// One service per process: the dispatcher calls back into functions that
// take no pointer of ours.
std::mutex service_lock;
void (*service_main_function)(int, char **) = nullptr;
void (*control_handler)(uint32_t) = nullptr;
SERVICE_STATUS_HANDLE status_handle = nullptr;

void WINAPI handler_entry(DWORD control) {
    void (*handler)(uint32_t) = nullptr;
    {
        std::lock_guard<std::mutex> hold(service_lock);
        handler = control_handler;
    }
    if (handler != nullptr)
        handler(static_cast<uint32_t>(control));
}

void WINAPI service_main_entry(DWORD argc, LPSTR *argv) {
    void (*main_function)(int, char **) = nullptr;
    {
        std::lock_guard<std::mutex> hold(service_lock);
        main_function = service_main_function;
    }
    if (main_function != nullptr)
        main_function(static_cast<int>(argc), argv);
}

} // namespace

std::string vl_service_key(const std::string &name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

bool vl_service_manager_open() {
    handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return fail();
    last_error = 0;
    return true;
}

bool vl_service_create(const std::string &name, const std::string &display_name,
                       const std::string &command_line, int start_type) {
    handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return fail();
    handle service(CreateServiceA(manager.h, name.c_str(), display_name.c_str(), SERVICE_ALL_ACCESS,
                                  SERVICE_WIN32_OWN_PROCESS, static_cast<DWORD>(start_type),
                                  SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr, nullptr,
                                  nullptr, nullptr, nullptr));
    if (!service)
        return fail();
    last_error = 0;
    return true;
}

bool vl_service_exists(const std::string &name) {
    handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return fail();
    handle service(OpenServiceA(manager.h, name.c_str(), SERVICE_QUERY_STATUS));
    if (!service)
        return fail();
    last_error = 0;
    return true;
}

bool vl_service_delete(const std::string &name) {
    handle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return fail();
    handle service(
        OpenServiceA(manager.h, name.c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return fail();
    // A running or paused service is told to stop before it goes.
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.h, &status) &&
        (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_PAUSED))
        ControlService(service.h, SERVICE_CONTROL_STOP, &status);
    if (!DeleteService(service.h))
        return fail();
    last_error = 0;
    return true;
}

uint32_t vl_service_last_error() {
    return last_error;
}

std::string vl_service_error_text(uint32_t code) {
    char *text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string result;
    try {
        if (n > 0 && text != nullptr)
            result.assign(text, n);
        else
            result = "error " + std::to_string(code);
    } catch (const std::bad_alloc &) {
        result.clear();
    }
    if (text != nullptr)
        LocalFree(text);
    // The system's texts end in a line break, which the callers add themselves.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

bool vl_service_dispatch(const std::string &name, void (*service_main)(int, char **), int,
                         char **) {
    {
        std::lock_guard<std::mutex> hold(service_lock);
        service_main_function = service_main;
    }
    // The manager gives the service main its own start arguments.
    std::vector<char> table_name(name.begin(), name.end());
    table_name.push_back('\0');
    SERVICE_TABLE_ENTRYA table[] = {{table_name.data(), service_main_entry}, {nullptr, nullptr}};
    const bool ok = StartServiceCtrlDispatcherA(table) != 0 || fail();
    {
        std::lock_guard<std::mutex> hold(service_lock);
        service_main_function = nullptr;
        control_handler = nullptr;
        status_handle = nullptr;
    }
    if (ok)
        last_error = 0;
    return ok;
}

bool vl_service_register_handler(const std::string &name, void (*handler)(uint32_t)) {
    std::lock_guard<std::mutex> hold(service_lock);
    control_handler = handler;
    status_handle = RegisterServiceCtrlHandlerA(name.c_str(), handler_entry);
    if (status_handle == nullptr) {
        control_handler = nullptr;
        return fail();
    }
    last_error = 0;
    return true;
}

bool vl_service_set_status(const vl_service_status &status) {
    SERVICE_STATUS native{};
    native.dwServiceType = status.service_type;
    native.dwCurrentState = status.current_state;
    native.dwControlsAccepted = status.controls_accepted;
    native.dwWin32ExitCode = status.win32_exit_code;
    native.dwServiceSpecificExitCode = status.service_specific_exit_code;
    native.dwCheckPoint = status.check_point;
    native.dwWaitHint = status.wait_hint;
    SERVICE_STATUS_HANDLE target = nullptr;
    {
        std::lock_guard<std::mutex> hold(service_lock);
        target = status_handle;
    }
    if (target == nullptr) {
        last_error = ERROR_INVALID_HANDLE;
        return false;
    }
    if (!SetServiceStatus(target, &native))
        return fail();
    last_error = 0;
    return true;
}
