// Temporary files: the pattern of their names and the maker of new ones.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/system.h>

namespace {

// The temporary-file pattern when library string 15 holds none.
constexpr const char *default_temp_pattern = "/tmp/orvandXXXXXX";

} // namespace

extern "C" {

const char *varlune_mktemp(void) {
    static char name[256];
    const char *pattern =
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN);
    if (!pattern || !*pattern)
        pattern = default_temp_pattern;
    varlune_strlcpy(name, pattern, sizeof name);
    // mkostemp creates the file exclusively, mode 0600.
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        snmp_log(LOG_ERR, "varlune_mktemp: error creating file %s\n", name);
        return nullptr;
    }
    close(fd);
    VARLUNE_DEBUGMSGTL("varlune_mktemp", "temp file created: %s\n", name);
    return name;
}

} // extern "C"
