#include "dynlib.h"

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>

const char *vl_dynlib_suffix() noexcept {
    return "dll";
}

bool vl_dynlib_path_is_absolute(const char *path) noexcept {
    if (path == nullptr)
        return false;
    if ((path[0] == '/' && path[1] == '/') || (path[0] == '\\' && path[1] == '\\'))
        return true;
    return std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '/' || path[2] == '\\');
}

vl_dynlib *vl_dynlib_open(const char *path, std::string &error) noexcept {
    HMODULE h = LoadLibraryA(path);
    if (h != nullptr)
        return reinterpret_cast<vl_dynlib *>(h);
    const DWORD code = GetLastError();
    try {
        char *text = nullptr;
        const DWORD n =
            FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
        if (n == 0 || text == nullptr) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "error code %ld", static_cast<long>(code));
            error = buf;
        } else {
            const size_t end = std::strcspn(text, "\r\n");
            error.assign(text, end);
        }
        if (text != nullptr)
            LocalFree(text);
    } catch (...) {
        error.clear();
    }
    return nullptr;
}

void *vl_dynlib_symbol(vl_dynlib *lib, const char *name) noexcept {
    if (lib == nullptr)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(lib), name));
}

void vl_dynlib_close(vl_dynlib *lib) noexcept {
    if (lib != nullptr)
        FreeLibrary(reinterpret_cast<HMODULE>(lib));
}
