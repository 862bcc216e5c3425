// Where the library looks when nothing says otherwise. A build tree is laid
// out like an installed prefix (share/snmp/mibs, etc/snmp, ...), so programs
// run from it find the build's own modules and configuration, and an
// installed tree finds its own wherever it was installed; the environment
// variables still override each path.
#include "foundation/default_paths.h"

#include <string>

#include "files.h"

namespace {

bool same_file(const std::string &a, const char *b) {
    vl_file_identity x{}, y{};
    return vl_files_identity(a.c_str(), &x) && vl_files_identity(b, &y) && x == y;
}

#ifdef VARLUNE_INSTALL_LIBDIR
std::string folder_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
#endif

std::string find_root() {
    static const char inside_the_library = 0;
    const std::string self = vl_files_module_path(&inside_the_library);
    if (self.empty())
        return VARLUNE_PREFIX;
#ifdef VARLUNE_BUILD_LIBRARY
    // By identity, not by name: the build tree may be reached through links.
    if (same_file(self, VARLUNE_BUILD_LIBRARY))
        return VARLUNE_BUILD_ROOT;
#endif
#ifdef VARLUNE_INSTALL_LIBDIR
    const std::string folder = folder_of(self);
    const std::string libdir = "/" VARLUNE_INSTALL_LIBDIR;
    if (folder.size() > libdir.size() &&
        folder.compare(folder.size() - libdir.size(), libdir.size(), libdir) == 0)
        return folder.substr(0, folder.size() - libdir.size());
#endif
    return VARLUNE_PREFIX;
}

struct default_paths {
    std::string config, persistent, mibs;
};

// Formed once: the library's file does not move while it is loaded. Without
// the memory to form them, the built-for prefix's texts serve.
const default_paths *paths() noexcept {
    static const default_paths *formed = []() noexcept -> const default_paths * {
        try {
            // Never destroyed: exit handlers that run after the static
            // destructors (a tool's shut-down at exit) still read them.
            auto *p = new default_paths;
            const std::string root = find_root();
            p->config = root + "/etc/snmp;" + root + "/share/snmp;" + root + "/lib";
            p->persistent = root + "/snmp/persist";
            p->mibs = root + "/share/snmp/mibs";
            return p;
        } catch (...) {
            return nullptr;
        }
    }();
    return formed;
}

} // namespace

const char *vl_default_config_path() noexcept {
    const default_paths *p = paths();
    return p ? p->config.c_str()
             : VARLUNE_PREFIX "/etc/snmp;" VARLUNE_PREFIX "/share/snmp;" VARLUNE_PREFIX "/lib";
}

const char *vl_default_persistent_dir() noexcept {
    const default_paths *p = paths();
    return p ? p->persistent.c_str() : VARLUNE_PREFIX "/snmp/persist";
}

const char *vl_default_mib_dirs() noexcept {
    const default_paths *p = paths();
    return p ? p->mibs.c_str() : VARLUNE_PREFIX "/share/snmp/mibs";
}
