// The host checks' sources on Windows: no process table is read (counts
// cannot be taken), no load is known, and file sizes come from _stat64.
#include "host_status.h"

#include <sys/stat.h>
#include <sys/types.h>

int vl_host_count_processes(const char *, const char *) noexcept {
    return -1;
}

int vl_host_load_averages(double *) noexcept {
    return -1;
}

int vl_host_file_size(const char *path, uint64_t *bytes) noexcept {
    struct _stat64 st {};
    if (!path || !bytes || _stat64(path, &st) != 0)
        return -1;
    *bytes = static_cast<uint64_t>(st.st_size);
    return 0;
}
