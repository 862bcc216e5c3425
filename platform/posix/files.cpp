#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool vl_files_list(const char *path, std::vector<std::string> &names) {
    DIR *d = opendir(path);
    if (!d)
        return false;
    try {
        while (struct dirent *e = readdir(d))
            names.emplace_back(e->d_name);
    } catch (...) {
        closedir(d);
        throw;
    }
    closedir(d);
    return true;
}

int vl_files_make_dir(const char *path, unsigned mode) noexcept {
    return mkdir(path, static_cast<mode_t>(mode));
}

int vl_files_make_temp(char *name) noexcept {
    // mkostemp creates the file exclusively, mode 0600.
    const int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0)
        return -1;
    close(fd);
    return 0;
}

int vl_files_append(const char *path, std::string_view text, unsigned mode) noexcept {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0)
        return -1;
    bool written = true;
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            written = false;
            break;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    const bool closed = close(fd) == 0;
    return written && closed ? 0 : -2;
}

std::FILE *vl_files_create_private(const char *path) noexcept {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *file = fdopen(fd, "w");
    if (!file)
        close(fd);
    return file;
}

bool vl_files_identity(const char *path, vl_file_identity *id) noexcept {
    struct stat st {};
    if (stat(path, &st) != 0)
        return false;
    *id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
    return true;
}

vl_file_kind vl_files_kind(const char *path) noexcept {
    struct stat st {};
    if (stat(path, &st) != 0)
        return vl_file_kind::missing;
    return S_ISDIR(st.st_mode) ? vl_file_kind::directory : vl_file_kind::other;
}

int vl_files_remove(const char *path) noexcept {
    return unlink(path);
}

std::string vl_files_temp_dir() {
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : P_tmpdir;
}

std::string vl_files_module_path(const void *address) {
    if (!address)
        return {};
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname)
        return {};
    // The loader's name may run through "..", a relative folder or a link.
    char *full = realpath(info.dli_fname, nullptr);
    if (!full)
        return {};
    std::string name;
    try {
        name = full;
    } catch (...) {
        std::free(full);
        throw;
    }
    std::free(full);
    return name;
}
