// Temporary files: the pattern of their names and the maker of new ones.
#include <cstdio>
#include <string>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/system.h>

#include "files.h"
#include "foundation/c_edge.h"

namespace {

constexpr size_t kNameSize = 256;

// Where the Windows build keeps its temporary files under its own root,
// this one uses the system's temporary directory: an installed prefix has no
// such folder, and its users could not write below it anyway.
// Null when the folder's name cannot be had (memory ran out).
const char *default_pattern() noexcept {
    static char pattern[kNameSize];
    return vl_guarded(static_cast<const char *>(nullptr), [&] {
        const std::string dir = vl_files_temp_dir();
        std::snprintf(pattern, sizeof pattern, "%s/orvandXXXXXX", dir.c_str());
        return static_cast<const char *>(pattern);
    });
}

} // namespace

extern "C" {

const char *get_temp_file_pattern(void) noexcept {
    const char *pattern =
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN);
    if (pattern)
        return pattern;
    const char *chosen = default_pattern();
    // Without memory there is no pattern to settle: the empty one, which
    // names no file, and a later call tries again.
    if (!chosen)
        return "";
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN, chosen);
    pattern = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN);
    return pattern ? pattern : chosen;
}

// The names follow the pattern that get_temp_file_pattern hands out, so that
// callers who look at the pattern find the files where it says.
const char *varlune_mktemp(void) noexcept {
    static char name[kNameSize];
    const char *pattern = get_temp_file_pattern();
    if (!*pattern)
        pattern = default_pattern();
    if (!pattern) {
        snmp_log(LOG_ERR, "varlune_mktemp: no memory for the name of a temporary file\n");
        return nullptr;
    }
    varlune_strlcpy(name, pattern, sizeof name);
    if (vl_files_make_temp(name) != 0) {
        snmp_log(LOG_ERR, "varlune_mktemp: error creating file %s\n", name);
        return nullptr;
    }
    VARLUNE_DEBUGMSGTL("varlune_mktemp", "temp file created: %s\n", name);
    return name;
}

} // extern "C"
