// Files and directories on Windows: FindFirstFile listings, CreateDirectory,
// and new files opened exclusively.
#include "files.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "random.h"

#ifndef VARLUNE_PREFIX
#define VARLUNE_PREFIX "c:/usr"
#endif

bool vl_files_list(const char *path, std::vector<std::string> &names) {
    std::string pattern(path);
    if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA entry{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    try {
        do
            names.emplace_back(entry.cFileName);
        while (FindNextFileA(find, &entry));
    } catch (...) {
        FindClose(find);
        throw;
    }
    FindClose(find);
    return true;
}

int vl_files_make_dir(const char *path, unsigned) noexcept {
    if (CreateDirectoryA(path, nullptr))
        return 0;
    errno = GetLastError() == ERROR_ALREADY_EXISTS ? EEXIST : ENOENT;
    return -1;
}

int vl_files_make_temp(char *name) noexcept {
    const size_t length = std::strlen(name);
    if (length < 6 || std::strcmp(name + length - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return -1;
    }
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char *tail = name + length - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char octets[6];
        if (vl_random_octets(octets, sizeof octets) != 0)
            return -1;
        for (size_t i = 0; i < sizeof octets; ++i)
            tail[i] = letters[octets[i] % (sizeof letters - 1)];
        const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                             _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            _close(fd);
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int vl_files_append(const char *path, std::string_view text, unsigned mode) noexcept {
    const int fd = _open(path, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                         (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD);
    if (fd < 0)
        return -1;
    bool written = true;
    while (!text.empty()) {
        const unsigned chunk =
            text.size() > 0x40000000u ? 0x40000000u : static_cast<unsigned>(text.size());
        const int n = _write(fd, text.data(), chunk);
        if (n <= 0) {
            written = false;
            break;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    const bool closed = _close(fd) == 0;
    return written && closed ? 0 : -2;
}

std::FILE *vl_files_create_private(const char *path) noexcept {
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return nullptr;
    std::FILE *file = _fdopen(fd, "w");
    if (!file)
        _close(fd);
    return file;
}

bool vl_files_identity(const char *path, vl_file_identity *id) noexcept {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok)
        return false;
    *id = {info.dwVolumeSerialNumber,
           (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

// The C runtime's stat, which takes a directory named with a trailing
// separator, as the library's callers write them.
vl_file_kind vl_files_kind(const char *path) noexcept {
    struct stat st {};
    if (stat(path, &st) != 0)
        return vl_file_kind::missing;
    return S_ISDIR(st.st_mode) ? vl_file_kind::directory : vl_file_kind::other;
}

int vl_files_remove(const char *path) noexcept {
    return _unlink(path);
}

std::string vl_files_temp_dir() {
    return VARLUNE_PREFIX "/temp";
}

std::string vl_files_module_path(const void *address) {
    if (!address)
        return {};
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return {};
    char name[MAX_PATH];
    const DWORD length = GetModuleFileNameA(module, name, sizeof name);
    if (length == 0 || length >= sizeof name)
        return {};
    return std::string(name, length);
}
