// The few C-library calls that only one of the platforms provides, under
// names of our own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The broken-down local time of a moment: false when it cannot be had.
inline bool vl_localtime(const time_t *when, struct tm *out) {
#ifdef _WIN32
    return localtime_s(out, when) == 0;
#else
    return localtime_r(when, out) != nullptr;
#endif
}

// The broken-down UTC time of a moment: false when it cannot be had.
inline bool vl_gmtime(const time_t *when, struct tm *out) {
#ifdef _WIN32
    return gmtime_s(out, when) == 0;
#else
    return gmtime_r(when, out) != nullptr;
#endif
}

// The English description of a system error number, whatever the locale;
// null for a number the C library does not know.
inline const char *vl_error_description(int error) {
#ifdef _WIN32
    // The Windows C library's texts are not translated, but they stop short
    // of the socket layer's codes (net.h hands those on in errno).
    if (error > 0 && error < _sys_nerr)
        return _sys_errlist[error];
    switch (error) {
    case EADDRINUSE:
        return "Address already in use";
    case EADDRNOTAVAIL:
        return "Cannot assign requested address";
    case ECONNABORTED:
        return "Software caused connection abort";
    case ECONNREFUSED:
        return "Connection refused";
    case ECONNRESET:
        return "Connection reset by peer";
    case EHOSTUNREACH:
        return "No route to host";
    case EINPROGRESS:
        return "Operation now in progress";
    case EMSGSIZE:
        return "Message too long";
    case ENETUNREACH:
        return "Network is unreachable";
    case ENOTCONN:
        return "Transport endpoint is not connected";
    case ETIMEDOUT:
        return "Connection timed out";
    case EWOULDBLOCK:
        return "Resource temporarily unavailable";
    default:
        return nullptr;
    }
#else
    return strerrordesc_np(error);
#endif
}

// Sets (or, with a null value, removes) an environment variable: 0, or -1.
inline int vl_setenv(const char *name, const char *value) {
#ifdef _WIN32
    return _putenv_s(name, value ? value : "") == 0 ? 0 : -1;
#else
    return value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

// The next character of a stream that only this thread reads.
inline int vl_getc_unlocked(FILE *f) {
#ifdef _WIN32
    return _getc_nolock(f);
#else
    return getc_unlocked(f);
#endif
}

// Copies a string and points at the copy's terminating NUL.
inline char *vl_stpcpy(char *dest, const char *src) {
    const size_t n = std::strlen(src);
    std::memcpy(dest, src, n + 1);
    return dest + n;
}
