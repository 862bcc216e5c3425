// The host checks' sources on Linux: the process table under /proc, the
// load averages of getloadavg(3) and a 64-bit stat.
#include "host_status.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

// Reads at most size - 1 bytes of a small file into buf, NUL-terminated:
// the count, or -1. The process files are the kernel's, but a table that a
// test lays out may hold anything, so nothing is read past the buffer.
long read_small(const std::string &path, char *buf, size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    size_t got = 0;
    while (got < size - 1) {
        const ssize_t n = read(fd, buf + got, size - 1 - got);
        if (n < 0) {
            close(fd);
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    buf[got] = '\0';
    return static_cast<long>(got);
}

bool all_digits(const char *s) {
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// The kernel's short name: the comm file without its newline.
bool short_name_is(const std::string &dir, const char *name) {
    char comm[64];
    const long n = read_small(dir + "/comm", comm, sizeof comm);
    if (n <= 0)
        return false;
    comm[std::strcspn(comm, "\n")] = '\0';
    return std::strcmp(comm, name) == 0;
}

// The kernel's bound on one argument: an argv[0] that has not ended by then
// is no program's name.
constexpr size_t argument_max = 128 * 1024;

// The last path element of the first argument, read only as far as its end.
bool program_name_is(const std::string &dir, const char *name, size_t name_len) {
    const int fd = open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::string first;
    char chunk[4096];
    bool ended = false;
    while (!ended && first.size() < argument_max) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        const size_t got = static_cast<size_t>(n);
        const char *nul = static_cast<const char *>(std::memchr(chunk, '\0', got));
        first.append(chunk, nul ? static_cast<size_t>(nul - chunk) : got);
        ended = nul != nullptr;
    }
    close(fd);
    if (!ended || first.size() > argument_max)
        return false;
    const size_t slash = first.rfind('/');
    const std::string_view last = slash == std::string::npos
                                      ? std::string_view(first)
                                      : std::string_view(first).substr(slash + 1);
    return last == std::string_view(name, name_len);
}

} // namespace

int vl_host_count_processes(const char *name, const char *root) noexcept {
    if (!name)
        return -1;
    try {
        const std::string base = root ? root : "/proc";
        DIR *d = opendir(base.c_str());
        if (!d)
            return -1;
        const size_t name_len = std::strlen(name);
        const bool long_name = name_len > vl_host_short_name_max;
        int seen = 0, count = 0;
        while (struct dirent *e = readdir(d)) {
            if (!all_digits(e->d_name))
                continue;
            ++seen;
            const std::string dir = base + "/" + e->d_name;
            // A process that ended since the listing has no files left and
            // is not counted.
            if (long_name ? program_name_is(dir, name, name_len) : short_name_is(dir, name))
                ++count;
        }
        closedir(d);
        return seen == 0 ? -1 : count;
    } catch (...) {
        return -1;
    }
}

int vl_host_load_averages(double loads[3]) noexcept {
    return getloadavg(loads, 3) == 3 ? 0 : -1;
}

int vl_host_file_size(const char *path, uint64_t *bytes) noexcept {
    struct stat64 st {};
    if (!path || !bytes || stat64(path, &st) != 0)
        return -1;
    *bytes = static_cast<uint64_t>(st.st_size);
    return 0;
}
