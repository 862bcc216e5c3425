// Dynamic libraries: open one by its file name, find a symbol in it, close
// it again.
//
// On this platform the back end is dlopen(3) with every symbol bound at
// once (RTLD_NOW), so that a module with a missing symbol fails to open
// instead of failing later inside a call.
#pragma once

#include <string>

struct vl_dynlib;

// The file name suffix of a loadable module, without its dot.
const char *vl_dynlib_suffix() noexcept;

// Whether a module path names its file outright instead of being looked up
// in the module directories.
bool vl_dynlib_path_is_absolute(const char *path) noexcept;

// Opens the library at `path`; null on failure, with the reason in
// `error` (the first line of the system's text, or "error code N").
vl_dynlib *vl_dynlib_open(const char *path, std::string &error) noexcept;

// The address of `name` in the library, or null.
void *vl_dynlib_symbol(vl_dynlib *lib, const char *name) noexcept;

void vl_dynlib_close(vl_dynlib *lib) noexcept;
