#include "service_control.h"

#include <cerrno>
#include <cstring>

#include "registry.h"

namespace {

thread_local uint32_t last_error = 0;

bool fail(uint32_t code) {
    last_error = code;
    return false;
}

} // namespace

std::string vl_service_key(const std::string &name) {
    return "SYSTEM\\CurrentControlSet\\Services\\" + name;
}

bool vl_service_manager_open() {
    last_error = 0;
    return true;
}

bool vl_service_create(const std::string &name, const std::string &display_name,
                       const std::string &command_line, int start_type) {
    const std::string key = vl_service_key(name);
    if (vl_registry_get(vl_registry_hive::local_machine, key, "ImagePath"))
        return fail(VL_SERVICE_ERROR_EXISTS);
    // Own process (16), normal error control (1).
    const bool ok =
        vl_registry_set(vl_registry_hive::local_machine, key, "ImagePath", command_line) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "DisplayName", display_name) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "Start",
                        std::to_string(start_type)) &&
        vl_registry_set(vl_registry_hive::local_machine, key, "Type", "16") &&
        vl_registry_set(vl_registry_hive::local_machine, key, "ErrorControl", "1");
    if (!ok) {
        vl_registry_delete_key(vl_registry_hive::local_machine, key);
        return fail(VL_SERVICE_ERROR_WRITE_FAILED);
    }
    last_error = 0;
    return true;
}

bool vl_service_exists(const std::string &name) {
    if (!vl_registry_get(vl_registry_hive::local_machine, vl_service_key(name), "ImagePath"))
        return fail(VL_SERVICE_ERROR_DOES_NOT_EXIST);
    last_error = 0;
    return true;
}

bool vl_service_delete(const std::string &name) {
    const std::string key = vl_service_key(name);
    if (!vl_service_exists(name))
        return false;
    if (vl_registry_get(vl_registry_hive::local_machine, key, "DeleteFlag") == "1")
        return fail(VL_SERVICE_ERROR_MARKED_FOR_DELETE);
    if (!vl_registry_delete_key(vl_registry_hive::local_machine, key))
        return fail(VL_SERVICE_ERROR_WRITE_FAILED);
    last_error = 0;
    return true;
}

uint32_t vl_service_last_error() {
    return last_error;
}

std::string vl_service_error_text(uint32_t code) {
    switch (code) {
    case VL_SERVICE_ERROR_MARKED_FOR_DELETE:
        return "The specified service has been marked for deletion.";
    case VL_SERVICE_ERROR_EXISTS:
        return "The specified service already exists.";
    case VL_SERVICE_ERROR_DOES_NOT_EXIST:
        return "The specified service does not exist as an installed service.";
    case VL_SERVICE_ERROR_WRITE_FAILED:
        return "The configuration registry key could not be written.";
    default:
        return std::strerror(int(code));
    }
}

bool vl_service_dispatch(const std::string &name, void (*service_main)(int, char **), int argc,
                         char **argv) {
    if (!vl_service_exists(name))
        return false;
    service_main(argc, argv);
    return true;
}
