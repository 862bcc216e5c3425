#include "dynlib.h"

#include <dlfcn.h>

#include <cstring>

const char *vl_dynlib_suffix() noexcept {
    return "so";
}

bool vl_dynlib_path_is_absolute(const char *path) noexcept {
    return path != nullptr && path[0] == '/';
}

vl_dynlib *vl_dynlib_open(const char *path, std::string &error) noexcept {
    void *h = dlopen(path, RTLD_NOW);
    if (h != nullptr)
        return static_cast<vl_dynlib *>(h);
    try {
        const char *text = dlerror();
        if (text == nullptr) {
            error = "error code 0";
        } else {
            const char *end = std::strchr(text, '\n');
            error.assign(text,
                         end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text));
        }
    } catch (...) {
        error.clear();
    }
    return nullptr;
}

void *vl_dynlib_symbol(vl_dynlib *lib, const char *name) noexcept {
    return lib != nullptr ? dlsym(lib, name) : nullptr;
}

void vl_dynlib_close(vl_dynlib *lib) noexcept {
    if (lib != nullptr)
        dlclose(lib);
}
