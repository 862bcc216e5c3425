// The service control manager. On Windows it is the system's own. Here
// services are records in the registry stand-in (local machine,
// "SYSTEM\CurrentControlSet\Services\" + name) holding ImagePath,
// DisplayName, Start, Type and ErrorControl, and running a service runs its
// service main in the foreground. Its controls come from SIGTERM and SIGINT
// (STOP) and, when VARLUNE_SERVICE_CONTROL names a FIFO, from the words
// written there ("stop", "pause", "continue", "interrogate", one a line).
// As the native manager does, a control reaches the handler only when the
// last status accepts it (INTERROGATE always); a signalled STOP that comes
// before that waits for it. Each status reported is appended as a line
// "STATE exit=W32/SPECIFIC checkpoint=N waithint=MS controls=C" to the file
// that VARLUNE_SERVICE_STATUS names, so that tests see the manager's side.
//
// As the native manager does, a service whose record carries DeleteFlag=1
// is already marked for deletion: deleting it again fails with 1072.
#pragma once

#include <cstdint>
#include <string>

enum : uint32_t {
    VL_SERVICE_ERROR_MARKED_FOR_DELETE = 1072,
    VL_SERVICE_ERROR_EXISTS = 1073,
    VL_SERVICE_ERROR_DOES_NOT_EXIST = 1060,
    VL_SERVICE_ERROR_WRITE_FAILED = 1021,
    VL_SERVICE_ERROR_NOT_DISPATCHING = 1063,
};

// The registry key of a service's record.
std::string vl_service_key(const std::string &name);

// Each gives false on failure, with the reason in vl_service_last_error.
bool vl_service_manager_open();
bool vl_service_create(const std::string &name, const std::string &display_name,
                       const std::string &command_line, int start_type);
bool vl_service_exists(const std::string &name);
// On Windows a running or paused service is sent STOP before it is
// deleted; the stand-in knows of no service running in another process.
bool vl_service_delete(const std::string &name);
uint32_t vl_service_last_error();
// A text for an error code of this stand-in, or of the operating system.
std::string vl_service_error_text(uint32_t code);

// Runs the service main of the named service and returns when it has
// ended; false when the service is not registered or the manager cannot
// run it. Here the service main gets argc and argv; the native manager
// gives it the service's own start arguments instead.
bool vl_service_dispatch(const std::string &name, void (*service_main)(int, char **), int argc,
                         char **argv);

// States, controls and accepted controls, with the native manager's numbers.
enum : uint32_t {
    VL_SERVICE_STOPPED = 1,
    VL_SERVICE_START_PENDING = 2,
    VL_SERVICE_STOP_PENDING = 3,
    VL_SERVICE_RUNNING = 4,
    VL_SERVICE_CONTINUE_PENDING = 5,
    VL_SERVICE_PAUSE_PENDING = 6,
    VL_SERVICE_PAUSED = 7,
};
enum : uint32_t {
    VL_SERVICE_CONTROL_STOP = 1,
    VL_SERVICE_CONTROL_PAUSE = 2,
    VL_SERVICE_CONTROL_CONTINUE = 3,
    VL_SERVICE_CONTROL_INTERROGATE = 4,
};
enum : uint32_t { VL_SERVICE_ACCEPT_STOP = 1, VL_SERVICE_ACCEPT_PAUSE_CONTINUE = 2 };
// The exit code that says the service-specific one holds the reason.
enum : uint32_t { VL_SERVICE_SPECIFIC_ERROR = 1066 };

struct vl_service_status {
    uint32_t service_type;
    uint32_t current_state;
    uint32_t controls_accepted;
    uint32_t win32_exit_code;
    uint32_t service_specific_exit_code;
    uint32_t check_point;
    uint32_t wait_hint;
};

// Inside the service main: the function that gets the controls of the named
// service (called on the manager's thread, not the service main's); false
// on failure, with the reason in vl_service_last_error.
bool vl_service_register_handler(const std::string &name, void (*handler)(uint32_t control));
// Tells the manager the service's status; false on failure.
bool vl_service_set_status(const vl_service_status &status);
