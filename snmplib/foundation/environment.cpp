// The environment: look-ups that fall back to the registry, and the setter.
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <varlune/debug.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"
#include "crt.h"
#include "registry.h"

extern "C" {

char *varlune_getenv(const char *name) noexcept {
    if (!name)
        return nullptr;
    VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv called with name: %s\n", name);
    char *value = std::getenv(name);
    if (value) {
        VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from ENV: %s\n", value);
    } else if (!std::getenv("SNMP_IGNORE_WINDOWS_REGISTRY")) {
        static constexpr const char *key = "SOFTWARE\\Varlune";
        // A registry that cannot be read, for want of memory or otherwise,
        // holds nothing.
        vl_guarded([&] {
            std::optional<std::string> found =
                vl_registry_get(vl_registry_hive::current_user, key, name);
            if (found) {
                VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from HKCU: %s\n",
                                   found->c_str());
            } else if ((found = vl_registry_get(vl_registry_hive::local_machine, key, name))) {
                VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv will return from HKLM: %s\n",
                                   found->c_str());
            }
            if (found)
                varlune_setenv(name, found->c_str(), 1);
        });
        value = std::getenv(name);
    }
    VARLUNE_DEBUGMSGTL("read_config", "varlune_getenv returning: %s\n", value ? value : "(null)");
    return value;
}

int varlune_setenv(const char *name, const char *value, int overwrite) noexcept {
    if (!name || !value) {
        errno = EINVAL;
        return -1;
    }
    if (!overwrite && std::getenv(name))
        return 0;
    return vl_setenv(name, value);
}

} // extern "C"
