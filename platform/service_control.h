// The service control manager: services are records in the registry
// stand-in (local machine, "SYSTEM\CurrentControlSet\Services\" + name)
// holding ImagePath, DisplayName, Start, Type and ErrorControl. Running a
// service runs its service main in the foreground; SIGTERM and SIGINT stand
// for the STOP control there.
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
};

// The registry key of a service's record.
std::string vl_service_key(const std::string &name);

// Each gives false on failure, with the reason in vl_service_last_error.
bool vl_service_manager_open();
bool vl_service_create(const std::string &name, const std::string &display_name,
                       const std::string &command_line, int start_type);
bool vl_service_exists(const std::string &name);
bool vl_service_delete(const std::string &name);
uint32_t vl_service_last_error();
// A text for an error code of this stand-in, or of the operating system.
std::string vl_service_error_text(uint32_t code);

// Runs the service main of the named service in the foreground; false when
// the service is not registered.
bool vl_service_dispatch(const std::string &name, void (*service_main)(int, char **), int argc,
                         char **argv);
